/*
 * Gives declarations their symbol numbers and storage, and builds the node lists that describe the
 * parts of structs, unions and arrays and what pointers reach. assignSymbolNumber numbers a
 * declaration and then builds its list; agg_ildb and arr_ildb recurse through nested types,
 * appending at one shared tail, while ref_ildb keeps a list on each tag for accesses through
 * pointers. symbolNumberInList later finds a node by type and offset and numbers it if it has no
 * number yet. Storage is placed separately by allocateStorage from running offsets, which
 * startFunctionStorage resets. The counters, and the declarations waiting for a tag's body, live
 * in the global symbolNumbering.
 */
#include "wcodegen/symbols.h"

#include <cstdio>
#include <cstdlib>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "model/identifiers.h"
#include "model/parse_entry.h"
#include "model/types.h"
#include "wcode_format.h"
#include "wcodegen/alias_classes.h"
#include "wcodegen/expression_tree.h"
#include "wcodegen/wcode_records.h"

SymbolNumbering symbolNumbering;

namespace {

[[noreturn]] void internalError(const char* tag) {
  reportDiagnostic(msg::KJT0001, currentPosition(), tag, nullptr);
  std::abort();  // not reached: severity 50 ends the run
}

// A sub-symbol's name, formatted into the permanent arena.
template <typename... Args>
const char* formatName(const char* format, Args... args) {
  // The first call only measures; the second writes into a block of exactly that length plus the
  // terminator. A formatting error counts as length zero, so the block still has its one byte.
  int length = std::snprintf(nullptr, 0, format, args...);
  if (length < 0) length = 0;
  char* text = static_cast<char*>(permanentAlloc(uint32_t(length) + 1, 1));
  std::snprintf(text, size_t(length) + 1, format, args...);
  return text;
}


bool isScalarLeaf(const TypeDesc& t) { return hasClass(t, TCB_ARITHMETIC); }

// Targets with no members to list. ref_ildb and arr_ildb stop quietly at these, where other
// unexpected types are an internal error.
bool isEmptyTarget(const TypeDesc& t) {
  return t.code == TC_VOID || t.code == TC_ERROR || t.code == TC_ENUM_TAG || isIncompleteTag(t);
}

// Appends a node behind the tail; the lookup order starts as the creation order.
IldNode* appendNode(IldNode**& tail, TypeDesc* type, const char* name, int32_t parent,
                    int32_t offset) {
  IldNode* node = newIldNode();
  node->name = name;
  node->type = type;
  node->size = typeSize(type);
  // symbolNumberInList matches on keyOffset, not offset; the two start out equal.
  node->offset = node->keyOffset = offset;
  node->parent = node->keyParent = parent;
  node->containerSize = node->size;
  node->containerOffset = offset;
  *tail = node;
  // tail refers to the caller's own pointer, so nested builders continue the same list. Without
  // this step the next node would overwrite the link to this one.
  tail = &node->next;
  return node;
}

// Bit-fields are held in their 32-bit word, or in two when they cross one.
void setBitFieldContainer(IldNode* node) {
  const TypeDesc& t = *node->type;
  // For a node at offset 6 with count 3 and size 10, the field starts at bit 2 * 8 + 3 = 19 of the
  // word at offset 4 and ends at 29, so 4 bytes hold it. With size 15 it would end at 34, and the
  // container becomes 8 bytes.
  int32_t bitInWord = (node->offset % 4) * 8 + t.count;
  node->containerSize = bitInWord + t.size > 32 ? 8 : 4;
  node->containerOffset = node->offset - node->offset % 4;
}

// appendNode does not set searchNext, and lookups follow nothing else, so this has to run after
// the last node is appended. It covers the whole list and puts back creation order.
void linkLookupOrder(IldNode* list) {
  for (IldNode* n = list; n; n = n->next) n->searchNext = n->next;
}

}  // namespace

void initSymbolNumbering() {
  // The counter holds the last number given out and is incremented before use, so the first symbol
  // gets firstSymbolNumber itself.
  symbolNumbering.symbolCounter = firstSymbolNumber - 1;
  symbolNumbering.typeEntryCounter = 0;
  symbolNumbering.waitingForBody.clear();
}

