// The code of && ||, ?: and the comma operator, and of an object at a constant offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/declarations.h"
#include "model/function_definitions.h"
#include "wcode_format.h"
#include "wcodegen/expression_test_support.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"

namespace {

// The records of a list as "NAME" or, for jumps and labels, "NAME label"; the list
// is freed.
std::string recordsText(WcodeListNode* list) {
  // The loop ends at a null next and also at a link back to the first node, so a list closed into
  // a ring is printed once. A null list gives the empty string.
  std::string text;
  for (WcodeListNode* n = list; n; n = n->next == list ? nullptr : n->next) {
    if (!text.empty()) text += ' ';
    // Byte 2 of a record is its operator code and indexes the operator table. Apart from jump and
    // label numbers the text carries no operands, so two loads of different variables both read
    // "LOD".
    uint8_t op = n->record[2];
    text += wcodeOperators[op].name;
    if (op == OP_FJP || op == OP_TJP || op == OP_UJP || op == OP_LAB) {
      int32_t label = 0;
      // The label number is the four bytes at offset 4, copied out because the record is a plain
      // byte buffer.
      std::memcpy(&label, n->record + 4, sizeof label);
      text += ' ' + std::to_string(label);
    }
  }
  // The text is complete before the list goes. A caller that still holds the list in a node must
  // drop that pointer afterwards.
  freeWcodeList(list);
  return text;
}

// Both passes over a tree and its records; in a condition the result form follows as
// "-> T n" or "-> F n".
std::string renderedCode(ExprNode* root, uint8_t context) {
  ParseEntry entry;
  entry.expr = root;
  if (checkAndGenerateExpr(&entry, context) > 0) return "error";
  // The records are taken from entry.expr and not from root, so a root exchanged during the passes
  // is followed.
  std::string text = recordsText(collectTreeCode(entry.expr));
  // Label 0 stands for no label and adds nothing to the text; real labels start at 1 because the
  // tests set the counter there.
  if (entry.value.trueLabel) text += " -> T " + std::to_string(entry.value.trueLabel);
  if (entry.value.falseLabel) text += " -> F " + std::to_string(entry.value.falseLabel);
  return text;
}

// The records of a checked tree walked in the context.
std::string walkedNames(ExprNode* root, uint8_t context) {
  // Only the walk runs here. The tree must already be checked, or be built by hand in its checked
  // form.
  walkOperand(root, context);
  return recordsText(collectTreeCode(root));
}

class LogicalCodeTest : public OperatorTest {
 protected:
  void SetUp() override {
    OperatorTest::SetUp();
    // Label numbers are part of the expected texts, so the counter restarts for each test, and
    // again for each table row that makes labels.
    labelCounter = 1;
  }
  static ExprNode* truth() { return operatorNode(EOP_LOGICAL_NOT, variable("v", sharedTypes.signedInt)); }
  static ExprNode* value() { return variable("v", sharedTypes.signedInt); }
  // The node is an ordinary variable with the side effect flag set by hand. That is enough to keep
  // a comma's left operand from being dropped, without bringing in the code of a call or an
  // assignment.
  static ExprNode* effect() {
    ExprNode* v = variable("e", sharedTypes.signedInt);
    v->value.flags |= EF_SIDE_EFFECT;
    return v;
  }
  // An operand of each condition form: a truth value, a true form, a false form.
  static ExprNode* ofForm(char form) {
    // Each letter other than V and T gives the && form, so a mistyped letter in a table does not
    // fail by itself.
    if (form == 'V') return truth();
    return operatorNode(form == 'T' ? EOP_LOGICAL_OR : EOP_LOGICAL_AND, truth(), truth());
  }
};

TEST_F(LogicalCodeTest, LogicalOperatorsJoinTheFormsOfTheirOperands) {
  // V: LOD NOT; the true form x || y and the false form x && y of two such values.
  struct Case {
    uint8_t op;
    const char* forms;
    const char* code;
  };
  // "-> F 1" means that a false result has jumped to label 1, still to be placed, and a true one
  // falls through; "-> T 1" is the reverse. In && with "TV" the left operand jumps to 1 when true.
  // Its fall-through is false and leaves by UJP 2, and LAB 1 starts the right operand, which also
  // leaves by 2 when false. In "FF" both operands bring a false label, so LAB 1 UJP 2 passes the
  // left one on to the right one, and UJP 3 steps over that.
  const Case cases[] = {
      {EOP_LOGICAL_AND, "VV", "LOD NOT FJP 1 LOD NOT FJP 1 -> F 1"},
      {EOP_LOGICAL_AND, "VT", "LOD NOT FJP 2 LOD NOT TJP 1 LOD NOT TJP 1 LAB 2 -> T 1"},
      {EOP_LOGICAL_AND, "VF", "LOD NOT FJP 1 LOD NOT FJP 1 LOD NOT FJP 1 -> F 1"},
      {EOP_LOGICAL_AND, "TV", "LOD NOT TJP 1 LOD NOT TJP 1 UJP 2 LAB 1 LOD NOT FJP 2 -> F 2"},
      {EOP_LOGICAL_AND, "TT",
       "LOD NOT TJP 1 LOD NOT TJP 1 UJP 3 LAB 1 LOD NOT TJP 2 LOD NOT TJP 2 LAB 3 -> T 2"},
      {EOP_LOGICAL_AND, "TF", "LOD NOT TJP 1 LOD NOT TJP 1 UJP 2 LAB 1 LOD NOT FJP 2 LOD NOT FJP 2 -> F 2"},
      {EOP_LOGICAL_AND, "FV", "LOD NOT FJP 1 LOD NOT FJP 1 LOD NOT FJP 1 -> F 1"},
      {EOP_LOGICAL_AND, "FT", "LOD NOT FJP 1 LOD NOT FJP 1 LOD NOT TJP 2 LOD NOT TJP 2 UJP 1 LAB 2 -> F 1"},
      {EOP_LOGICAL_AND, "FF",
       "LOD NOT FJP 1 LOD NOT FJP 1 UJP 3 LAB 1 UJP 2 LAB 3 LOD NOT FJP 2 LOD NOT FJP 2 -> F 2"},
      {EOP_LOGICAL_OR, "VV", "LOD NOT TJP 1 LOD NOT TJP 1 -> T 1"},
      {EOP_LOGICAL_OR, "VT", "LOD NOT TJP 1 LOD NOT TJP 1 LOD NOT TJP 1 -> T 1"},
      {EOP_LOGICAL_OR, "VF", "LOD NOT TJP 2 LOD NOT FJP 1 LOD NOT FJP 1 LAB 2 -> F 1"},
      {EOP_LOGICAL_OR, "TV", "LOD NOT TJP 1 LOD NOT TJP 1 LOD NOT TJP 1 -> T 1"},
      {EOP_LOGICAL_OR, "FV", "LOD NOT FJP 1 LOD NOT FJP 1 UJP 2 LAB 1 LOD NOT TJP 2 -> T 2"},
      {EOP_LOGICAL_OR, "TT",
       "LOD NOT TJP 1 LOD NOT TJP 1 UJP 3 LAB 1 UJP 2 LAB 3 LOD NOT TJP 2 LOD NOT TJP 2 -> T 2"},
      {EOP_LOGICAL_OR, "TF", "LOD NOT TJP 1 LOD NOT TJP 1 LOD NOT FJP 2 LOD NOT FJP 2 UJP 1 LAB 2 -> T 1"},
      {EOP_LOGICAL_OR, "FT", "LOD NOT FJP 1 LOD NOT FJP 1 UJP 2 LAB 1 LOD NOT TJP 2 LOD NOT TJP 2 -> T 2"},
      {EOP_LOGICAL_OR, "FF",
       "LOD NOT FJP 1 LOD NOT FJP 1 UJP 3 LAB 1 LOD NOT FJP 2 LOD NOT FJP 2 LAB 3 -> F 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op == EOP_LOGICAL_AND ? "&& " : "|| ") + c.forms);
    labelCounter = 1;
    EXPECT_EQ(renderedCode(operatorNode(c.op, ofForm(c.forms[0]), ofForm(c.forms[1])), CtxCondition), c.code);
    rewindExprPool();
  }
}

TEST_F(LogicalCodeTest, LogicalValuesByContext) {
  struct Case {
    uint8_t op;
    uint8_t context;
    const char* code;
  };
  // With the result discarded, the open label is placed right behind the operands and both
  // outcomes meet there. As a value, the fall-through path stores its constant and jumps to 2, the
  // other path stores at label 1, and both continue at LAB 2.
  const Case cases[] = {
      {EOP_LOGICAL_AND, CtxDiscard, "LOD NOT FJP 1 LOD NOT FJP 1 LAB 1"},
      {EOP_LOGICAL_OR, CtxDiscard, "LOD NOT TJP 1 LOD NOT TJP 1 LAB 1"},
      // 0 or 1 stored on the two paths, then loaded once and killed.
      {EOP_LOGICAL_AND, CtxValue,
       "LOD NOT FJP 1 LOD NOT FJP 1 LDC STR UJP 2 LAB 1 LDC STR LAB 2 LOD KILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    labelCounter = 1;
    EXPECT_EQ(renderedCode(operatorNode(c.op, truth(), truth()), c.context), c.code);
    rewindExprPool();
  }
  // The operands' records are taken once, behind the side code of the value.
  labelCounter = 1;
  // Behind LAB 2 the first LOD is v, the next LOD and KILL read and end the temporary, and ADD
  // joins them. The jumps therefore come before v is loaded, although v is the left operand.
  ExprNode* sum = operatorNode(EOP_ADD, value(), operatorNode(EOP_LOGICAL_OR, truth(), truth()));
  EXPECT_EQ(renderedCode(sum, CtxValue),
            "LOD NOT TJP 1 LOD NOT TJP 1 LDC STR UJP 2 LAB 1 LDC STR LAB 2 LOD LOD KILL ADD");
}

TEST_F(LogicalCodeTest, ConditionalOperatorJumpsAroundItsArms) {
  struct Case {
    char condition;
    uint8_t context;
    const char* code;
  };
  // A true form needs one label more than the others: its jump leads to the first arm at LAB 1, so
  // its false fall-through needs UJP 2 to reach the second arm, and the end becomes label 3. With
  // V and F the fall-through is already the first arm. Discarding the result removes only the
  // final LOD KILL; the arms still store.
  const Case cases[] = {
      {'V', CtxValue, "LOD NOT FJP 1 LOD STR UJP 2 LAB 1 LOD STR LAB 2 LOD KILL"},
      {'V', CtxDiscard, "LOD NOT FJP 1 LOD STR UJP 2 LAB 1 LOD STR LAB 2"},
      {'T', CtxValue, "LOD NOT TJP 1 LOD NOT TJP 1 UJP 2 LAB 1 LOD STR UJP 3 LAB 2 LOD STR LAB 3 LOD KILL"},
      {'F', CtxValue, "LOD NOT FJP 1 LOD NOT FJP 1 LOD STR UJP 2 LAB 1 LOD STR LAB 2 LOD KILL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    labelCounter = 1;
    ExprNode* root = operatorNode(EOP_CONDITIONAL, ofForm(c.condition), operatorNode(EOP_ARMS, value(), value()));
    EXPECT_EQ(renderedCode(root, c.context), c.code);
    rewindExprPool();
  }
  labelCounter = 1;
  // Arms cast to void leave no records of their own, so only the jumps and labels remain.
  ExprNode* voidArms = operatorNode(EOP_CONDITIONAL, truth(),
                                    operatorNode(EOP_ARMS, operatorNode(EOP_CAST, typeNameLeaf(sharedTypes.voidType), value()),
                                                 operatorNode(EOP_CAST, typeNameLeaf(sharedTypes.voidType), value())));
  EXPECT_EQ(renderedCode(voidArms, CtxDiscard), "LOD NOT FJP 1 UJP 2 LAB 1 LAB 2") << "no temporary";
}

TEST_F(LogicalCodeTest, StructureArmsPassTheChosenAddress) {
  initWalkTable();
  TypeDesc s = structType();
  ExprNode* first = variable("s1", s);
  ExprNode* root = operatorNode(EOP_CONDITIONAL, truth(), operatorNode(EOP_ARMS, first, variable("s2", s)));
  // The declaration is fetched before the passes, so the last check does not depend on what the
  // node holds after them.
  DeclRecord* s1 = first->value.decl;
  EXPECT_EQ(renderedCode(root, CtxAddress), "LOD NOT FJP 1 LDA STR UJP 2 LAB 1 LDA STR LAB 2 LOD KILL");
  EXPECT_TRUE(s1->flags2 & DF2_ADDRESS_TAKEN);
}

TEST_F(LogicalCodeTest, CommaByContext) {
  struct Case {
    const char* what;
    // The left operand is given as a function and not as a node, so that each row builds its tree
    // inside the loop, after the rewind of the row before.
    ExprNode* (*left)();
    uint8_t context;
    const char* code;
  };
  // The flagged left operand adds no record of its own: "LOD NOT" is the code of the right operand
  // alone. What it changes is the value case, where the right operand's LOD is followed by a store
  // and a reload.
  const Case cases[] = {
      {"a left operand without effect is left out", value, CtxValue, "LOD"},
      {"the value passes through a temporary", effect, CtxValue, "LOD STR LOD KILL"},
      {"a condition", effect, CtxCondition, "LOD NOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExprNode* right = c.context == CtxCondition ? truth() : value();
    EXPECT_EQ(renderedCode(operatorNode(EOP_COMMA, c.left(), right), c.context), c.code);
    rewindExprPool();
  }
  // For a consumer that takes the object itself all the code runs first.
  ExprNode* designated = operatorNode(EOP_COMMA, effect(), value());
  ASSERT_EQ(checkExprTree(designated, CtxDesignated), 0);
  // The walk relies on the check just before it. Afterwards the node's own code is null and its
  // records hang on sideCode.
  walkOperand(designated, CtxDesignated);
  EXPECT_EQ(designated->code, nullptr);
  EXPECT_EQ(recordsText(designated->sideCode), "LOD");
  // recordsText has freed this list, so the node must not keep pointing to it.
  designated->sideCode = nullptr;
  // The right operand's jumps are the comma's in a condition.
  labelCounter = 1;
  // The && on the right takes label 1 for its false exit, and the comma must hand on that same
  // label, with its kind, instead of making one.
  ExprNode* jumps = operatorNode(EOP_COMMA, effect(), ofForm('F'));
  walkOperand(jumps, CtxCondition);
  EXPECT_EQ(jumps->falseLabel, 1);
  EXPECT_EQ(jumps->falseKind, LABEL_STATEMENT);
}

TEST_F(LogicalCodeTest, CommaTemporariesHoldWhatTheRightOperandLeft) {
  initWalkTable();
  TypeDesc s = structType();
  struct Case {
    const char* what;
    const TypeDesc& type;
    uint8_t context;
    const char* code;
    int32_t temporarySize;
  };
  const Case cases[] = {
      {"the address of a structure", s, CtxAddress, "LDA STR LOD KILL", 4},
      {"the value of a double operand", sharedTypes.doubleType, CtxOperand, "LOD STR LOD KILL", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExprNode* root = operatorNode(EOP_COMMA, effect(), variable("r", c.type));
    ASSERT_EQ(checkExprTree(root, c.context), 0);
    // The offset is zeroed between check and walk, so its value afterwards is the space the walk
    // took for the temporary: 4 for an address, whatever the structure's size, and 8 for a double.
    symbolNumbering.automaticOffset = 0;
    EXPECT_EQ(walkedNames(root, c.context), c.code);
    EXPECT_EQ(symbolNumbering.automaticOffset, c.temporarySize);
    rewindExprPool();
  }
}

TEST_F(LogicalCodeTest, ObjectAtAnOffsetFromADeclaration) {
  struct Case {
    uint8_t context;
    int32_t offset;
    bool array;
    const char* code;
  };
  // INC appears only for a nonzero offset, and IND only where the object's value is loaded. An
  // array's value is its address, so "LDA INC" is complete for it, and a discarded object leaves
  // no code.
  const Case cases[] = {
      {CtxValue, 8, false, "LDA INC IND"},   {CtxCondition, 0, false, "LDA IND"},
      {CtxValue, 4, true, "LDA INC"},        {CtxAddress, 4, false, "LDA INC"},
      {CtxMemberBase, 0, false, "LDA"},      {CtxDiscard, 4, false, ""},
  };
  for (const Case& c : cases) {
    // Context and offset share one number; the offsets in the table are below 100, so the two stay
    // distinguishable.
    SCOPED_TRACE(int(c.context) * 100 + c.offset);
    ExprNode* node = variable("v", c.array ? arrayOf(sharedTypes.signedInt, 4) : sharedTypes.signedInt);
    // The checked form is made by hand: the variable's declaration stays in the node, the operator
    // changes, and the offset goes into the value word.
    node->op = EOP_DECLARATION_OFFSET;
    node->value.value.integer = c.offset;
    EXPECT_EQ(walkedNames(node, c.context), c.code);
    rewindExprPool();
  }
}

}  // namespace
