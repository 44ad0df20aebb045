/*
 * Builds small expression trees without the grammar, runs them through the check and the code
 * walk, and records what is reported on the way. startExpressionTest has to come first: it fills
 * the tables, empties the stores below and installs the observer that feeds them. Leaves are then
 * joined by operator nodes, and generatedCode turns a whole tree into the names of its records.
 * The message vectors and the declarations are shared by all the helpers, so they last from one
 * start to the next.
 */
#include "wcodegen/expression_test_support.h"

#include <deque>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/constant_pool.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"

namespace {

// These three vectors run in parallel: a report adds one element to each, so the same index
// describes the same message.
std::vector<std::string> messages;
std::vector<int16_t> typeCodes;
std::vector<std::string> inserts;
// Leaves keep pointers to these records. A deque does not move its elements when one is added at
// the end, as a vector might, so the pointers hold until the next start clears it.
std::deque<DeclRecord> testDeclarations;

// A missing type or insert still gets an entry, 0 or an empty string, so that the vectors stay in
// step.
void observeReport(const char* id, const char* insert, const TypeDesc* type) {
  messages.emplace_back(id);
  typeCodes.push_back(type ? type->code : int16_t(0));
  inserts.emplace_back(insert ? insert : "");
}

ExprNode* leafOf(uint8_t kind, const ParseEntry& entry) { return newLeafNode(kind, &entry); }

// A discarded operand leaves no record, so a test can see whether an operator asked for the value.
void walkFixedVariable(ExprNode* node, uint8_t context) {
  if (context != CtxDiscard) appendCode(node, makeIntRecord(OP_LOD, 0));
}
void walkFixedConstant(ExprNode* node, uint8_t context) {
  if (context != CtxDiscard) appendCode(node, makeConstRef(OP_LDC, node->value.type.wcodeType, 0));
}

}  // namespace

void startExpressionTest() {
  resetFrontEnd();
  optionRecord = OptionRecord{};
  initSharedTypes();
  initSemanticTable();
  initWalkTable();
  initConversionTable();
  initFoldConversionTable();
  testDeclarations.clear();
  clearMessages();
  diagnostics.reportObserver = observeReport;
}

void ExpressionTest::TearDown() {
  optionRecord = OptionRecord{};
  resetFrontEnd();
}

void ExpressionTest::enableCheck(OptionSwitch check) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(check);
}

TypeDesc structType() {
  // Static, because the returned type keeps its address; two structure types made here therefore
  // have the same tag.
  static DeclRecord tag;
  TypeDesc t;
  t.code = TC_STRUCT;
  t.tag = &tag;
  t.size = 8;
  t.wcodeType = WDT_STRUCTURE;
  return t;
}

TypeDesc functionType() {
  TypeDesc t;
  t.code = TC_FUNCTION;
  t.base = &sharedTypes.signedInt;
  return t;
}

TypeDesc pointerTo(const TypeDesc& pointee) {
  TypeDesc t;
  t.code = TC_POINTER;
  t.sizeKind = SK_POINTER;
  t.size = 4;
  t.wcodeType = WDT_POINTER;
  // The pointee is copied into a new descriptor, so the argument may be a temporary.
  t.base = newTypeDesc();
  *t.base = pointee;
  return t;
}

TypeDesc arrayOf(const TypeDesc& element, int32_t count) {
  TypeDesc t;
  t.code = TC_ARRAY;
  // The count is stored as the highest index: 10 elements of 4 bytes give count 9, element 4 and
  // size 40, while an unknown size gives count -1 and size 0.
  t.count = count - 1;
  t.element = typeSize(&element);
  t.size = count * t.element;
  t.wcodeType = WDT_ARRAY;
  t.base = newTypeDesc();
  *t.base = element;
  return t;
}

// The bits pass through the signed field: 0xFFFFFFFF is stored as -1, and constantValue turns it
// back by the unsigned type.
ExprNode* unsignedConstant(uint32_t value) { return intConstant(int32_t(value), sharedTypes.unsignedInt); }