void resetStaticDataLayout() {
  symbolNumbering.staticDataLabel = 1;
  symbolNumbering.readOnlyStringLabel = 2;
  symbolNumbering.staticDataEnd = 0;
  symbolNumbering.readOnlyStringEnd = 0;
}

void startFunctionStorage() {
  symbolNumbering.parameterOffset = 0;
  symbolNumbering.automaticOffset = automaticStorageStart;
  // The maximum is reset together with the offset, because placeAutomatic may start from either
  // one. Clearing storageLimitReported further down lets each function report the limit once.
  symbolNumbering.automaticMaximum = automaticStorageStart;
  symbolNumbering.automaticOffsetAfterDeclarations = automaticStorageStart;
  symbolNumbering.restartAutomatic = false;
  symbolNumbering.storageLimitReported = false;
}

// The node lives in the permanent arena, so it is not deleted. It must start out initialized,
// because a zero symbol is how symbolNumberInList knows that no number was given.
IldNode* newIldNode() { return new (permanentArray<IldNode>(1)) IldNode{}; }

int32_t nextSymbolNumber() { return int32_t(++symbolNumbering.symbolCounter); }
int32_t nextTypeEntryNumber() { return int32_t(++symbolNumbering.typeEntryCounter); }

int layoutOf(const TypeDesc& type) {
  // Any bit of the mask is enough to make the type packed. The result also serves as index into
  // pointerSubSymbols and copyBlocks.
  return (type.qualifiers & bothNibbles(Q_PACKED)) ? LAYOUT_PACKED : LAYOUT_NATURAL;
}

int32_t memberOffset(const DeclRecord* member, int layout) {
  return layout == LAYOUT_PACKED ? member->packedOffset : member->offset;
}

// ---- Sub-symbols -------------------------------------------------------------------

namespace {

// The members of a struct or union at its offset, flattened into the list; a _Packed
// struct inside a natural one is laid out packed.
void addMembers(const TypeDesc& aggregate, int32_t parent, int32_t offset, IldNode**& tail, int layout) {
  // layout is passed by value, so a packed struct changes it for its own members and whatever is
  // nested in them, but not for its siblings.
  layout |= layoutOf(aggregate);
  // Offsets add up while the parent stays the same: a member at 4 in a struct at offset 8 gets a
  // node at offset 12. A member that is itself a struct comes back here through agg_ildb.
  for (DeclRecord* m = aggregate.firstMember; m; m = m->scopeLink)
    agg_ildb(&m->type, nameOf(m), parent, offset + memberOffset(m, layout), tail, layout);
}

}  // namespace

// Strips pointers and arrays until it reaches a tagged struct or union, then builds that tag's
// list once for each layout.
void ref_ildb(TypeDesc* type) {
  if (!type) return;
  switch (type->code) {
    case TC_FUNCTION:
      A_SYMT(type);
      // Only a pointer result is followed from here, whereas numberResultType also passes on a
      // struct or union returned by value.
      if (type->base && type->base->code == TC_POINTER) ref_ildb(type->base);
      return;
    case TC_ARRAY:
    case TC_POINTER: ref_ildb(type->base); return;
    case TC_STRUCT:
    case TC_UNION: break;
    default:
      // A tag without body leaves its slot empty, so a later call, made when the body is known,
      // can still build the list.
      if (isScalarLeaf(*type) || isEmptyTarget(*type)) return;
      internalError("ref_ildb(): Unsupported type");
  }
  DeclRecord* tag = type->tag;
  // The list is kept on the tag, so an aggregate type without one gets none.
  if (!tag) return;
  int layout = layoutOf(*type);
  if (tag->pointerSubSymbols[layout]) return;
  const char* prefix = layout == LAYOUT_PACKED ? "p" : "";
  IldNode** tail = &tag->pointerSubSymbols[layout];
  // The first node is in place before the members, so that a member pointing back at
  // the same tag finds the list built.
  IldNode* first = appendNode(tail, &tag->type, formatName("%s(*).%s", prefix, nameOf(tag)), 0, 0);
  // appendNode took the size from the tag's type; the size for this layout replaces it in both
  // fields.
  first->size = first->containerSize = layout == LAYOUT_PACKED ? type->packedSize : type->size;
  for (DeclRecord* m = type->firstMember; m; m = m->scopeLink)
    agg_ildb(&m->type, formatName("%s(*).%s", prefix, nameOf(m)), 0, memberOffset(m, layout), tail,
             layout);
  // A nested call that met this tag meanwhile only tested that the slot was filled, so linking can
  // wait until all members are in.
  linkLookupOrder(tag->pointerSubSymbols[layout]);
}

