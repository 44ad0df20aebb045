// The type entries (SYMT), the symbol records of declarations and sub-symbols (SYM),
// and the end-of-unit pass that writes them.
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "base/diagnostics.h"
#include "base/options.h"
#include "byte_access.h"
#include "model/declarations.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/alias_classes.h"
#include "wcodegen/cross_reference_hooks.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_records.h"

namespace {

[[noreturn]] void internalError(const char* tag) {
  reportDiagnostic(msg::KJT0001, currentPosition(), tag, nullptr);
  std::abort();  // not reached: severity 50 ends the run
}

void write(WcodeListNode* record) { writeWcodeList(HEADER_STREAM, record); }

// The offset counts bytes from the start of the record. Only the low 32 bits of the value are
// kept, so a negative number is stored in two's complement.
void put32(WcodeListNode* n, size_t offset, int64_t value) { storeU32(n->record + offset, uint32_t(value)); }
void put16(WcodeListNode* n, size_t offset, int64_t value) { storeU16(n->record + offset, uint16_t(value)); }
void orByte(WcodeListNode* n, size_t offset, uint8_t bits) { n->record[offset] |= bits; }

bool isStructOrUnionType(const TypeDesc* t) { return t && (t->code == TC_STRUCT || t->code == TC_UNION); }

// Entry 0 means no target. A void target is also given as 0, even when the void type has a number
// of its own.
int32_t entryOf(const TypeDesc* t) { return t && t->code != TC_VOID ? t->typeEntryNumber : 0; }

int32_t tagAlignment(const TypeDesc& t, int layout) {
  const DeclRecord* tag = t.tag;
  // Without a tag there is no alignment per layout to choose from, and the type's own alignment
  // serves.
  if (!tag) return typeAlignment(&t);
  return layout == LAYOUT_PACKED ? tag->packedAlignment : tag->alignment;
}

int32_t memberAlignment(const DeclRecord* m, int layout) {
  // An alignment of 0 on the member means that none was recorded for this layout; the member's
  // type then decides.
  int32_t a = layout == LAYOUT_PACKED ? m->packedAlignment : m->alignment;
  return a ? a : typeAlignment(&m->type);
}

}  // namespace

// ---- Type entries --------------------------------------------------------------------

void A_SYMT(TypeDesc* type) {
  // Types that have no entry return here with their number unchanged. Where that is 0,
  // writeTypeEntry later passes them over.
  if (!type || type->code == TC_ERROR || isIncompleteTag(*type) || type->code == TC_ENUM_TAG) return;
  if (type->code == TC_VOID || hasClass(*type, TCB_ARITHMETIC)) {
    type->typeEntryNumber = nextTypeEntryNumber();
  } else if (isDerivedLevel(*type)) {
    // The pointer, array or function takes its number before its base type does, so an int * is
    // numbered ahead of its int.
    type->typeEntryNumber = nextTypeEntryNumber();
    A_SYMT(type->base);
  } else if (isStructOrUnionType(type)) {
    type->typeEntryNumber = nextTypeEntryNumber();
    // The first member's number stands for the whole member list. This also ends the recursion: in
    // struct n { struct n *next; }, next is numbered, its base type gets a number, and the members
    // are then found already numbered.
    if (type->firstMember && !type->firstMember->typeEntryNumber)
      for (DeclRecord* m = type->firstMember; m; m = m->scopeLink) ALLOCSYMT_AGGR(m);
  } else {
    internalError("A_SYMT: Unsupported type");
  }
}

void ALLOCSYMT_AGGR(DeclRecord* member) {
  TypeDesc& t = member->type;
  // The number is set before the member's type is followed, since the test on the first member
  // relies on it. The same number serves as the member's symbol.
  member->typeEntryNumber = nextTypeEntryNumber();
  member->wcodeSymbol = member->typeEntryNumber;
  if (t.code == TC_ARRAY || t.code == TC_POINTER) {
    // The member's own entry stands for the array or pointer itself, so numbering goes on with its
    // base type.
    A_SYMT(t.base);
  } else if (isStructOrUnionType(&t)) {
    if (t.firstMember && !t.firstMember->typeEntryNumber)
      for (DeclRecord* m = t.firstMember; m; m = m->scopeLink) ALLOCSYMT_AGGR(m);
  } else if (!hasClass(t, TCB_ARITHMETIC)) {
    internalError("ALLOCSYMT_AGGR: Unsupported type");
  }
}

