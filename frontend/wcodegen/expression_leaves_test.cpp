// The leaves of expression trees: string literals, constants, identifiers, and the
// code pass's refusal of what it cannot generate.
#include <gtest/gtest.h>

#include <string>

#include "base/internal_error_test_support.h"
#include "base/options.h"
#include "model/declarations.h"
#include "model/identifiers.h"
#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/wcode_test_support.h"

namespace {

// Every test checks and generates with the handlers from the operator lists, not with the fixed
// leaf walks of the operator tests.
class ExpressionLeavesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startExpressionTest();
    initSemanticTable();
    initWalkTable();
  }
  // Two tests here set the switch to 0, so it goes back to 1 for whatever runs next.
  void TearDown() override { driverImport.stringsWriteable = 1; }

  // A string literal leaf of the bytes (the terminator included), wide or narrow.
  static ExprNode* stringLeaf(const std::string& bytes, bool wide = false) {
    ParseEntry entry;
    // A quote goes in front of the bytes but stays out of literalLength: for "hi" and its
    // terminator, 4 bytes are pooled and the length is 3.
    std::string pooled = "\"" + bytes;
    entry.value.constValue.text = stringPoolCopy(pooled.data(), pooled.size());
    entry.value.literalLength = int32_t(bytes.size());
    return newLeafNode(wide ? EOP_WIDE_STRING : EOP_STRING, &entry);
  }
  static DeclRecord* literalDecl(ExprNode* leaf) {
    // The declaration is read only after the check, because newLeafNode gives a string leaf none.
    EXPECT_EQ(checkExprTree(leaf, CtxValue), 0);
    return leaf->value.decl;
  }
  // The root walked in the context, as the statement would collect it.
  static std::vector<uint8_t> codeOf(ExprNode* root, uint8_t context) {
    ParseEntry entry;
    entry.expr = root;
    EXPECT_EQ(checkAndGenerateExpr(&entry, context), 0);
    std::vector<uint8_t> bytes;
    WcodeListNode* code = collectTreeCode(root);
    // A tree without records gives a null list, which the loop below could not start on.
    if (!code) return bytes;
    WcodeListNode* n = code;
    // The list is a ring, so the walk ends when next leads back to the first node, and a list of
    // one record is still visited once.
    do {
      std::vector<uint8_t> b = bytesOf(n);
      bytes.insert(bytes.end(), b.begin(), b.end());
      n = n->next;
    } while (n != code);
    // Collecting took the list away from the nodes, so it is freed here, once.
    freeWcodeList(code);
    return bytes;
  }
};

TEST_F(ExpressionLeavesTest, ReadOnlyLiteralsAreSharedOnlyWhenKindLengthAndBytesAgree) {
  driverImport.stringsWriteable = 0;
  // The explicit length keeps the bytes after the embedded zero; a std::string made from the bare
  // literal would stop at "a".
  DeclRecord* first = literalDecl(stringLeaf(std::string("a\0b", 4)));
  EXPECT_EQ(literalDecl(stringLeaf(std::string("a\0b", 4))), first);
  EXPECT_NE(literalDecl(stringLeaf(std::string("a\0c", 4))), first);
  // These two bytes are a prefix of the first literal, so a comparison that stopped at the shorter
  // length would wrongly share them.
  EXPECT_NE(literalDecl(stringLeaf(std::string("a\0", 2))), first);
  EXPECT_NE(literalDecl(stringLeaf(std::string("a\0b", 4), true)), first);
  EXPECT_EQ(first->type.code, TC_ARRAY);
  // The count is the highest index, one less than the number of elements: 4 bytes give 3.
  EXPECT_EQ(first->type.count, 3);
  EXPECT_EQ(first->storageKind, STORAGE_STRING_LITERAL);
  ExprNode* wide = stringLeaf(std::string("a\0\0\0", 4), true);
  DeclRecord* w = literalDecl(wide);
  EXPECT_EQ(w->type.count, 1) << "two 2-byte elements";
  EXPECT_EQ(w->type.element, 2);
}

TEST_F(ExpressionLeavesTest, WriteableLiteralsAreWrittenAtEveryUseReadOnlyOnesOnce) {
  for (int writeable : {1, 0}) {
    driverImport.stringsWriteable = uint8_t(writeable);
    // Each round captures its own streams, so the literals counted below are those of this setting
    // alone.
    CapturedStreams streams;
    std::vector<uint8_t> first = codeOf(stringLeaf(std::string("hi\0", 3)), CtxValue);
    std::vector<uint8_t> second = codeOf(stringLeaf(std::string("hi\0", 3)), CtxValue);
    std::vector<uint8_t> data = streams.closeAndRead(DATA_STREAM);
    size_t literal = hexBytes("1700 5c 17").size();
    size_t lits = 0;
    // A record begins with its 16-bit length, low byte first, and has its operator in the third
    // byte; adding the length steps to the next record. The bound stops the loop where fewer bytes
    // remain than an OP_LIT record takes, which also keeps data[i + 2] in range.
    for (size_t i = 0; i + literal <= data.size(); i += data[i] | data[i + 1] << 8) lits += data[i + 2] == OP_LIT;
    EXPECT_EQ(lits, writeable ? 2u : 1u) << writeable;
    EXPECT_EQ(first == second, !writeable) << "LCA of one literal or of two";
    EXPECT_EQ(first[2], OP_LCA);
  }
}