void agg_ildb(TypeDesc* type, const char* name, int32_t parent, int32_t offset, IldNode**& tail,
              int layout) {
  // The aggregate's own node comes before those of its members, which follow it in the same list
  // under the same parent.
  IldNode* node = appendNode(tail, type, name, parent, offset);
  switch (type->code) {
    case TC_STRUCT:
    case TC_UNION: addMembers(*type, parent, offset, tail, layout); return;
    case TC_ARRAY:
      // The array needs its number now because its element node names it as parent. Struct,
      // pointer and scalar members stay unnumbered until symbolNumberInList finds them.
      node->symbol = nextSymbolNumber();
      // Each dimension adds a pair of brackets: a two-dimensional member m gives <m> and then
      // <<m>>.
      arr_ildb(type->base, formatName("<%s>", name), node->symbol, parent, offset, node, tail, layout);
      return;
    case TC_POINTER: ref_ildb(type); return;
    case TC_FLOATING: return;
    case TC_ENUM:
    case TC_INTEGER:
      if (type->sizeKind == SK_BITFIELD) setBitFieldContainer(node);
      return;
    default: internalError("agg_ildb(): Unsupported type");
  }
}

void arr_ildb(TypeDesc* element, const char* name, int32_t arraySymbol, int32_t outerParent,
              int32_t offset, const IldNode* container, IldNode**& tail, int layout) {
  // One node stands for all elements of a dimension, at the offset where the array begins.
  IldNode* node = appendNode(tail, element, name, arraySymbol, offset);
  node->symbol = nextSymbolNumber();
  // Elements of an array member take the whole member as container: for three 4-byte elements at
  // offset 4, size is 4, containerSize 12 and containerOffset 4. Inner dimensions receive the same
  // outermost container. A declared array passes null and keeps appendNode's values.
  if (container) {
    node->containerSize = container->containerSize;
    node->containerOffset = container->containerOffset;
  }
  switch (element->code) {
    case TC_STRUCT:
    // Members of a struct element go under outerParent, not under the element node's number.
    case TC_UNION: addMembers(*element, outerParent, offset, tail, layout); return;
    case TC_ARRAY:
      arr_ildb(element->base, formatName("<%s>", name), node->symbol, outerParent, offset, container,
               tail, layout);
      return;
    case TC_POINTER: ref_ildb(element); return;
    default:
      if (isScalarLeaf(*element) || isEmptyTarget(*element)) return;
      internalError("arr_ildb(): Unsupported type");
  }
}

// Builds one block for each struct member, or a single block for a whole union. Nested structs are
// not flattened. Unlike member nodes, the blocks are numbered and marked referenced at once. An
// object needs its wcodeSymbol beforehand, since the blocks copy it as their parent.
void buildPointeeIlds(DeclRecord* decl, int layout) {
  const TypeDesc& t = decl->type;
  if (decl->copyBlocks[layout] || (t.code != TC_STRUCT && t.code != TC_UNION)) return;
  bool tag = decl->nameSpace == NS_TAG;
  const char* prefix = layout == LAYOUT_PACKED ? "pc" : "c";
  IldNode** tail = &decl->copyBlocks[layout];
  auto addBlock = [&](unsigned long index, int32_t offset, int32_t size) {
    const char* name =
        tag ? formatName("%s(*).@%lu", prefix, index) : formatName("@%lu", index);
    TypeDesc* blockType = newTypeDesc();
    blockType->code = TC_SUBSYMBOL;
    blockType->wcodeType = WDT_STRUCTURE;
    blockType->size = size;
    IldNode* block = appendNode(tail, blockType, name, decl->wcodeSymbol, offset);
    block->size = block->containerSize = size;
    block->symbol = nextSymbolNumber();
    block->flags = ILD_REFERENCED | ILD_COPY_BLOCK;
  };
  if (t.code == TC_UNION) {
    addBlock(0, 0, layout == LAYOUT_PACKED ? t.packedSize : t.size);
  } else {
    unsigned long index = 0;
    for (DeclRecord* m = t.firstMember; m; m = m->scopeLink)
      addBlock(index++, memberOffset(m, layout), declStorageSize(m));
  }
  linkLookupOrder(decl->copyBlocks[layout]);
}

