#include "parser/initializers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/diagnostics.h"
#include "model/declarations.h"
#include "model/parse_entry.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "wcode_format.h"
#include "wcodegen/constant_folding.h"
#include "wcodegen/conversions.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

// The object being initialized is walked level by level: a frame per open aggregate
// level (explicit with its own '{', or implicit when an item enters an aggregate
// slot), its cursor at the next element or member. Every value is emitted as it is
// reduced: data records for a static object, stores for an automatic one.
namespace {

struct InitFrame {
  TypeDesc* type;       // the aggregate of this level
  int32_t offset;       // its offset in the declared object
  int32_t index;        // elements met so far
  int32_t expected;     // elements it holds; -1 for an array of unknown size
  DeclRecord* member;   // a struct's next member
  int32_t filledEnd;    // the end of the last value placed (from the object's start)
  bool braced;
};

struct InitializerWalk {
  // Copies of the declarator and the '=' (messages about the whole initializer): the
  // parse stack moves when an initializer's parse makes it grow.
  ParseEntry declarator;
  ParseEntry assign;
  DeclRecord* root = nullptr;
  bool failed = true;
  bool rootPlaced = false;
  int extraBraces = 0;
  bool bitFieldRun = false;  // bit-field records written since the last flush
  int32_t bitFieldUnitEnd = 0;
  std::vector<InitFrame> frames;
};
InitializerWalk walk;

bool isStaticStorage(uint8_t kind) {
  return kind == STORAGE_STATIC || kind == STORAGE_EXTERNAL_DEFINITION || kind == STORAGE_EXTERN;
}
bool isAggregate(const TypeDesc& t) {
  return t.code == TC_ARRAY || isStructOrUnion(t, TagsWithoutBody::excluded);
}
bool isHiddenMember(const DeclRecord* m) { return m->name && m->name[0] == '#'; }
DeclRecord* namedMemberFrom(DeclRecord* m) {
  while (m && isHiddenMember(m)) m = m->scopeLink;
  return m;
}

// What is not built yet stops the run with an internal message.
[[noreturn]] void notBuilt(const char* tag) {
  reportDiagnostic(msg::KJT0001, currentPosition(), tag, nullptr);
  std::abort();  // not reached: severity 50 ends the run
}

void failInitializer() {
  walk.failed = true;
  if (walk.root) walk.root->type.code = TC_ERROR;
}
void refuseItem(const msg::MessageId& id, const ExprNode* node) {
  reportAtNode(id, node);
  failInitializer();
}
void reportAtDeclarator(const msg::MessageId& id) {
  reportAt(id, walk.declarator);
  failInitializer();
}

int32_t expectedElements(const TypeDesc& t) {
  if (t.code == TC_ARRAY) return t.count < 0 ? -1 : t.count + 1;
  if (t.code == TC_UNION) return 1;
  int32_t count = 0;
  for (DeclRecord* m = namedMemberFrom(t.firstMember); m; m = namedMemberFrom(m->scopeLink)) ++count;
  return count;
}

void openFrame(TypeDesc* type, int32_t offset, bool braced) {
  walk.frames.push_back({type, offset, 0, expectedElements(*type),
                         type->code == TC_ARRAY ? nullptr : namedMemberFrom(type->firstMember),
                         offset, braced});
}

bool frameFull(const InitFrame& f) { return f.expected >= 0 && f.index >= f.expected; }

TypeDesc* slotType(InitFrame& f) { return f.type->code == TC_ARRAY ? f.type->base : &f.member->type; }
int32_t slotOffset(const InitFrame& f) {
  if (f.type->code == TC_ARRAY) return f.offset + f.index * f.type->element;
  return f.offset + memberOffset(f.member, layoutOf(*f.type));
}
int32_t slotSize(InitFrame& f) {
  return f.type->code == TC_ARRAY ? f.type->element : typeSize(slotType(f));
}

void advanceFrame(InitFrame& f, int32_t placedEnd) {
  if (placedEnd > f.filledEnd) f.filledEnd = placedEnd;
  ++f.index;
  if (f.member) f.member = namedMemberFrom(f.member->scopeLink);
}

int32_t rootSymbol() { return walk.root->wcodeSymbol; }

// ---- Emitting one value -------------------------------------------------------------

void writeData(WcodeListNode* records) { writeWcodeList(DATA_STREAM, records); }

void zeroFill(int32_t from, int32_t to) {
  if (to <= from) return;
  if (isStaticStorage(walk.root->storageKind)) {
    writeData(makeZeroFillRecord(from, to - from, rootSymbol()));
    return;
  }
  notBuilt("INITZERO");
}

// The slot as the target of an assignment, its const taken off so that a const
// object can be initialized.
ExprNode* slotTarget(const TypeDesc& type) {
  ExprNode* leaf = newLeafNode(EOP_TYPE_NAME, &walk.declarator);
  leaf->value.type = type;
  leaf->value.type.qualifiers &= uint8_t(~bothNibbles(Q_CONST));
  leaf->value.type.flags |= TF_LVALUE;
  return leaf;
}

// The leaf (an object or a string literal) whose address a constant stands for.
const ExprNode* addressedLeaf(const ExprNode* n) {
  while (n && !(n->op == EOP_IDENTIFIER || n->op == EOP_STRING || n->op == EOP_WIDE_STRING)) {
    if (n->left && (n->left->value.decl || n->left->op == EOP_STRING)) n = n->left;
    else if (n->right && n->right->value.decl) n = n->right;
    else n = n->left;
  }
  return n;
}

WcodeListNode* addressData(int32_t offset, ExprNode* source) {
  if (isConstantNode(source) || source->op == EOP_NULL_POINTER || source->op == EOP_POINTER_CONSTANT)
    return makeAddressDataRecord(rootSymbol(), offset, WDT_POINTER,
                                                           source->value.value.integer, 0);
  int32_t byteOffset = source->value.value.integer;
  const ExprNode* leaf = addressedLeaf(source);
  if (!leaf || !leaf->value.decl) return nullptr;
  if (leaf->op != EOP_IDENTIFIER) {
    walkOperand(const_cast<ExprNode*>(leaf), CtxValue);
    return makeAddressDataRecord(rootSymbol(), offset, WDT_LITERAL_ADDRESS, leaf->value.decl->wcodeSymbol,
                                 leaf == source ? 0 : byteOffset);
  }
  DeclRecord* object = leaf->value.decl;
  if (!object->wcodeSymbol) assignSymbolNumber(object);
  object->flags |= DF_REFERENCED;
  return makeAddressDataRecord(rootSymbol(), offset, WDT_SYMBOL_ADDRESS, object->wcodeSymbol,
                               leaf == source ? 0 : byteOffset);
}

// A conversion of a constant is the constant converted.
void foldConversion(ExprNode* n) {
  if (n->op != EOP_CONVERSION || !n->left) return;
  foldConversion(n->left);
  if (!isConstantNode(n->left)) return;
  n->value.value = convertedConstant(n->left, n->value.type);
  n->op = EOP_CONSTANT;
  n->left = n->right = nullptr;
}

// The sub-symbol of a bit-field member that covers the offset.
IldNode* bitFieldSymbol(const TypeDesc& member, int32_t offset) {
  IldNode* found = nullptr;
  for (IldNode* n = walk.root->subSymbols; n; n = n->next)
    if (n->type == &member && n->offset <= offset && (!found || n->offset > found->offset)) found = n;
  if (!found) notBuilt("INITBITS");
  return symbolNumberInList(walk.root->subSymbols, found->type, found->keyOffset);
}

// The unit that a bit-field's values fill ends with the record of symbol 0.
void flushBitFields() {
  if (!walk.bitFieldRun) return;
  writeData(makeEmptyDataRecord());
  walk.bitFieldRun = false;
}

uint32_t bitFieldItemSize(const TypeDesc& t) { return t.size <= 8 ? 1 : t.size <= 16 ? 2 : 4; }

// A bit-field's value in a record naming the member's own sub-symbol; the end of its
// storage unit is kept for the zero fill.
void placeBitField(const TypeDesc& member, int32_t offset, const TokenValue& value) {
  IldNode* sub = bitFieldSymbol(member, offset);
  int32_t start = offset - sub->offset;
  writeData(makeDataValueRecord(start, bitFieldItemSize(member), 1, sub->symbol, wcodeDataType(member),
                                value.bytes));
  walk.bitFieldRun = true;
  walk.bitFieldUnitEnd = offset - (sub->offset - sub->containerOffset) + sub->containerSize;
}

// Whether an item names an automatic object or a parameter, whose address is no
// constant of a static object.
bool designatesAutomatic(const ExprNode* n) {
  if (!n) return false;
  if (n->op == EOP_IDENTIFIER && n->value.decl) {
    uint8_t kind = n->value.decl->storageKind;
    if (kind == STORAGE_AUTOMATIC || kind == STORAGE_PARAMETER) return true;
  }
  return designatesAutomatic(n->left) || designatesAutomatic(n->right);
}

void placeStaticValue(const TypeDesc& type, int32_t offset, ExprNode* source) {
  foldConversion(source);
  if (designatesAutomatic(source)) {
    refuseItem(msg::KJT0153, source);
    return;
  }
  if (!isConstantExpr(source)) {
    refuseItem(msg::KJT0151, source);
    return;
  }
  if (isBitFieldType(type) && isConstantNode(source)) {
    placeBitField(type, offset, source->value.value);
    return;
  }
  flushBitFields();
  WcodeListNode* record = nullptr;
  if (type.code == TC_POINTER) {
    record = addressData(offset, source);
  } else if (isConstantNode(source)) {
    record = makeDataValueRecord(offset, uint32_t(typeSize(&type)), 1, rootSymbol(), wcodeDataType(type),
                                 source->value.value.bytes);
  }
  if (!record) {
    refuseItem(msg::KJT0151, source);
    return;
  }
  writeData(record);
}

// ---- Automatic aggregates: each value is stored as an assignment to the element --

ExprNode* constantLeaf(int32_t value) {
  ParseEntry e = walk.declarator;
  e.value.constValue = TokenValue{};
  e.value.constValue.integer = value;
  e.value.type = sharedTypes.signedInt;
  return newLeafNode(EOP_CONSTANT, &e);
}

// The frame's current element or member of the object.
ExprNode* selectSlot(ExprNode* object, const InitFrame& f) {
  if (f.type->code == TC_ARRAY)
    return newOperatorNode(EOP_SUBSCRIPT, object, constantLeaf(f.index), &walk.declarator);
  ParseEntry e = walk.declarator;
  e.value.decl = f.member;
  e.value.nameCell = f.member->nameCell;
  e.value.spelling = f.member->name;
  return newOperatorNode(EOP_MEMBER, object, newLeafNode(EOP_MEMBER_NAME, &e), &walk.declarator);
}

// The target of the innermost open level's current slot, as an expression.
ExprNode* slotExpression() {
  ExprNode* object = newLeafNode(EOP_IDENTIFIER, &walk.declarator);
  for (const InitFrame& f : walk.frames) object = selectSlot(object, f);
  return object;
}

// Stores the item into the automatic object, element or member. The target is checked
// first and its const taken off, so that a const object, element or member can be
// initialized.
void storeAutomatic(ExprNode* target, ExprNode* item) {
  ExprNode* store = newOperatorNode(EOP_ASSIGN, target, item, &walk.declarator);
  int errors = checkExprTree(target, CtxDiscard);
  target->visited = 1;
  target->value.type.qualifiers &= uint8_t(~bothNibbles(Q_CONST));
  if (!errors) errors = checkExprTree(store, CtxDiscard);
  if (errors != 0 || isErrorType(store->value.type)) {
    failInitializer();
    return;
  }
  ParseEntry holder = walk.declarator;
  holder.expr = store;
  WcodeWalk(&holder, CtxDiscard);
  writeWcodeList(CODE_STREAM, collectTreeCode(store));
}

// Every scalar left in the frame's level (and below) is assigned zero; an array that
// its initializer sizes has none left.
void zeroRemainingAutomatic() {
  size_t level = walk.frames.size() - 1;
  while (walk.frames[level].expected >= 0 && !frameFull(walk.frames[level]) && !walk.failed) {
    TypeDesc* type = slotType(walk.frames[level]);
    if (isAggregate(*type)) {
      openFrame(type, slotOffset(walk.frames[level]), true);
      zeroRemainingAutomatic();
      walk.frames.pop_back();
    } else {
      storeAutomatic(slotExpression(), constantLeaf(0));
    }
    InitFrame& back = walk.frames.back();
    ++back.index;
    if (back.member) back.member = namedMemberFrom(back.member->scopeLink);
  }
}

// The array that a string initializes: the innermost level's slot, or the object.
ExprNode* stringTarget() {
  return walk.frames.empty() ? newLeafNode(EOP_IDENTIFIER, &walk.declarator) : slotExpression();
}

// An automatic character array takes the string one element at a time; the elements
// after it are assigned zero.
void storeCharacters(const char* bytes, int32_t count, int32_t elements, int32_t unit) {
  for (int32_t i = 0; i < elements && !walk.failed; ++i) {
    int32_t value = 0;
    if (i < count) {
      const auto* at = reinterpret_cast<const uint8_t*>(bytes) + i * unit;
      value = unit == 2 ? int32_t(at[0] | at[1] << 8) : int32_t(at[0]);
    }
    ExprNode* element = newOperatorNode(EOP_SUBSCRIPT, stringTarget(), constantLeaf(i), &walk.declarator);
    storeAutomatic(element, constantLeaf(value));
  }
}

bool isArithmeticSlot(const TypeDesc& t) { return isIntegralType(t) || isFloatingType(t); }

// One value into a scalar slot of the type at the offset.
void initializeScalar(const TypeDesc& type, int32_t offset, ExprNode* item, bool inAggregate) {
  if (type.code == TC_FUNCTION) {
    refuseItem(msg::KJT0170, item);
    return;
  }
  bool staticObject = isStaticStorage(walk.root->storageKind);
  // An automatic scalar is assigned its value as a statement would assign it.
  if (!staticObject && !inAggregate) return storeAutomatic(newLeafNode(EOP_IDENTIFIER, &walk.declarator), item);
  if (checkExprTree(item, isArithmeticSlot(type) ? CtxConstant : CtxStaticInit) != 0 ||
      isErrorType(item->value.type)) {
    failInitializer();
    return;
  }
  if (!staticObject) {
    if (!isConstantExpr(item)) return refuseItem(msg::KJT0151, item);
    return storeAutomatic(slotExpression(), item);
  }
  ExprNode* target = slotTarget(type);
  ExprNode* store = newOperatorNode(EOP_ASSIGN, target, item, &walk.declarator);
  if (semanticTable[EOP_ASSIGN](store, target, item) != 0) {
    failInitializer();
    return;
  }
  placeStaticValue(type, offset, store->right);
}

// ---- Strings into character arrays ---------------------------------------------------

bool isStringItem(const ExprNode* item) { return item->op == EOP_STRING || item->op == EOP_WIDE_STRING; }
bool isCharacterArray(const TypeDesc& t) {
  return t.code == TC_ARRAY && t.base && isIntegralType(*t.base) && t.element <= 2;
}

void initializeFromString(TypeDesc& array, int32_t offset, ExprNode* item) {
  checkExprTree(item, CtxStaticInit);
  bool wide = item->value.flags & EF_WIDE_STRING;
  int32_t unit = wide ? 2 : 1;
  int32_t withNull = item->value.type.size;
  int32_t characters = withNull / unit - 1;
  if (array.count < 0) {
    array.count = characters;
    array.size = withNull;
  }
  int32_t elements = array.count + 1;
  if (elements < characters) {
    refuseItem(msg::KJT0150, item);
    return;
  }
  int32_t copied = elements == characters ? withNull - unit : withNull;
  const char* bytes = item->value.value.text + 1;
  if (!isStaticStorage(walk.root->storageKind)) return storeCharacters(bytes, copied / unit, elements, unit);
  flushBitFields();
  array.wcodeType = WDT_ARRAY;
  writeData(makeDataValueRecord(offset, uint32_t(copied), 1, rootSymbol(), WDT_ARRAY, bytes));
  zeroFill(offset + copied, offset + elements * unit);
}

// ---- The levels ----------------------------------------------------------------------

// The bit-field members left in a started unit get zeros.
void completeBitFieldUnit(InitFrame& f) {
  if (!walk.bitFieldRun || !isStaticStorage(walk.root->storageKind)) return;
  const TokenValue zero{};
  while (f.member && isBitFieldType(f.member->type) && slotOffset(f) < f.filledEnd) {
    placeBitField(f.member->type, slotOffset(f), zero);
    f.member = namedMemberFrom(f.member->scopeLink);
    ++f.index;
  }
  flushBitFields();
}

void closeFrame() {
  if (!isStaticStorage(walk.root->storageKind)) zeroRemainingAutomatic();
  InitFrame f = walk.frames.back();
  walk.frames.pop_back();
  completeBitFieldUnit(f);
  if (f.type->code == TC_ARRAY && f.type->count < 0) {
    f.type->count = f.index - 1;
    f.type->size = f.index * f.type->element;
  }
  int32_t end = f.offset + typeSize(f.type);
  if (isStaticStorage(walk.root->storageKind)) zeroFill(f.filledEnd, end);
  if (!walk.frames.empty()) advanceFrame(walk.frames.back(), end);
  else walk.rootPlaced = true;
}

// An array that its initializer sizes would end past what the target addresses with
// its next element.
bool sizedBeyondLimit(const InitFrame& f) {
  return f.expected < 0 && f.offset + int64_t(f.index + 1) * f.type->element > INT32_MAX;
}

// Closes implicit levels that are full; false when an explicit level is full.
bool findRoom(const ExprNode* item) {
  while (!walk.frames.empty() && frameFull(walk.frames.back())) {
    if (walk.frames.back().braced) {
      refuseItem(msg::KJT0150, item);
      return false;
    }
    closeFrame();
  }
  if (walk.frames.empty()) {
    refuseItem(msg::KJT0150, item);
    return false;
  }
  if (sizedBeyondLimit(walk.frames.back())) {
    refuseItem(msg::KJT0228, item);
    return false;
  }
  return true;
}

// An item that cannot initialize the object: the message names both types.
void refuseWholeInitializer(ExprNode* item) {
  checkExprTree(item, CtxStaticInit);
  reportAt(msg::KJT0117, walk.assign);
  reportAt(msg::KJT0140, walk.declarator, "", &walk.root->type);
  reportDiagnostic(msg::KJT0140, positionOf(item), "", &item->value.type);
  failInitializer();
}

void placeItem(ExprNode* item) {
  if (walk.frames.empty()) {
    if (walk.rootPlaced) {
      refuseItem(msg::KJT0150, item);
      return;
    }
    walk.rootPlaced = true;
    if (isCharacterArray(walk.root->type) && isStringItem(item))
      return initializeFromString(walk.root->type, 0, item);
    bool automatic = !isStaticStorage(walk.root->storageKind);
    if (automatic && isStructOrUnion(walk.root->type, TagsWithoutBody::excluded))
      return storeAutomatic(newLeafNode(EOP_IDENTIFIER, &walk.declarator), item);  // a whole copy
    if (isAggregate(walk.root->type)) return refuseWholeInitializer(item);
    return initializeScalar(walk.root->type, 0, item, false);
  }
  for (;;) {
    if (!findRoom(item)) return;
    InitFrame& f = walk.frames.back();
    TypeDesc* type = slotType(f);
    int32_t offset = slotOffset(f);
    if (isCharacterArray(*type) && isStringItem(item)) {
      initializeFromString(*type, offset, item);
      if (!walk.failed) advanceFrame(walk.frames.back(), offset + typeSize(type));
      return;
    }
    if (!isAggregate(*type)) {
      int32_t size = slotSize(f);
      initializeScalar(*type, offset, item, true);
      int32_t end = isBitFieldType(*type) ? walk.bitFieldUnitEnd : offset + size;
      if (!walk.failed) advanceFrame(walk.frames.back(), end);
      return;
    }
    openFrame(type, offset, false);
  }
}

void openBrace(ExprNode* at) {
  if (walk.frames.empty()) {
    if (walk.rootPlaced || !isAggregate(walk.root->type)) {
      ++walk.extraBraces;
      return;
    }
    walk.rootPlaced = true;
    openFrame(&walk.root->type, 0, true);
    return;
  }
  if (!findRoom(at)) return;
  InitFrame& f = walk.frames.back();
  TypeDesc* type = slotType(f);
  if (!isAggregate(*type)) {
    ++walk.extraBraces;
    return;
  }
  openFrame(type, slotOffset(f), true);
}

void closeBrace() {
  if (walk.extraBraces > 0) {
    --walk.extraBraces;
    return;
  }
  while (!walk.frames.empty() && !walk.frames.back().braced) closeFrame();
  if (!walk.frames.empty()) closeFrame();
}

bool walkStopped() { return walk.failed || !walk.root || isErrorType(walk.root->type); }

}  // namespace

