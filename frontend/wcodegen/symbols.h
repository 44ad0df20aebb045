// W-code symbol numbering, storage layout, sub-symbols and the symbol records written
// at the end of the unit.
#pragma once
#include <cstdint>

struct DeclRecord;
struct ExprNode;
struct TypeDesc;
struct WcodeListNode;

// Symbol numbers 1 to 42 are the pointer-access classes; the first symbol gets 43.
inline constexpr uint32_t firstSymbolNumber = 43;

struct SymbolNumbering {
  uint32_t symbolCounter = 0;
  // The static-data areas of the unit: static objects (and writeable string literals)
  // and read-only string literals longer than 16 bytes, with their label numbers and
  // running end offsets.
  int32_t staticDataLabel = 0;
  int32_t readOnlyStringLabel = 0;
  uint32_t staticDataEnd = 0;
  uint32_t readOnlyStringEnd = 0;
};
extern SymbolNumbering symbolNumbering;

void initSymbolNumbering();
// The static-data areas as a parse starts them: labels 1 and 2, both empty.
void resetStaticDataLayout();
// The next symbol number for a declaration, with its sub-symbols; _Builtin functions
// and typedef names get none.
void assignSymbolNumber(DeclRecord* decl);
// The declaration's size from its type, and its storage laid out by storage kind.
void allocateStorage(DeclRecord* decl);
// A compiler temporary of the type (an array becomes a pointer to its element, a
// bit-field int): automatic, referenced, set, allocated and numbered.
DeclRecord* newTempDecl(const TypeDesc& type);
// The symbol to name in an indirect access (IND, STO) through the expression.
int32_t indirectAccessSymbol(const ExprNode* expression);
// A record naming a declaration's symbol (LDA becomes LCA for a string literal).
WcodeListNode* makeDeclRefRecord(uint8_t opcode, const DeclRecord* decl);
// The W-code data type of a type, and the storage class of a storage kind.
uint8_t wcodeDataType(const TypeDesc& type);
uint8_t wcodeStorageClass(uint8_t storageKind);
// The end-of-unit pass: DEF 1 and 2, the alias records, every declaration's symbol
// records and the end-of-unit checks.
void finishUnitSymbols();