IldNode* symbolNumberInList(IldNode* list, const TypeDesc* type, int32_t offset) {
  IldNode* previous = nullptr;
  IldNode* node = list;
  // Types are compared by address, so the caller must pass the very descriptor the node was built
  // from; an equal copy would end in the internal error below.
  while (node && !(node->type == type && node->keyOffset == offset)) {
    previous = node;
    node = node->searchNext;
  }
  if (!node) internalError("symbolNumberInList");
  // Moves the found node up behind the head to shorten repeated lookups: with A B C D, finding D
  // leaves A D B C. The head never moves, so the owner's list pointer stays valid, and next still
  // gives creation order.
  if (previous && previous != list) {
    previous->searchNext = node->searchNext;
    node->searchNext = list->searchNext;
    list->searchNext = node;
  }
  node->flags |= ILD_REFERENCED;
  if (!node->symbol) node->symbol = nextSymbolNumber();
  return node;
}

namespace {

// The type entries of a function's result, and the sub-symbols of what it points at.
void numberResultType(TypeDesc* result) {
  A_SYMT(result);
  if (result && (isStructOrUnion(*result, TagsWithoutBody::excluded) || result->code == TC_POINTER))
    ref_ildb(result);
}

}  // namespace

void numberRedeclaredResult(DeclRecord* function) {
  TypeDesc* result = function->type.base;
  // A function without a number is skipped because assignSymbolNumber will handle its result; a
  // result that already has a type entry is not done again.
  if (function->wcodeSymbol && result && !result->typeEntryNumber) numberResultType(result);
}

namespace {

// The sub-symbols that the declaration's type gives it, behind those it has.
void buildOwnSubSymbols(DeclRecord* decl) {
  TypeDesc& t = decl->type;
  IldNode** tail = &decl->subSymbols;
  while (*tail) tail = &(*tail)->next;
  int layout = layoutOf(t);
  switch (t.code) {
    case TC_FUNCTION: numberResultType(t.base); break;
    case TC_POINTER: ref_ildb(t.base); break;
    case TC_STRUCT:
    // The aggregate itself gets no node here, since the declaration's own number stands for it and
    // becomes the parent of the members.
    case TC_UNION: addMembers(t, decl->wcodeSymbol, 0, tail, layout); break;
    case TC_ARRAY:
      arr_ildb(t.base, formatName("<%s>", nameOf(decl)), decl->wcodeSymbol, decl->wcodeSymbol, 0,
               nullptr, tail, layout);
      break;
    default: break;
  }
  // This relinks the older nodes too, undoing any reordering by earlier lookups.
  linkLookupOrder(decl->subSymbols);
}

// The tag without body that an object's type, or its array elements, is.
const DeclRecord* bodylessTagOf(const TypeDesc& t) {
  const TypeDesc& element = arrayElement(t);
  return isIncompleteTag(element) ? element.tag : nullptr;
}

}  // namespace

void assignSymbolNumber(DeclRecord* decl) {
  TypeDesc& t = decl->type;
  if (t.linkage == LINKAGE_BUILTIN || t.code == TC_TYPEDEF) return;
  // The number must be set before the sub-symbols are built, because they store it as their
  // parent.
  decl->wcodeSymbol = nextSymbolNumber();
  buildOwnSubSymbols(decl);
  // The list cannot be complete while the tag has no body, so the declaration is queued for
  // completeWaitingSubSymbols.
  if (const DeclRecord* tag = bodylessTagOf(t)) symbolNumbering.waitingForBody[tag].push_back(decl);
}

void completeWaitingSubSymbols(const DeclRecord* tag) {
  auto waiting = symbolNumbering.waitingForBody.find(tag);
  if (waiting == symbolNumbering.waitingForBody.end()) return;
  // What the bodyless type gave (an array's element nodes) is built anew.
  for (DeclRecord* decl : waiting->second) {
    // Only the list is dropped; the declaration keeps the symbol number it was given. Without
    // this, the new nodes would be added behind the incomplete ones.
    decl->subSymbols = nullptr;
    buildOwnSubSymbols(decl);
  }
  symbolNumbering.waitingForBody.erase(waiting);
}

