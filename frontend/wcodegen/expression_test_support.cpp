#include "wcodegen/expression_test_support.h"

#include <deque>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/conversions.h"

namespace {

std::vector<std::string> messages;
std::vector<int16_t> typeCodes;
std::vector<std::string> inserts;
std::deque<DeclRecord> testDeclarations;

void observeReport(const char* id, const char* insert, const TypeDesc* type) {
  messages.emplace_back(id);
  typeCodes.push_back(type ? type->code : int16_t(0));
  inserts.emplace_back(insert ? insert : "");
}

ExprNode* leafOf(uint8_t kind, const ParseEntry& entry) { return newLeafNode(kind, &entry); }

}  // namespace

void startExpressionTest() {
  resetFrontEnd();
  optionRecord = OptionRecord{};
  initSharedTypes();
  initConversionTable();
  initFoldConversionTable();
  testDeclarations.clear();
  clearMessages();
  diagnostics.reportObserver = observeReport;
}

TypeDesc pointerTo(const TypeDesc& pointee) {
  TypeDesc t;
  t.code = TC_POINTER;
  t.sizeKind = SK_POINTER;
  t.size = 4;
  t.wcodeType = WDT_POINTER;
  t.base = newTypeDesc();
  *t.base = pointee;
  return t;
}

ExprNode* intConstant(int32_t value, const TypeDesc& type) {
  ParseEntry entry;
  entry.value.constValue.integer = value;
  entry.value.type = type;
  return leafOf(EOP_CONSTANT, entry);
}

ExprNode* floatConstant(long double value, const TypeDesc& type) {
  ParseEntry entry;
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
  leaf->value.type = type;
  leaf->value.type.flags |= TF_LVALUE;
  return leaf;
}

ExprNode* undeclared(const char* name) {
  ExprNode* leaf = variable(name, TypeDesc{});
  leaf->value.type.flags = 0;
  return leaf;
}

ExprNode* binaryNode(uint8_t op, ExprNode* left, ExprNode* right) {
  return newOperatorNode(op, left, right, nullptr);
}

long double constantValue(const ExprNode* constant) {
  const TypeDesc& t = constant->value.type;
  const TokenValue& v = constant->value.value;
  if (t.code == TC_FLOATING) {
    if (t.sizeKind == SK_FLOAT) return v.floatValue;
    if (t.sizeKind == SK_DOUBLE) return v.doubleValue;
    return v.longDoubleValue;
  }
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