namespace {

WcodeListNode* typeEntryRecord(int32_t entry, uint8_t dataType, int32_t size, int32_t alignment) {
  // Callers add the links: the next member at 8, the target or first member at 12, and a member's
  // offset at 16. Fields must be filled before the record is passed to write.
  WcodeListNode* n = makeFixedRecord(OP_SYMT, FmtTypeEntry);
  put32(n, 4, entry);
  put32(n, 20, size);
  n->record[36] = dataType;
  n->record[37] = uint8_t(alignment);
  return n;
}

void writeMembersOf(const TypeDesc& t, int layout) {
  // The mark on the first member stands for the whole list, so members are written once, in the
  // layout of the type that reaches them first.
  if (!t.firstMember || (t.firstMember->symbolRecordFlags & SR_MEMBER_WRITTEN)) return;
  for (DeclRecord* m = t.firstMember; m; m = m->scopeLink) writeMemberTypeEntry(m, layout);
}

}  // namespace

void writeTypeEntry(TypeDesc* type) {
  if (!type || type->typeEntryWritten || !type->typeEntryNumber) return;
  // The mark is set before the base type or the members are followed, so a type that leads back to
  // itself is not written twice.
  type->typeEntryWritten = true;
  int32_t size = typeSize(type);
  int32_t alignment = typeAlignment(type);
  if (type->code == TC_VOID) {
    write(typeEntryRecord(type->typeEntryNumber, WDT_VOID, 0, 0));
  } else if (hasClass(*type, TCB_ARITHMETIC)) {
    write(typeEntryRecord(type->typeEntryNumber, wcodeDataType(*type), size, alignment));
  } else if (isDerivedLevel(*type)) {
    bool far = type->code == TC_POINTER && (type->qualifiers & Q_SEG16);
    WcodeListNode* n = typeEntryRecord(type->typeEntryNumber, far ? WDT_FAR_POINTER : WDT_POINTER, size,
                                       alignment);
    // The target is named by number only, so this record can go out before the target's own, which
    // writeTypeEntry adds next.
    put32(n, 12, entryOf(type->base));
    write(n);
    writeTypeEntry(type->base);
  } else if (isStructOrUnionType(type)) {
    int layout = layoutOf(*type);
    WcodeListNode* n = typeEntryRecord(type->typeEntryNumber, wcodeDataType(*type), size,
                                       tagAlignment(*type, layout));
    // A structure links to the entry of its first member, and each member to its successor; 0
    // stands for an empty list.
    put32(n, 12, type->firstMember ? type->firstMember->typeEntryNumber : 0);
    write(n);
    writeMembersOf(*type, layout);
  }
}

void writeMemberTypeEntry(DeclRecord* member, int layout) {
  // Set on entry, because the member's type may lead back to the structure that is being written.
  member->symbolRecordFlags |= SR_MEMBER_WRITTEN;
  TypeDesc& t = member->type;
  WcodeListNode* n = typeEntryRecord(member->typeEntryNumber, wcodeDataType(t), typeSize(&t),
                                     memberAlignment(member, layout));
  put32(n, 8, member->scopeLink ? member->scopeLink->typeEntryNumber : 0);
  put32(n, 16, memberOffset(member, layout));
  // For a bit-field two halfwords replace the 4-byte size stored at 20: count in bytes 20 and 21,
  // the width in bits in 22 and 23. A count of 3 and a width of 5 thus read as 3 and 5, not as a
  // size.
  if (isBitFieldType(t)) {
    put16(n, 20, t.count);
    put16(n, 22, t.size);
  }
  if (t.code == TC_ARRAY || t.code == TC_POINTER) {
    put32(n, 12, entryOf(t.base));
    write(n);
    writeTypeEntry(t.base);
  } else if (isStructOrUnionType(&t)) {
    put32(n, 12, t.firstMember ? t.firstMember->typeEntryNumber : 0);
    // This replaces the alignment that typeEntryRecord stored: for a nested structure its tag's
    // alignment counts, not the one kept with the member.
    n->record[37] = uint8_t(tagAlignment(t, layout));
    write(n);
    writeMembersOf(t, layout);
  } else {
    write(n);
  }
}

// ---- Sub-symbol records ----------------------------------------------------------------