// ---- Pointer-access classes --------------------------------------------------------

namespace {

// The steps keep three ranges apart: 1 to 14 unqualified, 15 to 28 const, 29 to 42 volatile. A
// signed SK_LONG is 8, const 22 and volatile 36.
constexpr int32_t constClassStep = 14;
constexpr int32_t volatileClassStep = 28;

// Classes 1 to 14 of the unqualified accessed type, 0 for none.
int32_t unqualifiedAccessClass(const TypeDesc& t) {
  switch (t.code) {
    case TC_INTEGER:
    case TC_ENUM: {
      bool isSigned = t.sign == SIGN_SIGNED;
      switch (t.sizeKind) {
        case SK_CHAR: return isSigned ? 2 : 1;
        case SK_SHORT: return isSigned ? 4 : 3;
        case SK_LONG: return isSigned ? 8 : 7;
        default: return isSigned ? 6 : 5;
      }
    }
    case TC_FLOATING:
      if (t.sizeKind == SK_FLOAT) return 9;
      return t.sizeKind == SK_LONG_DOUBLE ? 11 : 10;
    case TC_POINTER:
      if (t.qualifiers & Q_SEG16) return 14;
      return t.base && t.base->code == TC_FUNCTION ? 13 : 12;
    case TC_ARRAY:
      // An array is classed like a pointer rather than by its element type; only an array of
      // Q_SEG16 pointers differs.
      return t.base && t.base->code == TC_POINTER && (t.base->qualifiers & Q_SEG16) ? 14 : 12;
    default: return 0;
  }
}

}  // namespace

int32_t pointerAccessClass(const TypeDesc& accessed) {
  int32_t base = unqualifiedAccessClass(accessed);
  // Zero has to leave before a step is added, or a const struct would come out as 14, which is a
  // real class.
  if (!base) return 0;
  // Volatile is tested first, so a type that is both const and volatile gets the volatile class.
  if (accessed.qualifiers & Q_VOLATILE) return base + volatileClassStep;
  if (accessed.qualifiers & Q_CONST) return base + constClassStep;
  return base;
}

int32_t indirectAccessSymbol(const ExprNode* expression) {
  const LvalueDesignation& d = expression->designation;
  // An access through a tag's list yields the number of the exact sub-symbol. Anything else falls
  // back to the class of the accessed type, which is marked as used unless it is 0.
  if (d.baseDecl && d.baseDecl->nameSpace == NS_TAG && d.baseIlds)
    return symbolNumberInList(d.baseIlds, d.baseType, d.baseOffset)->symbol;
  int32_t accessClass = pointerAccessClass(expression->value.type);
  if (accessClass) markAliasClassUsed(accessClass);
  return accessClass;
}

// ---- Storage -----------------------------------------------------------------------

