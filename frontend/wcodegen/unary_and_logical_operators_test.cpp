// Unary operators, logical and conditional operators, comma and sizeof.
#include <gtest/gtest.h>

#include "model/declarations.h"
#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"

namespace {

using Strings = std::vector<std::string>;

class UnaryAndLogicalTest : public OperatorTest {
 protected:
  // An int variable marked EF_SIDE_EFFECT is enough to act as a call, since the folds ask only for
  // that flag.
  static ExprNode* call() {
    ExprNode* f = variable("v", sharedTypes.signedInt);
    f->value.flags |= EF_SIDE_EFFECT;
    return f;
  }
};

TEST_F(UnaryAndLogicalTest, UnaryWalks) {
  // The cases hold references to their operand types, so this local must be declared before them
  // and outlive the loop.
  TypeDesc charPointer = pointerTo(sharedTypes.signedChar);
  struct Case {
    uint8_t op;
    const TypeDesc& operand;
    uint8_t context;
    Strings code;
  };
  // The pointer case shows ! as a comparison with a null pointer, the short case shows the
  // promotion placed before NEG, and the discarded negation yields no code because a plain
  // variable has no side effects.
  const Case cases[] = {
      {EOP_NEGATE, sharedTypes.signedInt, CtxValue, {"LOD", "NEG"}},
      {EOP_COMPLEMENT, sharedTypes.signedInt, CtxValue, {"LOD", "COM"}},
      {EOP_LOGICAL_NOT, sharedTypes.signedInt, CtxValue, {"LOD", "NOT"}},
      {EOP_LOGICAL_NOT, charPointer, CtxValue, {"LOD", "LDC", "EQU"}},
      {EOP_UNARY_PLUS, sharedTypes.signedInt, CtxValue, {"LOD"}},
      {EOP_NEGATE, sharedTypes.signedInt, CtxDiscard, {}},
      {EOP_NEGATE, sharedTypes.signedShort, CtxValue, {"LOD", "CONV", "NEG"}},
  };
  for (const Case& c : cases) {
    // Operator and context are packed into one number for the trace: the tens and above give the
    // operator, the last digit the context, as long as that is below 10.
    SCOPED_TRACE(int(c.op) * 10 + c.context);
    EXPECT_EQ(generatedCode(operatorNode(c.op, variable("v", c.operand)), c.context), c.code);
    // The nodes of a case are given up here, so no pointer into its tree may be used in the next
    // round.
    rewindExprPool();
  }
}

TEST_F(UnaryAndLogicalTest, UnaryResultTypesAndRefusals) {
  ExprNode* negated = operatorNode(EOP_NEGATE, variable("v", sharedTypes.signedChar));
  ASSERT_EQ(checkExprTree(negated, CtxValue), 0);
  EXPECT_EQ(negated->value.type.sizeKind, SK_INT) << "promoted";
  EXPECT_FALSE(negated->value.type.flags & TF_LVALUE);
  // The operand is a pointer, yet the result has to be an int marked as a truth value; a type
  // taken over from the operand would show up here.
  ExprNode* notPointer = operatorNode(EOP_LOGICAL_NOT, variable("v", pointerTo(sharedTypes.signedInt)));
  ASSERT_EQ(checkExprTree(notPointer, CtxValue), 0);
  EXPECT_EQ(notPointer->value.type.code, TC_INTEGER);
  EXPECT_TRUE(notPointer->value.flags & EF_TRUTH_VALUE);

  // From here on negating an unsigned operand is reported. The variable gets its message in
  // checkNegate, the constant on its way through the fold, and both still return 0 errors.
  enableCheck(OPT_Kb);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_NEGATE, variable("v", sharedTypes.unsignedInt)), CtxValue), 0);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_NEGATE, unsignedConstant(1)), CtxValue), 0);
  TypeDesc intPointer = pointerTo(sharedTypes.signedInt);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_NEGATE, variable("v", intPointer)), CtxValue), 1);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_UNARY_PLUS, variable("v", intPointer)), CtxValue), 1);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_COMPLEMENT, variable("v", sharedTypes.doubleType)), CtxValue), 1);
  // Messages are compared in order. The 10 entries come from checks that returned 0 errors, the 30
  // entries from refusals, and each KJT0140 belongs to the refusal before it and shows the
  // operand's type.
  EXPECT_EQ(reportedMessages(), (Strings{"10 KJT0839", "10 KJT0839", "30 KJT0101", "00 KJT0140", "30 KJT0120",
                                 "00 KJT0140", "30 KJT0100", "00 KJT0140"}));
}