namespace {

constexpr uint32_t referencedSubSymbolFlag = 0x40000000;

uint8_t subSymbolDataType(const IldNode& node) {
  // A copy block's data type is taken as stored in its type; for other sub-symbols it is computed
  // from the type.
  if (node.flags & ILD_COPY_BLOCK) return node.type->wcodeType;
  return wcodeDataType(*node.type);
}

}  // namespace

void writeIldSymbols(IldNode* list) {
  for (IldNode* node = list; node; node = node->next) {
    // A sub-symbol that was given no number gets no record, but the rest of the list is still
    // written.
    if (!node->symbol) continue;
    WcodeListNode* n = makeFixedRecord(OP_SYM, FmtSymbolName);
    put32(n, 4, node->symbol);
    // The size field at 8 is split for bit-fields in the same way as in the type entries: count
    // first, then width.
    if (isBitFieldType(*node->type)) {
      put16(n, 8, node->type->count);
      put16(n, 10, node->type->size);
    } else {
      put32(n, 8, node->size);
    }
    put32(n, 12, node->parent);
    put32(n, 16, node->offset);
    put32(n, 20, node->aliasClass);
    put32(n, 24, (node->flags & ILD_REFERENCED) ? referencedSubSymbolFlag : 0);
    n->record[28] = subSymbolDataType(*node);
    attachRecordText(n, node->name);
    write(n);
  }
}

// ---- Symbol records of a declaration -----------------------------------------------------