namespace {

constexpr int32_t parameterSlot = 4;

// A parameter area or frame that an object would take past what the target addresses
// gets the size message, once in a function; the object is not placed.
bool withinAddressLimit(int64_t end) {
  // Callers add in 64 bits, so an end beyond the 32-bit range can be compared here instead of
  // overflowing.
  if (end <= INT32_MAX) return true;
  if (!symbolNumbering.storageLimitReported)
    reportDiagnostic(msg::KJT0228, currentPosition(), "", nullptr);
  symbolNumbering.storageLimitReported = true;
  return false;
}

void placeParameter(DeclRecord* decl, int32_t size) {
  const TypeDesc& t = decl->type;
  decl->alignment = parameterSlot;
  int64_t offset = roundUpTo(int64_t(symbolNumbering.parameterOffset), parameterSlot);
  bool integral = t.code == TC_INTEGER || t.code == TC_ENUM;
  // Short integers sit at the right end of their slot: in a slot starting at 8, a 2-byte value
  // goes to 10 and a 1-byte value to 11, and both end at 12. Other small types stay at the start
  // of the slot.
  if (integral && size == 2) offset += 2;
  if (integral && size == 1) offset += 3;
  // A float takes the second half of its 8-byte slot.
  bool isFloat = t.code == TC_FLOATING && t.sizeKind == SK_FLOAT;
  if (isFloat) offset += size;
  if (!withinAddressLimit(offset + size)) return;
  decl->offset = int32_t(offset);
  symbolNumbering.parameterOffset = int32_t(offset + size);
}

void placeAutomatic(DeclRecord* decl, int32_t size) {
  int32_t alignment = typeAlignment(&decl->type);
  decl->alignment = uint8_t(alignment);
  SymbolNumbering& s = symbolNumbering;
  // A restart begins above the highest point used so far instead of at the current offset. From
  // 10, an object of size 12 aligned to 8 starts at 16 and ends at 28.
  int64_t start = s.restartAutomatic ? s.automaticMaximum : s.automaticOffset;
  int64_t end = roundUpTo(start, alignment) + size;
  if (!withinAddressLimit(end)) return;
  s.automaticOffset = int32_t(end);
  if (s.automaticOffset > s.automaticMaximum) s.automaticMaximum = s.automaticOffset;
}

// The declaration of the same name that merging is completing takes over what this one
// was given, while it has not been written.
void passToMergeTarget(const DeclRecord* decl, bool allocatedMark) {
  DeclRecord* target = declarations.mergeTarget;
  // A target whose symbol record is already written is left untouched, since a change would no
  // longer reach that record.
  if (!target || target == decl || (target->symbolRecordFlags & SR_WRITTEN)) return;
  target->type.size = decl->type.size;
  if (!allocatedMark) return;
  target->flags |= DF_ALLOCATED;
  if (decl->storageKind == STORAGE_EXTERNAL_DEFINITION || decl->storageKind == STORAGE_EXTERN)
    target->offset = 0;
}

}  // namespace

void allocateStorage(DeclRecord* decl) {
  int32_t size = declStorageSize(decl);
  decl->type.size = size;
  // An object of size zero is neither placed nor flagged as allocated.
  if (size == 0) return;
  bool allocatedMark = false;
  switch (decl->storageKind) {
    case STORAGE_PARAMETER: placeParameter(decl, size); break;
    case STORAGE_AUTOMATIC: placeAutomatic(decl, size); break;
    case STORAGE_STATIC:
    case STORAGE_STRING_LITERAL:
      decl->alignment = uint8_t(typeAlignment(&decl->type));
      // decl->type is held by value, so this changes the data type of this declaration only.
      if (decl->storageKind == STORAGE_STATIC && decl->type.code == TC_POINTER)
        decl->type.wcodeType = WDT_SYMBOL_ADDRESS;
      allocatedMark = true;
      break;
    case STORAGE_EXTERNAL_DEFINITION:
    case STORAGE_EXTERN:
      decl->offset = 0;
      allocatedMark = true;
      break;
    // Other storage kinds hand on just their size and are not marked allocated.
    default: passToMergeTarget(decl, false); return;
  }
  decl->flags |= DF_ALLOCATED;
  passToMergeTarget(decl, allocatedMark);
}

DeclRecord* newTempDecl(const TypeDesc& type) {
  DeclRecord* decl = newAnonymousDecl();
  decl->type = type;
  TypeDesc& t = decl->type;
  if (t.code == TC_ARRAY) {
    // base is left alone, so the copied array type now reads as a pointer to the element type.
    t.code = TC_POINTER;
    t.sizeKind = SK_POINTER;
    t.wcodeType = WDT_POINTER;
    t.count = 0;
    t.element = 0;
    t.size = 4;
  } else if (isBitFieldType(t)) {
    // A temporary cannot be a bit-field, so the whole descriptor is replaced, qualifiers included.
    t = sharedTypes.signedInt;
  }
  t.flags &= uint8_t(~TF_LVALUE);
  decl->nameSpace = NS_ORDINARY;
  decl->storageKind = STORAGE_AUTOMATIC;
  decl->enclosingFunction = currentFunctionDecl;
  decl->flags |= DF_REFERENCED | DF_ASSIGNED;
  decl->flags2 |= DF2_SET;
  decl->symbolRecordFlags |= SR_TEMPORARY;
  // allocateStorage chooses by storageKind and reads the final type, so both must be settled
  // before this call.
  allocateStorage(decl);
  assignSymbolNumber(decl);
  return decl;
}