TEST_F(UnaryAndLogicalTest, LogicalOperatorsFoldAroundConstants) {
  struct Case {
    const char* what;
    // Each tree is built by a function inside the loop, not in the table, because rewindExprPool
    // between the cases would otherwise take back the nodes of those still to come.
    ExprNode* (*build)();
    uint8_t op;        // of the root afterwards
    int32_t constant;  // when the root is a constant
  };
  // The cases cover both sides of the evaluation order: a deciding constant on the left removes
  // even a call, one on the right removes only a plain variable. 0.0 || 2 checks that the result
  // is 1 and not 2.
  const Case cases[] = {
      {"0 && f()", [] { return operatorNode(EOP_LOGICAL_AND, intConstant(0), call()); }, EOP_CONSTANT, 0},
      {"1 || f()", [] { return operatorNode(EOP_LOGICAL_OR, intConstant(1), call()); }, EOP_CONSTANT, 1},
      {"f() && 0 keeps the call", [] { return operatorNode(EOP_LOGICAL_AND, call(), intConstant(0)); },
       EOP_LOGICAL_AND, 0},
      {"x && 0", [] { return operatorNode(EOP_LOGICAL_AND, variable("v", sharedTypes.signedInt), intConstant(0)); },
       EOP_CONSTANT, 0},
      {"x || 1", [] { return operatorNode(EOP_LOGICAL_OR, variable("v", sharedTypes.signedInt), intConstant(1)); },
       EOP_CONSTANT, 1},
      {"1.5 && x is x != 0",
       [] { return operatorNode(EOP_LOGICAL_AND, floatConstant(1.5), variable("v", sharedTypes.signedInt)); },
       EOP_NOT_EQUAL, 0},
      {"x && 1 is x != 0",
       [] { return operatorNode(EOP_LOGICAL_AND, variable("v", sharedTypes.signedInt), intConstant(1)); },
       EOP_NOT_EQUAL, 0},
      {"0.0 || 2", [] { return operatorNode(EOP_LOGICAL_OR, floatConstant(0.0), intConstant(2)); },
       EOP_CONSTANT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExprNode* root = c.build();
    ASSERT_EQ(checkExprTree(root, CtxValue), 0);
    EXPECT_EQ(root->op, c.op);
    if (c.op == EOP_CONSTANT) {
      EXPECT_EQ(root->value.value.integer, c.constant);
      EXPECT_EQ(root->value.type.code, TC_INTEGER);
    } else {
      // In these cases the root is either kept or replaced by one of its operands. The links have
      // to be right afterwards: no parent above the root, and a left child that points back to it.
      EXPECT_EQ(root->parent, nullptr);
      EXPECT_EQ(root->left->parent, root);
    }
    rewindExprPool();
  }
  // With no constant involved nothing is folded, so the operator keeps both operands, each wrapped
  // in a comparison with zero, and passes on the side effect of the left one.
  ExprNode* kept = operatorNode(EOP_LOGICAL_AND, call(), variable("v", sharedTypes.doubleType));
  ASSERT_EQ(checkExprTree(kept, CtxValue), 0);
  EXPECT_EQ(kept->left->op, EOP_NOT_EQUAL) << "both operands tested against zero";
  EXPECT_EQ(kept->right->op, EOP_NOT_EQUAL);
  EXPECT_TRUE(kept->value.flags & EF_SIDE_EFFECT);
}

TEST_F(UnaryAndLogicalTest, ConditionalOperatorSettlesArmsAndFoldsAConstantCondition) {
  ExprNode* a = variable("v", sharedTypes.signedInt);
  ExprNode* b = variable("v", sharedTypes.signedInt);
  // 0.5 is true although it would be 0 as an integer, so the condition must be judged as a
  // floating value. The conditional node itself then turns into the chosen identifier.
  ExprNode* chosen = operatorNode(EOP_CONDITIONAL, floatConstant(0.5), operatorNode(EOP_ARMS, a, b));
  ASSERT_EQ(checkExprTree(chosen, CtxValue), 0);
  EXPECT_EQ(chosen->op, EOP_IDENTIFIER);
  EXPECT_EQ(chosen->value.decl, a->value.decl) << "0.5 ? a : b selects a";

  // An int arm beside a double one gives a floating result, and the int condition is turned into a
  // comparison with zero.
  ExprNode* mixed = operatorNode(EOP_CONDITIONAL, variable("v", sharedTypes.signedInt),
                              operatorNode(EOP_ARMS, variable("v", sharedTypes.signedInt), floatConstant(2.0)));
  ASSERT_EQ(checkExprTree(mixed, CtxValue), 0);
  EXPECT_EQ(mixed->value.type.code, TC_FLOATING) << "the usual conversions";
  EXPECT_EQ(mixed->left->op, EOP_NOT_EQUAL);

  // One void arm beside an int is refused as a single error, although the refusal brings two
  // further messages with the types of the arms.
  ExprNode* voidArm = variable("v", sharedTypes.voidType);
  EXPECT_EQ(checkExprTree(operatorNode(EOP_CONDITIONAL, variable("v", sharedTypes.signedInt),
                            operatorNode(EOP_ARMS, voidArm, variable("v", sharedTypes.signedInt))),
                  CtxValue),
            1);
  // A pointer is accepted as a condition, and two void arms give a void result. The message list
  // below holds only the entries of the refused case before, so this one has to stay silent.
  ExprNode* pointerCondition = variable("v", pointerTo(sharedTypes.signedInt));
  ExprNode* both = operatorNode(EOP_CONDITIONAL, pointerCondition,
                             operatorNode(EOP_ARMS, variable("v", sharedTypes.voidType), variable("v", sharedTypes.voidType)));
  ASSERT_EQ(checkExprTree(both, CtxValue), 0);
  EXPECT_EQ(both->value.type.code, TC_VOID);
  EXPECT_EQ(reportedMessages(), (Strings{"30 KJT0123", "00 KJT0140", "00 KJT0140"}));
}

TEST_F(UnaryAndLogicalTest, ARefusedConditionStillHasItsArmsChecked) {
  ExprNode* root = operatorNode(EOP_CONDITIONAL, variable("s", structType()),
                                operatorNode(EOP_ARMS, variable("v", sharedTypes.voidType),
                                             variable("i", sharedTypes.signedInt)));
  // The count is the sum of one error for the structure used as a condition and one for the void
  // arm beside an int. The condition's messages come first.
  EXPECT_EQ(checkExprTree(root, CtxValue), 2);
  EXPECT_EQ(reportedMessages(),
            (Strings{"30 KJT0121", "00 KJT0140", "30 KJT0123", "00 KJT0140", "00 KJT0140"}));
}

TEST_F(UnaryAndLogicalTest, StructureArmsMustShareTheirTag) {
  TypeDesc s = structType();
  ExprNode* same = operatorNode(EOP_CONDITIONAL, variable("c", sharedTypes.signedInt),
                                operatorNode(EOP_ARMS, variable("s1", s), variable("s2", s)));
  ASSERT_EQ(checkExprTree(same, CtxValue), 0);
  EXPECT_EQ(same->value.type.code, TC_STRUCT);
  // The result must lead to the members through the tag of the arms while not being an lvalue
  // itself.
  EXPECT_EQ(same->designation.baseDecl, s.tag) << "reached through the chosen one's address";
  EXPECT_TRUE(same->designation.lvalueFlags & designationValid);
  EXPECT_FALSE(same->value.type.flags & TF_LVALUE);

  // The copy differs from s only in the tag it points to, which shows that the identity of the tag
  // decides, not the shape of the type.
  TypeDesc other = s;
  DeclRecord otherTag{};
  other.tag = &otherTag;
  ExprNode* differ = operatorNode(EOP_CONDITIONAL, variable("c", sharedTypes.signedInt),
                                  operatorNode(EOP_ARMS, variable("s1", s), variable("t", other)));
  EXPECT_EQ(checkExprTree(differ, CtxValue), 1);
  // Unlike the void and pointer refusals, this one is not followed by the types of the arms.
  EXPECT_EQ(reportedMessages(), Strings{"30 KJT0125"});
}

TEST_F(UnaryAndLogicalTest, PointerArmsTakeACommonPointerType) {
  TypeDesc intPointer = pointerTo(sharedTypes.signedInt);
  TypeDesc charPointer = pointerTo(sharedTypes.signedChar);
  TypeDesc voidPointer = pointerTo(sharedTypes.voidType);
  struct Case {
    const char* what;
    const TypeDesc& trueArm;
    // A pointer is used here, where the true arm is a reference, so that null can select the
    // integer constant 0, built afresh for each case.
    const TypeDesc* falseArm;  // null: the constant 0
    int errors;
    int16_t pointee;           // of the result
    Strings messages;
  };
  // The pointee of the result is that of the pointer arm beside 0, the shared one for equal types,
  // and void as soon as one arm is a void pointer. int * beside char * is refused with both types
  // shown, beside 1.0 without them.
  const Case cases[] = {
      {"c ? p : 0", intPointer, nullptr, 0, TC_INTEGER, {}},
      {"c ? p : q", intPointer, &intPointer, 0, TC_INTEGER, {}},
      {"c ? p : v", intPointer, &voidPointer, 0, TC_VOID, {}},
      {"c ? p : s", intPointer, &charPointer, 1, 0, {"30 KJT0127", "00 KJT0140", "00 KJT0140"}},
      {"c ? p : 1.0", intPointer, &sharedTypes.doubleType, 1, 0, {"30 KJT0126"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case compares the complete message list, so entries of the case before must be gone.
    clearMessages();
    ExprNode* f = c.falseArm ? variable("v", *c.falseArm) : intConstant(0);
    ExprNode* root =
        operatorNode(EOP_CONDITIONAL, variable("v", sharedTypes.signedInt), operatorNode(EOP_ARMS, variable("v", c.trueArm), f));
    EXPECT_EQ(checkExprTree(root, CtxValue), c.errors);
    EXPECT_EQ(reportedMessages(), c.messages);
    if (!c.errors) {
      EXPECT_EQ(root->value.type.code, TC_POINTER);
      ASSERT_NE(root->value.type.base, nullptr);
      EXPECT_EQ(root->value.type.base->code, c.pointee);
      // root->right is the arms node and its right child the false arm. For the constant 0 this
      // must now be the cast to the pointer type, no longer the int.
      EXPECT_EQ(root->right->right->value.type.code, TC_POINTER) << "the false arm converted";
    }
    rewindExprPool();
  }
}

TEST_F(UnaryAndLogicalTest, CommaIsNoConstantExpressionOutsideSizeof) {
  enableCheck(OPT_Kb);
  ExprNode* bound = operatorNode(EOP_COMMA, variable("v", sharedTypes.signedInt), intConstant(1));
  // Two messages but one error: the comma in a constant expression counts, the remark on the left
  // operand without effect does not.
  EXPECT_EQ(checkExprTree(bound, CtxConstant), 1);
  EXPECT_EQ(reportedMessages(), (Strings{"30 KJT0356", "10 KJT0812"}));

  clearMessages();
  // The same context accepts the comma inside sizeof. The left operand is marked with a side
  // effect, so KJT0812 is silent too and the list stays empty. The result 4 is the size of the int
  // on the right.
  ExprNode* size = operatorNode(EOP_SIZEOF, operatorNode(EOP_COMMA, call(), intConstant(1)));
  EXPECT_EQ(checkExprTree(size, CtxConstant), 0);
  EXPECT_EQ(reportedMessages(), Strings{});
  EXPECT_EQ(size->op, EOP_CONSTANT);
  EXPECT_EQ(size->value.value.integer, 4);
  // The depth must be back at 0, or the next constant expression would be treated as lying inside
  // sizeof.
  EXPECT_EQ(expressionState.sizeofDepth, 0);
}

TEST_F(UnaryAndLogicalTest, SizeofSizesAndRefusals) {
  // A bit-field is made from a copy of the int type, so the shared description stays untouched for
  // the other cases.
  TypeDesc bitField = sharedTypes.signedInt;
  bitField.sizeKind = SK_BITFIELD;
  bitField.size = 3;
  struct Case {
    const char* what;
    TypeDesc type;
    int errors;
    int32_t size;
    Strings messages;
  };
  // The array shows that its operand does not decay: 10 ints of 4 bytes give 40, while a pointer
  // gives 4. Refused types return one error and one message, without a line for the type.
  const Case cases[] = {
      {"int a[10]", arrayOf(sharedTypes.signedInt, 10), 0, 40, {}},
      {"char", sharedTypes.signedChar, 0, 1, {}},
      {"double", sharedTypes.doubleType, 0, 8, {}},
      {"int *", pointerTo(sharedTypes.signedInt), 0, 4, {}},
      {"int a[]", arrayOf(sharedTypes.signedInt, 0), 1, 0, {"30 KJT0136"}},
      {"a bit-field", bitField, 1, 0, {"30 KJT0106"}},
      {"void", sharedTypes.voidType, 1, 0, {"30 KJT0106"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearMessages();
    ExprNode* root = operatorNode(EOP_SIZEOF, variable("v", c.type));
    EXPECT_EQ(checkExprTree(root, CtxConstant), c.errors);
    EXPECT_EQ(reportedMessages(), c.messages);
    if (!c.errors) {
      EXPECT_EQ(root->op, EOP_CONSTANT);
      EXPECT_EQ(root->value.value.integer, c.size);
      // These sizes are all far below 2147483648, so the constant has to be signed.
      EXPECT_EQ(root->value.type.wcodeType, WDT_SIGNED);
    }
    rewindExprPool();
  }
}

}  // namespace