namespace {

// Offsets and bits of the first (class 15) record.
constexpr size_t symFunctionFlags = 16;   // u8
constexpr size_t symFunctionFlags2 = 17;  // u8
constexpr size_t symAttributes = 19;      // u8
constexpr size_t symUsage = 23;           // u8

// FN_OPEN_LIST is no bit of its own: 0x30 is FN_OLD_STYLE and FN_OLD_STYLE_ADDRESS together.
// Clearing FN_OLD_STYLE from an open list therefore leaves 0x20.
enum FunctionFlagBit : uint8_t {
  FN_NO_CALLS = 0x02, FN_MAIN = SYMBOL_PROCEDURE_MAIN, FN_PROTOTYPE = 0x08, FN_OLD_STYLE = 0x10,
  FN_OLD_STYLE_ADDRESS = 0x20, FN_OPEN_LIST = 0x30, FN_BUILTIN = 0x40, FN_INLINE = 0x80,
};
constexpr uint8_t FN2_NOINLINE = 0x01;

enum AttributeBit : uint8_t {
  AT_SEG16 = 0x01, AT_FROM_SOURCE = 0x02, AT_CONST = 0x04, AT_VOLATILE = 0x08, AT_TEMPORARY = 0x10,
  AT_REGISTER = 0x20, AT_INITIALISED = 0x40, AT_ALWAYS = 0x80,
};
constexpr uint8_t AT_LABEL = 0x80;

enum UsageBit : uint8_t { US_ADDRESS_TAKEN = 0x10, US_SET = 0x20, US_REFERENCED = 0x40 };

enum InfoAttributeKind : uint8_t { ATTR_PIT_VALUE = 0, ATTR_PIT_PROCEDURE = 1, ATTR_HANDLER = 2 };


int32_t procedureSymbol(const DeclRecord* decl) {
  // A declaration of file scope belongs to no procedure and is given 0.
  return decl->enclosingFunction ? decl->enclosingFunction->wcodeSymbol : 0;
}

WcodeListNode* firstSymbolRecord(DeclRecord* decl) {
  WcodeListNode* n = makeFixedRecord(OP_SYM, FmtSymbolDef);
  put32(n, 4, decl->wcodeSymbol);
  attachRecordText(n, decl->name);
  // The record has one byte for the segment, so only the low 8 bits of the number are kept.
  n->record[27] = uint8_t(decl->segmentNumber & 0xFF);
  if (optionRecord.on(OPT_Gt) || (decl->attributeFlags & DA_SEG16)) orByte(n, symAttributes, AT_SEG16);
  // The declaration counts as written as soon as its record is made, so whoever calls this must
  // also write the record, as each path of genild does.
  decl->symbolRecordFlags |= SR_WRITTEN;
  return n;
}

WcodeListNode* storageRecord(int32_t symbol) {
  WcodeListNode* n = makeFixedRecord(OP_SYM, FmtSymbolStorage);
  put32(n, 4, symbol);
  return n;
}

void writeLabel(DeclRecord* decl, WcodeListNode* n) {
  n->record[24] = WDT_LABEL;
  n->record[25] = wcodeStorageClass(STORAGE_LABEL);
  put32(n, 8, decl->labelNumber);
  put32(n, 12, procedureSymbol(decl));
  if (decl->flags & DF_REFERENCED) orByte(n, symUsage, US_REFERENCED);
  orByte(n, symAttributes, AT_LABEL);
  write(n);
}

// The prototype bits of a function type, shared by functions and pointers to them.
uint8_t prototypeBits(const TypeDesc& f) {
  // A result of 0 means that there is no prototype; each caller then chooses the bits for that
  // case.
  if (!(f.flags & TF_PROTOTYPE)) return 0;
  return (f.flags & TF_VARIADIC) ? FN_PROTOTYPE | FN_OPEN_LIST : FN_PROTOTYPE;
}

bool oldStyleParameterAddressTaken(const DeclRecord* decl) {
  for (const DeclRecord* p = decl->oldStyleParameters; p; p = p->nextParameter)
    if (p->flags2 & DF2_ADDRESS_TAKEN) return true;
  return false;
}

uint8_t functionFlags(const DeclRecord* decl) {
  const TypeDesc& t = decl->type;
  uint8_t flags = prototypeBits(t);
  bool definedHere = decl->storageKind == STORAGE_STATIC || decl->storageKind == STORAGE_EXTERNAL_DEFINITION;
  // Without a prototype, a function not defined here has an unknown argument list and is marked
  // open. One defined here is old style, and for an external definition the record also tells
  // whether a parameter has its address taken.
  if (!(t.flags & TF_PROTOTYPE)) {
    if (!definedHere) flags = FN_OPEN_LIST;
    else flags = FN_OLD_STYLE;
    if (decl->storageKind == STORAGE_EXTERNAL_DEFINITION && oldStyleParameterAddressTaken(decl))
      flags |= FN_OLD_STYLE_ADDRESS;
  }
  // This also reaches the open list bits set above. An undeclared argument list, 0x30, becomes
  // 0x20 under a linkage other than LINKAGE_OPTLINK.
  if (t.linkage != LINKAGE_OPTLINK) flags &= uint8_t(~FN_OLD_STYLE);
  // That a function makes no calls can be told only from its body, so the bit requires a
  // definition.
  if ((decl->flags & DF_DEFINED) && !(decl->declaratorFlags & DCL_MAKES_CALLS)) flags |= FN_NO_CALLS;
  bool external = decl->storageKind == STORAGE_EXTERNAL_DEFINITION || decl->storageKind == STORAGE_EXTERN;
  // A static function named main is not marked, as the name counts only with external linkage.
  if (external && std::strcmp(nameOf(decl), "main") == 0) flags |= FN_MAIN;
  if (decl->inlineRequest == 1) flags |= FN_INLINE;
  if (t.linkage == LINKAGE_BUILTIN) flags |= FN_BUILTIN;
  return flags;
}

void writeFunctionAttributes(const DeclRecord* decl) {
  // A pit's procedure is kept where the exception handler would be.
  if (decl->attributeFlags & DA_PIT_STATE) {
    // Value and procedure go out as two records that name the same symbol; the procedure's is left
    // out when there is no handler.
    write(makeSymbolInfoRecord(ATTR_PIT_VALUE, decl->wcodeSymbol, decl->pitValue, nullptr));
    if (decl->handler)
      write(makeSymbolInfoRecord(ATTR_PIT_PROCEDURE, decl->wcodeSymbol, decl->handler->wcodeSymbol, nullptr));
  } else if (decl->handler) {
    write(makeSymbolInfoRecord(ATTR_HANDLER, decl->wcodeSymbol, decl->handler->wcodeSymbol, nullptr));
  }
}

void writeFunction(DeclRecord* decl, WcodeListNode* n) {
  TypeDesc& t = decl->type;
  bool known = true;
  uint8_t storageClass = wcodeFunctionStorageClass(decl->storageKind, known);
  if (!known) internalError("genild: Unknown function storage class... static assumed.");
  n->record[24] = WDT_FUNCTION;
  n->record[25] = storageClass;
  put32(n, 8, t.size);
  n->record[26] = uint8_t(typeAlignment(&t));
  if (decl->flags2 & DF2_ADDRESS_TAKEN) orByte(n, symUsage, US_ADDRESS_TAKEN);
  orByte(n, symFunctionFlags, functionFlags(decl));
  if (decl->inlineRequest == 2) orByte(n, symFunctionFlags2, FN2_NOINLINE);
  write(n);

  bool definedHere = decl->storageKind == STORAGE_STATIC || decl->storageKind == STORAGE_EXTERNAL_DEFINITION;
  // The second record carries the same symbol number, which ties it to the first. It holds the
  // return type's entry and the linkage.
  WcodeListNode* s = storageRecord(decl->wcodeSymbol);
  put32(s, 8, entryOf(t.base));
  put32(s, 12, 1);
  s->record[16] = wcodeLinkage(t.linkage);
  s->record[17] = 1;
  // The count kept in element is passed on only for a prototype or a function defined here;
  // otherwise the field is 0.
  put16(s, 18, (isPrototype(&t) || definedHere) ? t.element : 0);
  write(s);
  writeTypeEntry(t.base);
  // The record count and highest label describe a generated body, so a function that is only
  // declared has neither.
  if (definedHere) {
    write(makeInt3Record(OP_DEF, DEF_RECORD_COUNT, decl->wcodeSymbol, decl->procedureRecordCount));
    write(makeInt3Record(OP_DEF, DEF_LABEL_COUNT, decl->wcodeSymbol, decl->highestLabel));
  }
  writeFunctionAttributes(decl);
}

bool isDataType(const TypeDesc& t) {
  return isStructOrUnion(t, TagsWithoutBody::included) || t.code == TC_ARRAY || t.code == TC_POINTER ||
         hasClass(t, TCB_ARITHMETIC);
}

int32_t dataSize(const DeclRecord* decl) {
  const TypeDesc& t = decl->type;
  int32_t size = t.size;
  // Data without a known size still gets a nonzero one. A structure without a body counts as 1
  // byte, and an array of unknown length as one element: extern int a[] has size 0 and element 4,
  // which gives 4.
  if (size == 0 && isStructOrUnion(t, TagsWithoutBody::included)) return 1;
  if (size == 0 && t.code == TC_ARRAY) return t.element;
  return size;
}

uint8_t dataAttributes(const DeclRecord* decl) {
  const TypeDesc& t = decl->type;
  uint8_t bits = AT_ALWAYS;
  if (hasVolatileStorage(t)) bits |= AT_VOLATILE;
  if (t.qualifiers & bothNibbles(Q_CONST)) bits |= AT_CONST;
  // The initialised bit is given to definitions only; parameters and automatic variables go
  // without it even when they have an initializer.
  bool definition = decl->storageKind == STORAGE_STATIC || decl->storageKind == STORAGE_EXTERNAL_DEFINITION;
  if (definition && (decl->flags & DF_INITIALIZED)) bits |= AT_INITIALISED;
  if (decl->flags2 & DF2_DECLARED) bits |= AT_FROM_SOURCE;
  if (t.flags & TF_REGISTER) bits |= AT_REGISTER;
  if (decl->symbolRecordFlags & SR_TEMPORARY) bits |= AT_TEMPORARY;
  return bits;
}

uint8_t dataUsage(const DeclRecord* decl) {
  uint8_t bits = 0;
  if (decl->flags & DF_REFERENCED) bits |= US_REFERENCED;
  if (decl->flags2 & DF2_SET) bits |= US_SET;
  if (decl->flags2 & DF2_ADDRESS_TAKEN) bits |= US_ADDRESS_TAKEN;
  return bits;
}

const TypeDesc* functionTarget(const TypeDesc& t) {
  return t.code == TC_POINTER && t.base && t.base->code == TC_FUNCTION ? t.base : nullptr;
}

void writeData(DeclRecord* decl, WcodeListNode* n) {
  const TypeDesc& t = decl->type;
  bool aggregate = isStructOrUnion(t, TagsWithoutBody::included);
  int layout = layoutOf(t);
  n->record[24] = wcodeDataType(t);
  n->record[25] = wcodeStorageClass(decl->storageKind);
  put32(n, 8, dataSize(decl));
  // An aggregate takes its tag's alignment for its layout. For other data an alignment recorded
  // with the declaration goes before that of the type.
  int32_t alignment = aggregate ? tagAlignment(t, layout) : decl->alignment ? decl->alignment : typeAlignment(&t);
  n->record[26] = uint8_t(alignment);
  put32(n, 12, procedureSymbol(decl));
  orByte(n, symUsage, dataUsage(decl));
  orByte(n, symAttributes, dataAttributes(decl));
  const TypeDesc* target = functionTarget(t);
  // A pointer to a function describes how its target is called, in the same byte as a function's
  // own flags. A target without a prototype is marked as an open list.
  if (target) {
    uint8_t bits = prototypeBits(*target);
    orByte(n, symFunctionFlags, bits ? bits : uint8_t(FN_OPEN_LIST));
  }
  write(n);

  // An arithmetic object in alias class 0 needs no second record. Pointers, arrays and structures
  // get one even when their class is 0.
  bool scalar = hasClass(t, TCB_ARITHMETIC);
  if (!scalar || decl->aliasClass) {
    WcodeListNode* s = storageRecord(decl->wcodeSymbol);
    put32(s, 12, decl->aliasClass);
    if (target && (target->flags & TF_PROTOTYPE)) put16(s, 18, target->element);
    write(s);
  }
  if (aggregate || t.code == TC_ARRAY) writeIldSymbols(decl->subSymbols);
  if (aggregate) {
    // The copy blocks of both layouts are written, whichever layout the object itself has.
    writeIldSymbols(decl->copyBlocks[LAYOUT_NATURAL]);
    writeIldSymbols(decl->copyBlocks[LAYOUT_PACKED]);
  }
}

}  // namespace