ExprNode* intConstant(int32_t value, const TypeDesc& type) {
  ParseEntry entry;
  entry.value.constValue.integer = value;
  entry.value.type = type;
  return leafOf(EOP_CONSTANT, entry);
}

ExprNode* floatConstant(long double value, const TypeDesc& type) {
  ParseEntry entry;
  // The value goes into the member that matches the size kind, the same one that constantValue
  // reads; a float is rounded here already.
  if (type.sizeKind == SK_FLOAT) entry.value.constValue.floatValue = float(value);
  else if (type.sizeKind == SK_DOUBLE) entry.value.constValue.doubleValue = double(value);
  else entry.value.constValue.longDoubleValue = value;
  entry.value.type = type;
  return leafOf(EOP_CONSTANT, entry);
}

ExprNode* variable(const char* name, const TypeDesc& type) {
  DeclRecord& decl = testDeclarations.emplace_back();
  decl.name = name;
  decl.type = type;
  ParseEntry entry;
  entry.value.decl = &decl;
  entry.value.spelling = name;
  ExprNode* leaf = leafOf(EOP_IDENTIFIER, entry);
  // newLeafNode copies no type for an identifier, so it is set here. The lvalue flag goes on the
  // leaf only, and the declaration's type stays as given.
  leaf->value.type = type;
  leaf->value.type.flags |= TF_LVALUE;
  return leaf;
}

ExprNode* undeclared(const char* name) {
  ExprNode* leaf = variable(name, TypeDesc{});
  // Takes off the lvalue flag that variable always adds.
  leaf->value.type.flags = 0;
  return leaf;
}

ExprNode* typeNameLeaf(const TypeDesc& type) {
  ExprNode* leaf = leafOf(EOP_TYPE_NAME, ParseEntry{});
  leaf->value.type = type;
  return leaf;
}

ExprNode* binaryNode(uint8_t op, ExprNode* left, ExprNode* right) {
  return newOperatorNode(op, left, right, nullptr);
}

ExprNode* operatorNode(uint8_t op, ExprNode* left, ExprNode* right) {
  return newOperatorNode(op, left, right, nullptr);
}

// Overwrites two slots of the shared table, so it must follow startExpressionTest, whose
// initWalkTable would undo it.
void useFixedLeafWalks() {
  walkTable[EOP_IDENTIFIER] = walkFixedVariable;
  walkTable[EOP_CONSTANT] = walkFixedConstant;
}

std::vector<std::string> generatedCode(ExprNode* root, uint8_t context) {
  ParseEntry entry;
  entry.expr = root;
  if (checkAndGenerateExpr(&entry, context) > 0) return {"error"};
  std::vector<std::string> names;
  // The tree is taken from the entry, because a condition may have put a new root above the one
  // passed in.
  WcodeListNode* list = collectTreeCode(entry.expr);
  // The list is a ring: the step gives null once next is the head again, and a null list runs no
  // round. The third byte of a record is its operator, which indexes the name table.
  for (WcodeListNode* n = list; n; n = n->next == list ? nullptr : n->next)
    names.emplace_back(wcodeOperators[n->record[2]].name);
  freeWcodeList(list);
  return names;
}

long double constantValue(const ExprNode* constant) {
  const TypeDesc& t = constant->value.type;
  const TokenValue& v = constant->value.value;
  if (t.code == TC_FLOATING) {
    if (t.sizeKind == SK_FLOAT) return v.floatValue;
    if (t.sizeKind == SK_DOUBLE) return v.doubleValue;
    return v.longDoubleValue;
  }
  // Unsigned and pointer values are widened without a sign: stored bits of -1 read as 4294967295,
  // where a signed int reads as -1.
  if (t.sign == SIGN_UNSIGNED || t.code == TC_POINTER) return uint32_t(v.integer);
  return v.integer;
}

const std::vector<std::string>& reportedMessages() { return messages; }
const std::vector<int16_t>& reportedTypeCodes() { return typeCodes; }
const std::vector<std::string>& reportedInserts() { return inserts; }

void clearMessages() {
  messages.clear();
  typeCodes.clear();
  inserts.clear();
}