TEST_F(ExpressionLeavesTest, AConstantOfAnUnknownDataTypeStopsTheRun) {
  ExprNode* c = intConstant(1);
  // The leaf is made as a valid int and only its data type is changed afterwards, so nothing else
  // about it can stop the run.
  c->value.type.wcodeType = 99;
  EXPECT_INTERNAL_ERROR(codeOf(c, CtxValue), "num_code");
}

TEST_F(ExpressionLeavesTest, AnUnknownContextStopsTheRun) {
  // 11 lies above the last context, CtxByType (9), so resolvedContext passes it on unchanged and
  // the switch in WcodeWalk reaches its default case.
  EXPECT_INTERNAL_ERROR(codeOf(intConstant(1), 11), "WcodeWalk");
}

TEST_F(ExpressionLeavesTest, AnOperatorWithoutItsHandlersStopsTheRunRatherThanDropIt) {
  constexpr uint8_t unhandledOperator = 44;  // no table slot takes it
  ExprNode* x = variable("x", sharedTypes.signedInt);
  ExprNode* node = newOperatorNode(unhandledOperator, x, nullptr, nullptr);
  EXPECT_INTERNAL_ERROR(codeOf(node, CtxDiscard), "checkExprTree");
  // A node whose check has a handler but whose code has none.
  semanticTable[unhandledOperator] = semanticNothing;
  node = newOperatorNode(unhandledOperator, variable("y", sharedTypes.signedInt), nullptr, nullptr);
  EXPECT_INTERNAL_ERROR(codeOf(node, CtxDiscard), "WcodeWalk");
  semanticTable[unhandledOperator] = nullptr;
}

TEST_F(ExpressionLeavesTest, UndeclaredNamesAreReportedOnceAndGenerateNothing) {
  // Both uses name this one record, so what the first use leaves in it is there for the second.
  DeclRecord* d = newNamedDecl("u");
  d->nameSpace = NS_ORDINARY;
  for (int use = 0; use < 2; ++use) {
    ParseEntry entry;
    entry.value.decl = d;
    entry.value.spelling = "u";
    ParseEntry statement;
    statement.expr = newLeafNode(EOP_IDENTIFIER, &entry);
    // The second use still counts one error and gives an erroneous type, although it adds no
    // message.
    EXPECT_EQ(checkAndGenerateExpr(&statement, CtxValue), 1);
    EXPECT_EQ(statement.value.type.code, TC_ERROR);
  }
  EXPECT_EQ(reportedMessages(), (std::vector<std::string>{"30 KJT0041"}));
}

TEST_F(ExpressionLeavesTest, EnumeratorsBecomeIntConstants) {
  DeclRecord* e = newNamedDecl("E1");
  e->nameSpace = NS_ORDINARY;
  e->type.code = TC_ENUM_CONSTANT;
  // An enumerator carries its value in the count of its type.
  e->type.count = -7;
  ParseEntry entry;
  entry.value.decl = e;
  ExprNode* leaf = newLeafNode(EOP_IDENTIFIER, &entry);
  EXPECT_EQ(checkExprTree(leaf, CtxConstant), 0);
  // The leaf is rewritten in place, so whoever holds the pointer now sees a constant.
  EXPECT_EQ(leaf->op, EOP_CONSTANT);
  EXPECT_EQ(leaf->value.value.integer, -7);
  EXPECT_EQ(leaf->value.type.wcodeType, WDT_SIGNED);
}

TEST_F(ExpressionLeavesTest, ARegisterArrayIsRefusedExceptUnderSizeof) {
  TypeDesc array{};
  array.code = TC_ARRAY;
  array.base = &sharedTypes.signedInt;
  array.count = 2;
  array.flags = TF_REGISTER;
  EXPECT_EQ(checkExprTree(variable("r", array), CtxValue), 1);
  EXPECT_EQ(reportedMessages(), (std::vector<std::string>{"30 KJT0152"}));
  // The first refusal is cleared, so that an empty list below speaks for the second check alone.
  clearMessages();
  // Raising the depth by hand stands for an enclosing sizeof, which checkExprTree would count
  // before it checks the operand.
  ++expressionState.sizeofDepth;
  EXPECT_EQ(checkExprTree(variable("r", array), CtxValue), 0);
  EXPECT_TRUE(reportedMessages().empty());
}

}  // namespace