void genild(DeclRecord* decl) {
  // The first record is made here with the fields common to all symbols; the branch for the type
  // completes and writes it. There is no test for an earlier record, so callers that may come
  // twice must look at SR_WRITTEN themselves.
  WcodeListNode* n = firstSymbolRecord(decl);
  const TypeDesc& t = decl->type;
  if (t.code == TC_LABEL) writeLabel(decl, n);
  else if (t.code == TC_FUNCTION) writeFunction(decl, n);
  else if (isDataType(t)) writeData(decl, n);
  else write(n);
}

// ---- The end of the unit -----------------------------------------------------------------

namespace {

bool atFileScope(const DeclRecord* decl) { return !decl->enclosingFunction; }
bool isFunctionDecl(const DeclRecord* decl) { return decl->type.code == TC_FUNCTION; }
bool referenced(const DeclRecord* decl) { return decl->flags & DF_REFERENCED; }
bool valueUsed(const DeclRecord* decl) { return decl->flags2 & DF2_SET; }
bool isAggregate(const DeclRecord* decl) { return hasClass(decl->type, TCB_AGGREGATE); }

void report(const msg::MessageId& id, const DeclRecord* decl) {
  reportDiagnostic(id, currentPosition(), nameOf(decl), nullptr);
}

bool isUndefinedStaticFunction(const DeclRecord* decl) {
  // Only a static function that is referenced counts here; one merely declared and never used is
  // left to the checks for unused names.
  return decl->nameSpace == NS_ORDINARY && isFunctionDecl(decl) && decl->storageKind == STORAGE_STATIC &&
         atFileScope(decl) && referenced(decl) && !(decl->flags & DF_DEFINED);
}

// The unused and unset names of file scope (/Kx).
void checkFileScopeUse(const DeclRecord* decl) {
  // Typedefs are kept out by type code and by storage kind, and tags and names local to a function
  // are kept out as well.
  if (!checkEnabled(OPT_Kx) || decl->nameSpace != NS_ORDINARY || decl->type.code == TC_TYPEDEF ||
      decl->storageKind == STORAGE_TYPEDEF || !atFileScope(decl))
    return;
  // Whether a value was used is asked of scalar objects only. For functions and aggregates a
  // reference is enough.
  bool valueObject = !isFunctionDecl(decl) && !isAggregate(decl);
  if (decl->storageKind == STORAGE_STATIC) {
    if (!referenced(decl)) report(isFunctionDecl(decl) ? msg::KJT0804 : msg::KJT0802, decl);
    else if (valueObject && !valueUsed(decl)) report(msg::KJT0806, decl);
  } else if (decl->storageKind == STORAGE_EXTERNAL_DEFINITION) {
    if (!referenced(decl)) {
      // An external main is called from outside the unit, so a missing reference to it is not
      // reported.
      if (!isFunctionDecl(decl)) report(msg::KJT0803, decl);
      else if (std::strcmp(nameOf(decl), "main") != 0) report(msg::KJT0804, decl);
    } else if (valueObject && !valueUsed(decl)) {
      report(msg::KJT0810, decl);
    }
  }
}

void checkInitialised(const DeclRecord* decl) {
  bool definition = decl->storageKind == STORAGE_STATIC || decl->storageKind == STORAGE_EXTERNAL_DEFINITION;
  if (checkEnabled(OPT_Ki) && definition && !isFunctionDecl(decl) && atFileScope(decl) &&
      !(decl->flags & DF_INITIALIZED))
    report(msg::KJT0808, decl);
}

bool written(const DeclRecord* decl) { return decl->symbolRecordFlags & SR_WRITTEN; }

void writeDeclarationRecords(DeclRecord* decl) {
  switch (decl->storageKind) {
    case STORAGE_STATIC:
    case STORAGE_PARAMETER:
    case STORAGE_AUTOMATIC:
      // A function declared inside a block gets no record from here, and neither does a
      // declaration whose record went out earlier.
      if (!(isFunctionDecl(decl) && !atFileScope(decl)) && !written(decl)) genild(decl);
      return;
    case STORAGE_EXTERNAL_DEFINITION:
    case STORAGE_EXTERN:
      if (!atFileScope(decl)) return;
      if (!written(decl)) genild(decl);
      // The map name stands outside the test for an earlier record, so a symbol written before the
      // end of the unit still gets its OP_EMAP record.
      if (decl->mapName) write(makeSymTextRecord(OP_EMAP, decl->wcodeSymbol, decl->mapName));
      return;
    case STORAGE_POINTER_CALL:
    // These two kinds are written without asking whether a record exists already.
    case STORAGE_LABEL: genild(decl); return;
    default: return;
  }
}

// Each of a tag's four lists once.
void writeTagLists(DeclRecord* tag) {
  IldNode* const lists[] = {tag->pointerSubSymbols[LAYOUT_NATURAL], tag->pointerSubSymbols[LAYOUT_PACKED],
                            tag->copyBlocks[LAYOUT_NATURAL], tag->copyBlocks[LAYOUT_PACKED]};
  // The bits stand in the same order as the lists above; the loop pairs them by index, so a change
  // to one array needs the same change in the other.
  constexpr uint8_t bits[] = {SL_POINTER_NATURAL, SL_POINTER_PACKED, SL_COPY_NATURAL, SL_COPY_PACKED};
  for (size_t i = 0; i < std::size(lists); ++i) {
    if (tag->subSymbolListsWritten & bits[i]) continue;
    // The bit is set even for an empty list, which then counts as written.
    tag->subSymbolListsWritten |= bits[i];
    writeIldSymbols(lists[i]);
  }
}

void finishDeclaration(DeclRecord* decl) {
  if (isUndefinedStaticFunction(decl)) {
    report(msg::KJT0180, decl);
    // After this message the function gets no symbol records and no further checks.
    return;
  }
  // An external array still without a length at the end of the unit gets size 1. This must come
  // before its record is made: dataSize would otherwise find 0 and give the size of one element.
  if (decl->storageKind == STORAGE_EXTERNAL_DEFINITION && decl->type.code == TC_ARRAY && atFileScope(decl) &&
      decl->type.count < 0)
    decl->type.size = 1;
  checkFileScopeUse(decl);
  // A declaration without a symbol number was never given a symbol, so it gets no records and no
  // message about a missing initializer.
  if (decl->wcodeSymbol) {
    checkInitialised(decl);
    writeDeclarationRecords(decl);
  }
  if (decl->nameSpace == NS_TAG && isStructOrUnion(decl->type, TagsWithoutBody::included)) writeTagLists(decl);
}

}  // namespace

void finishUnitSymbols() {
  // Both counters are read before the declarations are gone through, so symbols and type entries
  // must have their numbers by now to be included in the counts.
  write(makeInt3Record(OP_DEF, DEF_SYMBOL_COUNT, 0, int32_t(symbolNumbering.symbolCounter)));
  write(makeInt3Record(OP_DEF, DEF_TYPE_ENTRY_COUNT, 0, int32_t(symbolNumbering.typeEntryCounter)));
  if (optionRecord.u16(OB_OPT_LEVEL) > 0) emitAliasRecords();
  else emitAliasClassNames();
  for (DeclRecord* decl = declarations.firstDeclRecord; decl; decl = NEXTDR(decl)) {
    // The hook is optional. It runs before finishDeclaration, so it sees an array of unknown
    // length before its size is set to 1.
    if (crossReferenceHooks.unitEndDeclaration) crossReferenceHooks.unitEndDeclaration(decl);
    finishDeclaration(decl);
  }
}