// ---- Data types, storage classes, references ---------------------------------------

uint8_t wcodeDataType(const TypeDesc& t) {
  switch (t.code) {
    case TC_VOID: return WDT_VOID;
    case TC_FUNCTION: return WDT_FUNCTION;
    case TC_STRUCT:
    case TC_STRUCT_TAG: return WDT_STRUCTURE;
    case TC_UNION:
    case TC_UNION_TAG: return WDT_UNION;
    case TC_ARRAY: return WDT_ARRAY;
    case TC_POINTER:
      // Q_SEG16 is tested first, so such a pointer to a function is written as a far pointer, not
      // as a function pointer.
      if (t.qualifiers & Q_SEG16) return WDT_FAR_POINTER;
      return t.base && t.base->code == TC_FUNCTION ? WDT_FUNCTION_POINTER : WDT_POINTER;
    case TC_FLOATING: return WDT_FLOATING;
    case TC_INTEGER:
    case TC_ENUM:
    case TC_ENUM_CONSTANT: {
      bool isSigned = t.sign != SIGN_UNSIGNED;
      if (t.sizeKind == SK_BITFIELD) return isSigned ? WDT_SIGNED_BITFIELD : WDT_UNSIGNED_BITFIELD;
      return isSigned ? WDT_SIGNED : WDT_UNSIGNED;
    }
    default: return WDT_NONE;
  }
}

namespace {

struct StorageClassEntry {
  uint8_t storageKind;
  uint8_t dataClass;
  uint8_t functionClass;
};
// The storage classes written for data and for functions; kinds not listed give 0.
constexpr StorageClassEntry storageClasses[] = {
    {STORAGE_STATIC, 7, 11},
    {STORAGE_PARAMETER, 2, 0},
    {STORAGE_EXTERNAL_DEFINITION, 4, 9},
    {STORAGE_EXTERN, 6, 10},
    {STORAGE_AUTOMATIC, 1, 0},
    {STORAGE_LABEL, 8, 0},
};

struct LinkageEntry {
  uint8_t linkageCode;
  uint8_t wcodeLinkage;
};
// Other codes are written as they are.
constexpr LinkageEntry linkages[] = {
    {1, 2},  {10, 2}, {2, 3},  {12, 3},  {4, 1},  {5, 1},  {7, 1},  {3, 1},
    {6, 5},  {8, 4},  {9, 10}, {44, 7}, {45, 8}, {46, 9},
};

}  // namespace

uint8_t wcodeStorageClass(uint8_t storageKind) {
  for (const StorageClassEntry& e : storageClasses)
    if (e.storageKind == storageKind) return e.dataClass;
  return 0;
}

uint8_t wcodeFunctionStorageClass(uint8_t storageKind, bool& known) {
  known = true;
  if (storageKind == STORAGE_POINTER_CALL) return 0;
  // A functionClass of 0 counts as not listed, so parameter, automatic and label kinds end in the
  // fallback.
  for (const StorageClassEntry& e : storageClasses)
    if (e.storageKind == storageKind && e.functionClass) return e.functionClass;
  // The fallback 11 is also the class of a static function, so only known tells the caller which
  // case it was.
  known = false;
  return 11;
}

uint8_t wcodeLinkage(uint8_t linkageCode) {
  for (const LinkageEntry& e : linkages)
    if (e.linkageCode == linkageCode) return e.wcodeLinkage;
  // For example, 10 becomes 2 through the table, while 11 is not listed and stays 11.
  return linkageCode;
}

WcodeListNode* makeDeclRefRecord(uint8_t opcode, const DeclRecord* decl) {
  if (opcode == OP_LDA && decl->storageKind == STORAGE_STRING_LITERAL) opcode = OP_LCA;
  // The number is read as it stands, so assignSymbolNumber must have run for the declaration.
  return makeSymRefRecord(opcode, decl->wcodeSymbol);
}

namespace {

void releaseSymbolNumbering() {
  symbolNumbering = SymbolNumbering{};
}
// The constant exists for its initializer, which registers the release function during static
// initialization.
const bool stateReleaseRegistered = registerStateRelease(releaseSymbolNumbering);

}  // namespace
