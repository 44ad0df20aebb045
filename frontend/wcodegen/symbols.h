// W-code symbol numbering, storage layout, sub-symbols and the symbol records written
// at the end of the unit.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

struct DeclRecord;
struct ExprNode;
struct TypeDesc;
struct WcodeListNode;

// Symbol numbers 1 to 42 are the pointer-access classes; the first symbol gets 43.
inline constexpr uint32_t firstSymbolNumber = 43;
inline constexpr int32_t pointerAccessClassCount = 42;

struct SymbolNumbering {
  uint32_t symbolCounter = firstSymbolNumber - 1;
  uint32_t typeEntryCounter = 0;
  // The static-data areas of the unit: static objects (and writeable string literals)
  // and read-only string literals longer than 16 bytes, with their label numbers and
  // running end offsets.
  int32_t staticDataLabel = 0;
  int32_t readOnlyStringLabel = 0;
  uint32_t staticDataEnd = 0;
  uint32_t readOnlyStringEnd = 0;
  // The storage of the function being defined: the running parameter offset, the
  // running automatic offset and its maximum so far. While restartAutomatic is set
  // (a line record of an initialised local declaration under debug information) an
  // automatic object starts at the maximum so far.
  int32_t parameterOffset = 0;
  int32_t automaticOffset = 0;
  int32_t automaticMaximum = 0;
  // Where the running automatic offset stood after the body's declarations: each
  // statement gives the space of its temporaries back to it.
  int32_t automaticOffsetAfterDeclarations = 0;
  bool restartAutomatic = false;
  // The function's parameters or automatic objects went past 2147483647 bytes.
  bool storageLimitReported = false;
  // Objects numbered while their structure or union tag (or that of their array
  // elements) had no body yet, by tag: the body gives them their member sub-symbols.
  std::unordered_map<const DeclRecord*, std::vector<DeclRecord*>> waitingForBody;
};
extern SymbolNumbering symbolNumbering;

// Where the automatic storage of every function starts.
inline constexpr int32_t automaticStorageStart = 16;

// Layouts of a struct or union: the natural one and the one _Packed selects.
enum StructLayout : int { LAYOUT_NATURAL = 0, LAYOUT_PACKED = 1 };

// Bits of IldNode::flags.
enum IldFlagBit : uint8_t {
  ILD_COPY_BLOCK = 0x01,  // a block of a structure copy
  ILD_REFERENCED = 0x02,
};

// A sub-symbol: a member, an array element, storage reached through a pointer, or a
// block of a structure copy. Lives in the permanent arena.
struct IldNode {
  const char* name;
  IldNode* next;        // creation order: the order the records are written in
  IldNode* searchNext;  // lookup order: most recently used first behind the first node
  TypeDesc* type;
  int32_t size;
  int32_t symbol;       // 0 until numbered
  int32_t aliasClass;
  int32_t offset;       // within the parent
  int32_t parent;       // the parent's symbol number
  int32_t keyOffset;
  int32_t keyParent;
  // The unit that holds it: a bit-field's 32-bit word (or two when it crosses one),
  // otherwise the node itself.
  int32_t containerSize;
  int32_t containerOffset;
  uint8_t flags;        // IldFlagBit
};

void initSymbolNumbering();
// The static-data areas as a parse starts them: labels 1 and 2, both empty.
void resetStaticDataLayout();
// The storage counters as a function definition starts them.
void startFunctionStorage();
// A zeroed sub-symbol from the permanent arena.
IldNode* newIldNode();
// The next symbol number, and the next type-entry number.
int32_t nextSymbolNumber();
int32_t nextTypeEntryNumber();
// The next symbol number for a declaration, with its sub-symbols; _Builtin functions
// and typedef names get none.
void assignSymbolNumber(DeclRecord* decl);
// The objects numbered while the tag had no body get the sub-symbols of its members,
// now that its body has come.
void completeWaitingSubSymbols(const DeclRecord* tag);
// A numbered function that a later declaration gave a new type: the type entries of its
// new result, which its symbol records name.
void numberRedeclaredResult(DeclRecord* function);
// The sub-symbols of a pointer's target (a tag's pointer lists), of array elements and
// of aggregate members. List tails are the address of the last node's next link.
void ref_ildb(TypeDesc* type);
void arr_ildb(TypeDesc* element, const char* name, int32_t arraySymbol, int32_t outerParent,
              int32_t offset, const IldNode* container, IldNode**& tail, int layout);
void agg_ildb(TypeDesc* type, const char* name, int32_t parent, int32_t offset, IldNode**& tail,
              int layout);
// The structure-copy blocks of a struct or union declaration or tag for a layout.
void buildPointeeIlds(DeclRecord* decl, int layout);
// The sub-symbol of a type at an offset: moved forward in the lookup order, marked
// referenced and numbered on first use. Asking for one that is not in the list is
// an internal error.
IldNode* symbolNumberInList(IldNode* list, const TypeDesc* type, int32_t offset);
// The pointer-access class (1 to 42) of an accessed type, 0 for none.
int32_t pointerAccessClass(const TypeDesc& accessed);
// The symbol to name in an indirect access (IND, STO) through the expression: the
// sub-symbol of a member reached through a tag, else the pointer-access class of its
// type (marked used), or 0.
int32_t indirectAccessSymbol(const ExprNode* expression);
// The declaration's size from its type, and its storage laid out by storage kind.
void allocateStorage(DeclRecord* decl);
// A compiler temporary of the type (an array becomes a pointer to its element, a
// bit-field int): automatic, referenced, set, allocated and numbered.
DeclRecord* newTempDecl(const TypeDesc& type);
// A record naming a declaration's symbol (LDA becomes LCA for a string literal).
WcodeListNode* makeDeclRefRecord(uint8_t opcode, const DeclRecord* decl);
// The W-code data type of a type, and the storage class of a storage kind.
uint8_t wcodeDataType(const TypeDesc& type);
uint8_t wcodeStorageClass(uint8_t storageKind);
// The storage class of a function; known is false for a kind that no function has
// (11, static, is given then).
uint8_t wcodeFunctionStorageClass(uint8_t storageKind, bool& known);
// The W-code linkage of a linkage code.
uint8_t wcodeLinkage(uint8_t linkageCode);
// The offset of a member in a layout.
int32_t memberOffset(const DeclRecord* member, int layout);
// The layout of a struct or union type: packed when it is _Packed.
int layoutOf(const TypeDesc& type);

// Type entries: numbers for a type chain and for a member.
void A_SYMT(TypeDesc* type);
void ALLOCSYMT_AGGR(DeclRecord* member);
// SYMT records (to the header stream): a type with what it refers to, and a member.
void writeTypeEntry(TypeDesc* type);
void writeMemberTypeEntry(DeclRecord* member, int layout);
// The SYM records (class 32) of the numbered nodes of a sub-symbol list.
void writeIldSymbols(IldNode* list);
// The symbol records of one declaration.
void genild(DeclRecord* decl);
// The end-of-unit pass: DEF 1 and 2, the alias records, every declaration's symbol
// records and the end-of-unit checks.
void finishUnitSymbols();