void beginInitializer(ParseEntry* declarator, char) {
  walk = InitializerWalk{};
  walk.declarator = *declarator;
  walk.assign = *parseTop;
  DeclRecord* r = declarator->value.decl;
  walk.root = r;
  if (!r || isErrorType(declarator->value.type) || isErrorType(r->type)) return;
  r->flags |= DF_INITIALIZED | DF_REFERENCED;
  if (r->type.code == TC_FUNCTION) {
    reportAtDeclarator(msg::KJT0170);
    return;
  }
  if (r->storageKind == STORAGE_EXTERN) r->storageKind = STORAGE_EXTERNAL_DEFINITION;
  walk.failed = false;
}

void resetInitializerPools() {
  walk.frames.clear();
  walk.root = nullptr;
  walk.failed = true;
}

// A '{' of an initializer.
void initializerOpened(int) {
  ParseEntry& brace = *parseValue;
  brace.recoveryBarrier = 1;
  if (walkStopped()) return;
  openBrace(newLeafNode(EOP_INITIALIZER_LIST, &brace));
  rewindExprPool();
}

// A '}' of an initializer, with or without the ',' before it.
void initializerClosed(int) {
  parseValue->recoveryBarrier = 0;
  if (walkStopped()) return;
  closeBrace();
  rewindExprPool();
}

// One expression item of an initializer.
void initializerExpression(int) {
  ParseEntry& entry = *parseValue;
  ExprNode* item = entry.expr;
  entry.expr = nullptr;
  if (walkStopped() || !item || isErrorType(entry.value.type)) {
    rewindExprPool();
    return;
  }
  placeItem(item);
  rewindExprPool();
}
