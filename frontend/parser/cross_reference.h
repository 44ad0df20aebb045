// The cross reference: the places where names are declared and used, gathered while
// the unit is compiled, and the copies of the declarations that the listing's cross
// reference and structure maps are printed from. A declaration's record is reused
// once its scope closes, so its copy is made then.
#pragma once
#include <cstdint>

struct DeclRecord;
struct ExprNode;
struct SourcePosition;
struct TypeDesc;

struct XrefReference {
  int32_t listingLine;
  int32_t fileNumber;
  int32_t line;
  uint8_t declaring;  // made by the declaration itself
  XrefReference* next;
};

// The uses of one member path of one variable (s, s.a, s.a.b): the member it names,
// its references, and the slots of its own members.
struct MemberSlot {
  DeclRecord* decl;
  XrefReference* first;
  XrefReference* last;
  MemberSlot* slots;
  int32_t slotCount;
};

struct XrefSymbol;

// The copy of one level of a type.
struct XrefType {
  int16_t code;
  uint8_t qualifiers;  // the level's own
  bool isRegister;
  int32_t size;        // bytes; a bit-field's width in bits
  int32_t packedSize;
  uint8_t sizeKind;
  uint8_t linkage;     // a function
  bool hasPrototype;   // a function
  uint8_t sign;        // an integer or enumeration constant
  // An array's element count - 1 (-1 unknown); an integer's count (a bit-field's bit
  // offset), an enumeration constant's value.
  int32_t count;
  XrefType* below;     // pointee, element, result or the type a typedef names
  const char* tagName; // a struct or union
  XrefSymbol* members; // a struct or union copied with its members, in declaration order
};

struct XrefSymbol {
  uint8_t nameSpace;
  uint8_t storageKind;
  bool declared;       // the first reference is the declaration
  bool listed;         // the symbol or member has something to show
  const char* name;
  int32_t listingLine; // of the first reference
  int32_t fileNumber;
  int32_t line;
  int32_t offset;
  int32_t packedOffset;
  int32_t wcodeSymbol;
  XrefReference* first;  // the references to print
  XrefReference* last;
  XrefSymbol* nextMember;
  XrefType* type;
  XrefSymbol* next;      // in the order the copies were made
  int32_t order;         // the same order as a number
};

struct CrossReferenceState {
  XrefSymbol* first = nullptr;
  XrefSymbol* last = nullptr;
  int32_t count = 0;
};
extern CrossReferenceState crossReference;

XrefReference* newXrefReference(int32_t listingLine, int32_t file, int32_t line);
// A use of the declaration at the place given.
void xrefAddReference(int32_t listingLine, int32_t file, int32_t line, DeclRecord* decl);
// The declaring reference of a new declaration, taken from the position block, or
// else from the expression node; either may be none.
void xrefDeclaringReference(DeclRecord* decl, const SourcePosition* position, const ExprNode* expr);
// The member path of a checked identifier, subscript or member node: a structure or
// union variable (or an array of them) starts a path, and each member operator takes
// it one member further; anything else is a plain reference to its declaration.
void xrefMemberReference(ExprNode* node);
// The use of the path that the node reaches: a reference to its slot.
void xrefAttachReference(ExprNode* node);
// The uses of a checked identifier and of a checked member operator (with /Lx).
void xrefIdentifierUse(ExprNode* leaf);
void xrefMemberUse(ExprNode* node);
// The listing's copy of a declaration that leaves its scope; none when it is dropped.
XrefSymbol* xrefRecordSymbol(DeclRecord* decl);
// At the unit's end, the copy of a declaration of file scope (with /Lx or /La).
void xrefRecordFileScopeSymbol(DeclRecord* decl);
// The copy of a type chain; a struct or union with its members when asked.
XrefType* get_type(const TypeDesc* type, bool withMembers);
