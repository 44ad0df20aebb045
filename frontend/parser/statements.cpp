/*
 * Checks C statements as the parser completes them and builds their Wcode as record lists on the
 * parse stack. The entry at parseValue holds a production's first symbol and takes its result, and
 * rightSide(n) is the symbol n places behind it. Head actions for if, loops and switch generate
 * the condition and leave labels, flags and tail code in their entry; the matching end actions
 * place those labels and write or release the code. Break and continue find their head by walking
 * down the stack. Loop depth and open switches are kept in statementState, so heads and ends must
 * stay paired even after errors.
 */
#include "parser/statements.h"

#include <string>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/listing_position.h"
#include "base/options.h"
#include "grammar_productions.h"
#include "model/declarations.h"
#include "model/function_definitions.h"
#include "parser/declarator_support.h"
#include "parser/parser_engine.h"
#include "parser/scopes.h"
#include "wcodegen/constant_folding.h"
#include "wcodegen/conversions.h"
#include "wcodegen/expression_walk.h"
#include "wcodegen/line_records.h"
#include "wcodegen/operator_support.h"
#include "wcodegen/symbols.h"
#include "wcodegen/wcode_lists.h"
#include "wcodegen/wcode_records.h"
#include "wcode_format.h"

StatementState statementState;

namespace {

// ---- small steps ----

int32_t newLabel() { return labelCounter++; }

void append(WcodeListNode*& list, WcodeListNode* records) { list = joinWcodeLists(list, records); }
void appendLabel(WcodeListNode*& list, int32_t label, uint8_t kind) {
  append(list, makeLabelRecord(label, kind));
}
void appendJump(WcodeListNode*& list, uint8_t op, int32_t label, uint8_t kind) {
  append(list, makeJumpRecord(op, label, kind));
}
// A list field never keeps a list it gave back.
void releaseCode(WcodeListNode*& list) {
  freeWcodeList(list);
  list = nullptr;
}
// Both lists go together: a loop head keeps its bottom part in tailCode until its end action, and
// releasing the code alone would leave that part behind.
void releaseStatementCode(ParseValue& v) {
  releaseCode(v.code);
  releaseCode(v.tailCode);
}
// Writing gives the list away just as releasing does, so the field is nulled to keep the same
// records from being written or freed again.
void writeCode(WcodeListNode*& list) {
  writeWcodeList(CODE_STREAM, list);
  list = nullptr;
}

bool isErroneous(const ParseEntry& e) { return isErrorType(e.value.type); }
bool isEmptyStatement(const ParseEntry& e) { return (e.value.statementFlags & emptyStatementFlag) != 0; }

// A fresh statement value in the entry; its position stays.
void startStatement(ParseEntry& e) {
  // The reset also wipes the name, type and labels of the symbol that held the entry before, so
  // anything still needed must be copied out first.
  e.value = ParseValue{};
  e.expr = nullptr;
}

// A statement that writes nothing still takes its statement number.
void skipStatementNumber() {
  if (optionRecord.on(OPT_Ls)) listingHooks.newStatement();
  ++lineRecords.statementCounter;
}

void setPendingKind(uint8_t kind) { statementLineKind = kind; }

// A finding reported through here leaves the entry's type alone, so the statement is not marked
// erroneous and its code is still generated.
void reportOptional(OptionSwitch check, const msg::MessageId& id, const ParseEntry& at,
                    const char* insert = "") {
  if (checkEnabled(check)) reportAt(id, at, insert);
}

// ---- conditions ----

enum class ConditionUse { If, Loop, For };

// C_IF tells the two failures apart: after CONDITION_FAILED the statement still takes its number,
// after CONDITION_REFUSED it does not. The loop heads treat both alike.
enum ConditionOutcome {
  CONDITION_SOUND,
  CONDITION_FAILED,   // the expression has errors (type code 9)
  CONDITION_REFUSED,  // a name without a usable declaration, or a type that cannot be tested
};

bool isScalarCode(int16_t code) {
  return code == TC_POINTER || code == TC_FLOATING || code == TC_INTEGER || code == TC_ENUM;
}

// A name without a usable declaration: its declaration is reported once.
void refuseUndeclared(ParseEntry& e, const ExprNode* root) {
  DeclRecord* d = e.value.decl;
  if (d && !isErrorType(d->type)) {
    reportAt(msg::KJT0041, e, root->value.spelling ? root->value.spelling : "");
    d->type.code = TC_ERROR;
  }
}

ConditionOutcome refuseType(ParseEntry& e, ConditionUse use) {
  int16_t code = e.value.type.code;
  if (use == ConditionUse::If && code != TC_VOID && code != TC_STRUCT && code != TC_UNION)
    reportAt(msg::KJT0001, e, "C_IF");
  reportAt(msg::KJT0121, e);
  reportAt(msg::KJT0140, e, "", &e.value.type);
  return CONDITION_REFUSED;
}

// The type of a checked condition: whether it can be tested.
ConditionOutcome conditionTypeOutcome(ParseEntry& e, const ExprNode* root, ConditionUse use) {
  // The error code is tested first so that an expression already diagnosed gets no second message.
  // A for condition skips the branch for undeclared names and is judged by the scalar test alone.
  int16_t code = e.value.type.code;
  if (code == TC_ERROR) return CONDITION_FAILED;
  if (code < firstRealTypeCode && use != ConditionUse::For) {
    refuseUndeclared(e, root);
    return CONDITION_REFUSED;
  }
  if (!isScalarCode(code)) return refuseType(e, use);
  return CONDITION_SOUND;
}

bool isJumpingRoot(const ExprNode* root) {
  return (root->value.flags & EF_TRUTH_VALUE) || root->op == EOP_LOGICAL_AND ||
         root->op == EOP_LOGICAL_OR;
}

// Checks and generates the condition of the entry: its code, value state and labels
// are left in the entry. The caller rewinds the expression pool.
ConditionOutcome evaluateCondition(ParseEntry& e, ConditionUse use) {
  ExprNode* root = e.expr;
  e.value = ParseValue{};
  // A missing expression, or a tree that treeIsChecked turns down, comes back as sound with an
  // empty value and no code, and the caller lays out its labels as usual.
  if (!root || !treeIsChecked(root, CtxCondition)) {
    e.expr = nullptr;
    return CONDITION_SOUND;
  }
  int errors = checkExprTree(root, CtxDiscard);
  if (!errors && root->op == EOP_ASSIGN) reportOptional(OPT_Kb, msg::KJT0816, e);
  // This first copy gives the entry the type that decides the outcome. The result is copied again
  // after the walk, because the value state and the labels are settled there.
  exprResultToEntry(root, &e);
  if (errors) e.value.type.code = TC_ERROR;
  ConditionOutcome outcome = conditionTypeOutcome(e, root, use);
  if (outcome != CONDITION_SOUND) return outcome;
  if (!isJumpingRoot(root)) {
    // The test may become a new root above the old one, so the entry has to point to it before the
    // walk, which starts from the entry.
    errors = makeConditionTest(&root);
    e.expr = root;
    if (errors) {
      e.value.type.code = TC_ERROR;
      return CONDITION_FAILED;
    }
  }
  WcodeWalk(&e, CtxCondition);
  e.value.code = collectTreeCode(root);
  exprResultToEntry(root, &e);
  e.expr = nullptr;
  return CONDITION_SOUND;
}

// The jump to the target when the condition is false, completing its code.
struct TestTarget {
  int32_t label;
  uint8_t kind;
  bool copied;  // the condition's code is a copy: its kind-1 labels have new numbers
};

// Copying a list gives its statement labels new numbers, so a label placed behind the copy must be
// looked up under its new number. Labels of other kinds keep theirs.
int32_t labelInCode(int32_t label, uint8_t kind, bool copied) {
  return copied && kind == LABEL_STATEMENT ? renumberLabel(label) : label;
}

// Sends the false case to the target and lets the true case fall through. A plain value needs one
// OP_FJP. If the condition left a true label, its code falls through when false: jump to the
// target, then place the true label. If it left a false label, falling through means true: jump
// over, place the false label, jump to the target, place the over label.
void appendFalseTest(WcodeListNode*& code, const ParseValue& c, const TestTarget& to) {
  if (c.valueState != VS_JUMPS) {
    appendJump(code, OP_FJP, to.label, to.kind);
    return;
  }
  if (c.trueLabel) {
    appendJump(code, OP_UJP, to.label, to.kind);
    appendLabel(code, labelInCode(c.trueLabel, c.trueLabelKind, to.copied), c.trueLabelKind);
    return;
  }
  int32_t over = newLabel();
  appendJump(code, OP_UJP, over, LABEL_STATEMENT);
  appendLabel(code, labelInCode(c.falseLabel, c.falseLabelKind, to.copied), c.falseLabelKind);
  appendJump(code, OP_UJP, to.label, to.kind);
  appendLabel(code, over, LABEL_STATEMENT);
}

// ---- loops ----

void openLoopHead(ParseEntry& head) {
  // The flag lets break and continue find this entry on the parse stack, and the depth lets
  // continue skip the search when no loop is open. A loop head must come through here even after
  // an error, because its end action takes one level off unconditionally.
  head.value.statementFlags |= loopHeadFlag;
  ++statementState.loopDepth;
}

void closeLoopHead(ParseEntry& head) {
  head.recoveryBarrier = 0;
  head.value.statementFlags &= uint8_t(~loopHeadFlag);
  --statementState.loopDepth;
}

// The line record in front of the test that a rotated loop repeats at its bottom.
WcodeListNode* bottomTestLine(const WcodeListNode* code, int32_t fileNumber) {
  int32_t number = code ? lineRecords.statementCounter : 0;
  return makeInt4Record(OP_LOC, number, -1, -1, fileNumber);
}

bool rotatedLoops() { return optionRecord.u16(OB_OPT_LEVEL) != 0; }

// The labels of a loop being laid out.
struct LoopLabels {
  int32_t head;
  int32_t exit;  // the break label
};

// The test at the top (level 0): the condition's code C and its jump to the break label.
void appendTopTest(WcodeListNode*& code, ParseValue& c, const LoopLabels& l) {
  appendFalseTest(c.code, c, {l.exit, LABEL_LOOP_EXIT, false});
  append(code, c.code);
  c.code = nullptr;
}

// A rotated loop: the copy of C tests to the skip label in front of the head, C itself
// tests to the break label at the bottom behind the line record. Returns the top part;
// the bottom part goes into bottom. bottomFirst: the bottom test draws its labels first.
WcodeListNode* rotatedTests(ParseValue& c, const LoopLabels& l, WcodeListNode*& bottom,
                            WcodeListNode* bottomLead, int32_t fileNumber, bool bottomFirst) {
  int32_t skip = newLabel();
  // The copy is taken while the list still holds the bare condition; each of the two lists then
  // gets its own jump, to a different label.
  WcodeListNode* top = copyWcodeList(c.code);
  WcodeListNode* joined = joinWcodeLists(bottomLead, c.code);
  c.code = nullptr;
  WcodeListNode* lead = bottomTestLine(joined, fileNumber);
  // The order shows in the label numbers: a condition that left just a false label draws a fresh
  // number in appendFalseTest, and both parts draw from the same counter. A while numbers the
  // bottom part first, a for the top part.
  if (bottomFirst) appendFalseTest(joined, c, {l.exit, LABEL_LOOP_EXIT, false});
  appendFalseTest(top, c, {skip, LABEL_STATEMENT, true});
  if (!bottomFirst) appendFalseTest(joined, c, {l.exit, LABEL_LOOP_EXIT, false});
  // With head 10, exit 11, skip 12 and a plain condition, the finished loop reads: copy of C,
  // OP_FJP 12, label 10, body, line record, C, OP_FJP 11, OP_UJP 10, label 11, label 12.
  appendLabel(top, l.head, LABEL_LOOP_HEAD);
  bottom = joinWcodeLists(lead, joined);
  appendJump(bottom, OP_UJP, l.head, LABEL_LOOP_HEAD);
  appendLabel(bottom, l.exit, LABEL_LOOP_EXIT);
  appendLabel(bottom, skip, LABEL_STATEMENT);
  return top;
}

void finishLoopHead(ParseEntry& head) {
  // In a loop head -1 means that no continue has asked for a label yet. This differs from a
  // condition's value, where zero is the mark for a label that is not there.
  head.value.trueLabel = -1;
  endStatement(&head);
  setPendingKind(KIND_AFTER_LOOP_HEAD);
}

// The part of a for head that init and step leave: their code with the labels they
// jump to placed behind it.
ConditionOutcome generateForPart(ParseEntry& part) {
  if (!part.expr) return CONDITION_SOUND;
  // A failed part still goes through the collecting below, so that its code hangs on the entry and
  // forHead can release it together with the other parts.
  bool failed = checkAndGenerateExpr(&part, CtxDiscard) > 0 || isErroneous(part);
  ParseValue& v = part.value;
  if (!failed && part.expr->op != EOP_EMPTY && !v.sideEffect && v.type.code != TC_VOID)
    reportOptional(OPT_Kb, msg::KJT0812, part);
  if (v.valueState == VS_CONSTANT) v.valueState = VS_VALUE;
  v.code = collectTreeCode(part.expr);
  part.expr = nullptr;
  // The part's value is thrown away, so the true and the false path both continue at the same
  // place, right behind its code.
  if (v.trueLabel) appendLabel(v.code, v.trueLabel, v.trueLabelKind);
  if (v.falseLabel) appendLabel(v.code, v.falseLabel, v.falseLabelKind);
  return failed ? CONDITION_FAILED : CONDITION_SOUND;
}

// ---- break and continue ----

// The nearest open head below the entry that carries one of the flags.
ParseEntry* enclosingHead(const ParseEntry& from, uint8_t flags) {
  // The search starts one entry below the statement's own and goes down to the base of the stack,
  // so the first hit is the innermost head.
  for (ParseEntry* e = const_cast<ParseEntry*>(&from) - 1; e >= parser.parseStackBase; --e)
    if (e->value.statementFlags & flags) return e;
  return nullptr;
}

void startJump(ParseEntry& s, int32_t labelMark) {
  startStatement(s);
  // endsWith tells appendStatement how control leaves a statement: 2 after break, continue or
  // goto, 1 after return, 0 when it can run on into the next one.
  s.value.endsWith = 2;
  s.value.labelMark = labelMark;
}

// ---- labels ----

DeclRecord* labelNamed(const ParseEntry& name) {
  SourcePosition at = sourcePositionOf(name.position);
  return declareName(name.value.nameCell, name.value.spelling, NS_LABEL, DK_FUNCTION, nullptr, &at);
}

// A name first met as a label.
bool isNewLabel(const DeclRecord* d) { return d->type.code == TC_NONE; }

// Serves a goto that comes before its label as well as the definition itself, so the scope level
// stored here is that of whichever came first. defineKnownLabel later replaces it with the
// definition's own.
void makeLabel(DeclRecord* d) {
  d->type.code = TC_LABEL;
  d->storageKind = STORAGE_LABEL;
  d->labelNumber = newLabel();
  d->labelScopeLevel = blockDepth;
  d->enclosingFunction = currentFunctionDecl;
  assignSymbolNumber(d);
}

void markLabelDefined(DeclRecord* d) { d->flags |= DF_USED | DF_DEFINED | DF_LABEL_DEFINED; }
void markLabelReferenced(DeclRecord* d) { d->flags |= DF_USED | DF_REFERENCED; }

// A label's definition, after any diagnosis: false when the definition is refused.
bool defineKnownLabel(DeclRecord* d, const ParseEntry& name) {
  if (d->flags & DF_LABEL_DEFINED) {
    reportAt(msg::KJT0284, name, d->name ? d->name : "");
    return false;
  }
  markLabelDefined(d);
  // The stored level is still that of the earlier goto: a goto at depth 2 with its label at depth
  // 4 gives 2 < 4, a jump into a block. The test must come before the next line, which overwrites
  // the level so that later gotos compare with the label's own depth.
  if (d->labelScopeLevel < blockDepth) reportOptional(OPT_Kg, msg::KJT0832, name);
  d->labelScopeLevel = blockDepth;
  d->enclosingFunction = currentFunctionDecl;
  if (!d->wcodeSymbol) assignSymbolNumber(d);
  return true;
}

// The line record a label carries with the extra debug lines; the marker tells a user
// label, a case and a default apart.
constexpr int32_t userLabelLineMarker = 9;
constexpr int32_t caseLineMarker = 15;
constexpr int32_t defaultLineMarker = 16;

void appendLabelLine(ParseEntry& s, int32_t marker) {
  if (!debugOptionsOn({OB_DEBUG_INFO, OB_DEBUG_EXTRA_LINES})) return;
  const TokenPosition& p = s.position;
  int32_t listed = optionRecord.on(OPT_L) ? p.listingLine : p.line;
  append(s.value.code, makeInt5Record(OP_LOC, 0, p.line, listed, p.fileNumber, marker));
}

// ---- return ----

const TypeDesc* returnTypeOfFunction() {
  return currentFunctionDecl ? currentFunctionDecl->type.base : nullptr;
}

bool isMigrationLevel() { return optionRecord.byte(OB_LANGUAGE_LEVEL) == 2; }

bool isVoidPointer(const TypeDesc& t) { return t.code == TC_POINTER && t.base && t.base->code == TC_VOID; }

bool pointerAccepts(TypeDesc& r, TypeDesc& x, const ExprNode* root) {
  // This has to come before the integral test: return 0 in a function returning char * is accepted
  // at any language level, whereas return 5 gets through at level 2 alone.
  if (isNullPointerConstant(root)) return true;
  if (isIntegralType(x)) return isMigrationLevel();
  if (x.code != TC_POINTER) return false;
  // A void pointer goes with an object pointer in either direction. When a function pointer stands
  // opposite it, the decision is left to the tests below.
  if ((isVoidPointer(r) && !isFunctionPointer(x)) || (isVoidPointer(x) && !isFunctionPointer(r))) return true;
  if (r.base && x.base && compatibleTypes(r.base, x.base, QM_ASSIGN, true)) return true;
  return isMigrationLevel() && !isFunctionPointer(r) && !isFunctionPointer(x);
}

bool returnAgrees(TypeDesc& r, TypeDesc& x, const ExprNode* root) {
  if (isStructOrUnion(r, TagsWithoutBody::excluded)) return r.code == x.code && r.tag == x.tag;
  if (r.code == TC_POINTER) return pointerAccepts(r, x, root);
  if (isArithmeticType(r)) return isArithmeticType(x) || (isMigrationLevel() && x.code == TC_POINTER);
  return false;
}

// The value converted to the return type as an assignment would convert it, loaded,
// and stored as the function's result. False when the value is refused.
// The sub-symbol of a whole structure or union of the type's layout, through which an
// object at an address is read.
int32_t wholeObjectSymbol(TypeDesc* type) {
  DeclRecord* tag = type->tag;
  int layout = layoutOf(*type);
  // The sub-symbols are made on demand and separately for each layout; the next line reads them
  // from the same slot, so this call must come first.
  if (!tag->pointerSubSymbols[layout]) ref_ildb(type);
  return symbolNumberInList(tag->pointerSubSymbols[layout], &tag->type, 0)->symbol;
}

// A result of the other layout (packed against natural) is assigned to a temporary of
// the return type's layout, which copies it member by member; the temporary is the value.
bool appendRepackedResult(ParseEntry& s, ParseEntry& x, ExprNode* root, const TypeDesc* r) {
  TypeDesc type = *r;
  dropTopLevelQualifiers(type);  // the temporary is assigned, even when a member is const
  DeclRecord* temporary = newTempDecl(type);
  ExprNode* target = newLeafNode(EOP_IDENTIFIER, &x);
  target->value.decl = temporary;
  target->value.nameCell = nullptr;
  target->value.spelling = temporary->name;
  ExprNode* assignment = newOperatorNode(EOP_ASSIGN, target, root, &x);
  assignment->position = root->position;
  // Cleared before the check so that a refusal leaves no tree on the entry. The assignment is hung
  // on it after it has passed, because the walk starts from the entry.
  x.expr = nullptr;
  if (checkIdentifierOperand(target) || semanticTable[EOP_ASSIGN](assignment, target, root)) return false;
  x.expr = assignment;
  WcodeWalk(&x, CtxValue);
  s.value.code = collectTreeCode(x.expr);
  x.expr = nullptr;
  return true;
}

// A structure or union result: the object itself when the expression (beyond its comma
// operators) names one, else the object at the address its walk computes.
bool appendStructureResult(ParseEntry& s, ParseEntry& x, ExprNode* root, TypeDesc* r) {
  if (layoutOf(x.value.type) != layoutOf(*r)) return appendRepackedResult(s, x, root, r);
  const ExprNode* named = root;
  while (named->op == EOP_COMMA && named->right) named = named->right;
  // For return (f(), s) the loop above follows the right operands to s: the walk generates the
  // call, and the record then names s itself. Any other result is read through the address the
  // walk leaves.
  bool identifier = named->op == EOP_IDENTIFIER && named->value.decl;
  WcodeWalk(&x, identifier ? CtxDesignated : CtxByType);
  s.value.code = collectTreeCode(x.expr);
  if (identifier) append(s.value.code, makeDeclRefRecord(OP_LOD, named->value.decl));
  else append(s.value.code, makeSymRefRecord(OP_IND, wholeObjectSymbol(r)));
  x.expr = nullptr;
  return true;
}

bool appendReturnValue(ParseEntry& s, ParseEntry& x, ExprNode* root) {
  TypeDesc* r = currentFunctionDecl->type.base;
  if (!r) return false;  // a body under a declarator that is no function: refused already
  if (r->code == TC_VOID) {
    reportAt(msg::KJT0177, x);
    return false;
  }
  if (!returnAgrees(*r, x.value.type, root)) {
    reportAt(msg::KJT0176, x, currentFunctionName());
    return false;
  }
  if (isStructOrUnion(*r, TagsWithoutBody::included)) return appendStructureResult(s, x, root, r);
  ExprNode* target = newLeafNode(EOP_TYPE_NAME, &x);
  target->value.type = *r;
  target->value.type.flags |= TF_LVALUE;
  // The store node is built for its semantic check, which brings the value to the return type.
  // Code is then generated from the node's right operand and not from the node, so the operand
  // must be fetched from the node again after the check.
  ExprNode* store = newOperatorNode(EOP_RETURN_STORE, target, root, &x);
  if (semanticTable[EOP_RETURN_STORE](store, target, root) == 0) {
    x.expr = store->right;
    WcodeWalk(&x, CtxValue);
    s.value.code = collectTreeCode(x.expr);
  }
  x.expr = nullptr;
  return true;
}

void appendReturnJump(ParseEntry& s) {
  emitLineRecord(LINE_JUMP, functionDefinition.exitLabel, JUMP_RETURN, s);
  appendJump(s.value.code, OP_UJP, functionDefinition.exitLabel, LABEL_STATEMENT);
}

void endReturn(ParseEntry& s) {
  s.value.endsWith = 1;
  s.value.labelMark = 0;
}

// ---- blocks ----

void takeStatementList(ParseValue& block, ParseValue& list) {
  // The end mark passes through the block, so a statement behind a block that ends in return is
  // judged like one behind the return itself.
  block.endsWith = list.endsWith;
  append(block.code, list.code);
  list.code = nullptr;
  block.tailCode = list.tailCode;
  list.tailCode = nullptr;
  block.valueState = list.valueState;
}

}  // namespace

// ---- blocks and statement lists ----

void openBlock(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  s.recoveryBarrier = 1;
  pushScope(SCOPE_BLOCK);
  if (statementLineKind == KIND_AFTER_LOOP_HEAD) setPendingKind(0);
  emitLineRecord(LINE_BLOCK_START, blockDepth, BLOCK_OPENING, s);
}

namespace {
BlockShape blockShape(int production) {
  if (production == P_BLOCK_DECLARATIONS_STATEMENTS) return BLOCK_DECLARATIONS_STATEMENTS;
  return production == P_BLOCK_EMPTY ? BLOCK_EMPTY : BLOCK_STATEMENTS;
}
}  // namespace

void closeBlock(int production) {
  ParseEntry& s = *parseValue;
  s.recoveryBarrier = 0;
  s.value.labelMark = 0;
  lineRecords.closedScope = popScope(SCOPE_BLOCK);
  // The scope is already closed, so one is added to record the depth used at the opening: a block
  // opened at depth 3 is back at 2 here and records 2 + 1.
  emitLineRecord(LINE_BLOCK_END, blockDepth + 1, blockShape(production), *parseTop);
  switch (production) {
    case P_BLOCK_DECLARATIONS_STATEMENTS:
      append(s.value.code, rightSide(1).value.code);
      rightSide(1).value.code = nullptr;
      takeStatementList(s.value, rightSide(2).value);
      break;
    case P_BLOCK_EMPTY:
      s.value.endsWith = 0;
      s.value.statementFlags |= emptyStatementFlag;
      break;
    default:
      takeStatementList(s.value, rightSide(1).value);
      break;
  }
}

void appendStatement(int) {
  ParseValue& list = parseValue->value;
  ParseEntry& statement = rightSide(1);
  ParseValue& next = statement.value;
  // After a jump, a statement with mark 0 cannot be reached: return; x = 1; draws KJT0825. Without
  // a jump, mark 1 means that a case is entered by falling out of the statement above it, which
  // draws KJT0826. User labels and gotos carry mark 2 and draw neither.
  bool endsJumping = list.endsWith == 1 || list.endsWith == 2;
  if (endsJumping && next.labelMark == 0) reportOptional(OPT_Kb, msg::KJT0825, statement);
  if (!endsJumping && next.labelMark == 1) reportOptional(OPT_Kb, msg::KJT0826, statement);
  list.endsWith = next.endsWith;
  list.labelMark = next.labelMark;
  list.valueState = next.valueState;
  append(list.code, next.code);
  next.code = nullptr;
}

// ---- simple statements ----

void expressionStatement(int) {
  ParseEntry& statement = *parseValue;
  checkAndGenerateExpr(&statement, CtxDiscard);
  ParseValue& v = statement.value;
  if (checkEnabled(OPT_Kb) && !v.sideEffect && !isErrorType(v.type) && v.type.code != TC_VOID)
    reportAt(msg::KJT0811, statement);
  // The code must be collected before the pool is rewound, because the tree lies in the pool. The
  // entry's pointer to the tree is cleared for the same reason.
  v.code = statement.expr ? collectTreeCode(statement.expr) : nullptr;
  rewindExprPool();
  statement.expr = nullptr;
  endStatement(&statement);
  if (v.type.code < firstRealTypeCode) reportAt(msg::KJT0041, statement, v.spelling ? v.spelling : "");
  v.endsWith = 0;
  v.labelMark = 0;
}

void emptyStatement(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  // The if and loop actions look at this flag to report an empty body. An empty block sets it too,
  // so { } and a lone semicolon are treated alike.
  s.value.statementFlags |= emptyStatementFlag;
  endStatement(&s);
}

void returnStatement(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  endReturn(s);
  const TypeDesc* r = returnTypeOfFunction();
  if (r && r->code != TC_VOID) reportOptional(OPT_Kb, msg::KJT0834, *parseTop);
  appendReturnJump(s);
  endStatement(&s);
}

void returnValueStatement(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& x = rightSide(1);
  startStatement(s);
  ExprNode* root = x.expr;
  if (root && !treeIsChecked(root, CtxValue)) root = nullptr;
  int errors = root ? checkExprTree(root, CtxDiscard) : 0;
  if (root) exprResultToEntry(root, &x);
  if (root && !errors && x.value.type.code >= firstRealTypeCode && !isErroneous(x)) {
    // When the value is refused, OP_RSTR is left out but the jump below is still written, so
    // control leaves the function either way.
    bool stored = currentFunctionDecl && appendReturnValue(s, x, root);
    if (stored) append(s.value.code, makeBareRecord(OP_RSTR));
    s.value.valueState = VS_DISCARDED;
    appendReturnJump(s);
    endStatement(&s);
  } else if (root) {
    // An undeclared name is reported here unless the check has already counted errors. In both
    // cases the two entries turn erroneous, and the statement takes its number although it writes
    // nothing.
    if (!errors && x.value.type.code < firstRealTypeCode)
      reportAt(msg::KJT0041, x, root->value.spelling ? root->value.spelling : "");
    x.value.type.code = TC_ERROR;
    s.value.type.code = TC_ERROR;
    skipStatementNumber();
  }
  x.expr = nullptr;
  rewindExprPool();
  endReturn(s);
}

void breakStatement(int) {
  ParseEntry& s = *parseValue;
  startJump(s, 0);
  ParseEntry* head = enclosingHead(s, switchHeadFlag | loopHeadFlag);
  // The nearest head decides the form of the jump. A break in a switch is a bare OP_BRK without a
  // label, even when a loop surrounds the switch; directly in a loop it jumps to the exit label
  // that the head drew in advance.
  if (!head) {
    reportAt(msg::KJT0200, s);
  } else if (head->value.statementFlags & switchHeadFlag) {
    emitLineRecord(LINE_JUMP, 0, JUMP_BREAK_SWITCH, s);
    append(s.value.code, makeBareRecord(OP_BRK));
  } else {
    emitLineRecord(LINE_JUMP, 0, JUMP_BREAK_LOOP, s);
    appendJump(s.value.code, OP_UJP, head->value.falseLabel, LABEL_EXIT);
  }
  endStatement(&s);
}

void continueStatement(int) {
  ParseEntry& s = *parseValue;
  startJump(s, 0);
  // Asking for loop heads alone makes a continue inside a switch pass over the switch to the loop
  // around it.
  ParseEntry* loop = statementState.loopDepth > 0 ? enclosingHead(s, loopHeadFlag) : nullptr;
  if (loop) {
    ParseValue& head = loop->value;
    // The first continue draws the label and later ones share it. The end action places it in
    // front of the step or the bottom test if it was drawn, so a continue in a for still runs the
    // step.
    if (head.trueLabel < 0) {
      head.trueLabel = newLabel();
      head.trueLabelKind = LABEL_EXIT;
    }
    emitLineRecord(LINE_JUMP, head.trueLabel, JUMP_CONTINUE, s);
    appendJump(s.value.code, OP_UJP, head.trueLabel, LABEL_EXIT);
  } else {
    reportAt(msg::KJT0201, s);
  }
  endStatement(&s);
}

// ---- user labels ----

void gotoStatement(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& name = rightSide(1);
  startJump(s, 2);
  reportOptional(OPT_Kg, msg::KJT0837, s);
  DeclRecord* d = labelNamed(name);
  if (isNewLabel(d)) {
    makeLabel(d);
    markLabelReferenced(d);
  } else if (isErrorType(d->type)) {
    s.value.type.code = TC_ERROR;
    endStatement(&s);
    return;
  } else if (d->type.code == TC_LABEL) {
    markLabelReferenced(d);
    // A goto at depth 2 to a label known at depth 4 gives 2 < 4, a jump into a block. Jumping out
    // of blocks draws no message.
    if (blockDepth < d->labelScopeLevel) reportOptional(OPT_Kg, msg::KJT0832, s);
  } else {
    endStatement(&s);
    return;
  }
  emitLineRecord(LINE_JUMP, d->labelNumber, JUMP_GOTO, s);
  appendJump(s.value.code, OP_UJP, d->wcodeSymbol, LABEL_USER);
  endStatement(&s);
}

void defineLabel(int) {
  ParseEntry& s = *parseValue;
  // The label's name lies in the very entry that startStatement is about to wipe, so a copy of the
  // entry is kept for the lookup and the messages.
  ParseEntry name = s;
  startStatement(s);
  s.value.labelMark = 2;
  typedefNamesRecognised = true;
  DeclRecord* d = labelNamed(name);
  bool defined = false;
  if (isNewLabel(d)) {
    makeLabel(d);
    markLabelDefined(d);
    defined = true;
  } else if (d->type.code == TC_LABEL) {
    defined = defineKnownLabel(d, name);
  }
  if (!defined) {
    s.value.type.code = TC_ERROR;
    return;
  }
  appendLabelLine(s, userLabelLineMarker);
  appendLabel(s.value.code, d->wcodeSymbol, LABEL_USER);
  // Written at once, because a labelled if or loop sends its own code straight to the stream
  // before labelStatement runs. Holding the label back would place it behind that code.
  writeCode(s.value.code);
}

void labelStatement(int) {
  ParseValue& label = parseValue->value;
  ParseValue& statement = rightSide(1).value;
  label.endsWith = statement.endsWith;
  // The mark of a case wins over that of a user label: case 1: L: x = 0; ends with mark 1 in
  // whichever order the two labels stand, so appendStatement still notices a fall into the case.
  label.labelMark = label.labelMark == 1 || statement.labelMark == 1 ? 1 : label.labelMark;
  append(label.code, statement.code);
  statement.code = nullptr;
}

// ---- if ----

void C_IF(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& e = rightSide(2);
  startStatement(s);
  s.recoveryBarrier = 1;
  ConditionOutcome outcome = evaluateCondition(e, ConditionUse::If);
  rewindExprPool();
  if (outcome != CONDITION_SOUND) {
    releaseCode(e.value.code);
    s.value.type.code = TC_ERROR;
    if (outcome == CONDITION_FAILED) skipStatementNumber();
    setPendingKind(KIND_AFTER_IF_HEAD);
    return;
  }
  ParseValue& c = e.value;
  ParseValue& v = s.value;
  v.code = c.code;
  c.code = nullptr;
  // Falling out of this condition's code already means true, so no jump is needed: its own false
  // label becomes the one to place behind the then part.
  if (c.valueState == VS_JUMPS && c.falseLabel) {
    v.trueLabel = c.falseLabel;
    v.trueLabelKind = c.falseLabelKind;
  } else {
    int32_t end = newLabel();
    if (c.valueState == VS_JUMPS) {
      appendJump(v.code, OP_UJP, end, LABEL_STATEMENT);
      appendLabel(v.code, c.trueLabel, c.trueLabelKind);
    } else {
      appendJump(v.code, OP_FJP, end, LABEL_STATEMENT);
    }
    // In an if entry trueLabel holds the label still to be placed, where a false condition goes.
    // After elseHead it holds the end of the whole statement instead.
    v.trueLabel = end;
    v.trueLabelKind = LABEL_STATEMENT;
  }
  endStatement(&s);
  setPendingKind(KIND_AFTER_IF_HEAD);
}

void elseHead(int) {
  ParseEntry& s = *parseValue;
  ParseValue& then = rightSide(1).value;
  ParseValue& v = s.value;
  s.recoveryBarrier = 1;
  v.endsWith = then.endsWith;
  if (isEmptyStatement(rightSide(1))) reportOptional(OPT_Kb, msg::KJT0813, rightSide(1));
  if (isErroneous(s)) {
    releaseCode(then.code);
    return;
  }
  append(v.code, then.code);
  then.code = nullptr;
  // With 20 as the pending label and 21 drawn here, the then part ends in OP_UJP 21, label 20
  // opens the else part, and 21 is left for finishIf to place.
  int32_t end = newLabel();
  appendJump(v.code, OP_UJP, end, LABEL_STATEMENT);
  appendLabel(v.code, v.trueLabel, v.trueLabelKind);
  v.trueLabel = end;
  v.trueLabelKind = LABEL_STATEMENT;
  setPendingKind(KIND_AFTER_ELSE);
  writeCode(v.code);
}

namespace {

void finishIf(ParseEntry& s, ParseEntry& last) {
  ParseValue& v = s.value;
  if (!isErroneous(s) && !isErroneous(last)) {
    append(v.code, last.value.code);
    last.value.code = nullptr;
    appendLabel(v.code, v.trueLabel, v.trueLabelKind);
    writeCode(v.code);
  } else {
    releaseCode(v.code);
    releaseCode(last.value.code);
    v.type.code = TC_ERROR;
  }
  v.labelMark = 0;
  setPendingKind(KIND_AFTER_END);
}

}  // namespace

void endIf(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& then = rightSide(1);
  s.recoveryBarrier = 0;
  if (isEmptyStatement(then)) reportOptional(OPT_Kb, msg::KJT0813, then);
  // Without an else, a false condition runs on past the if, so even a then part that ends in
  // return does not make the statement end in a jump.
  s.value.endsWith = 0;
  finishIf(s, then);
}

void endIfElse(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& otherwise = rightSide(1);
  s.recoveryBarrier = 0;
  if (isEmptyStatement(otherwise)) reportOptional(OPT_Kb, msg::KJT0814, otherwise);
  int32_t a = s.value.endsWith, b = otherwise.value.endsWith;
  // The if ends in a jump when both parts do: return against break (1 and 2) keeps 1, while return
  // against a plain end (1 and 0) gives 0.
  if (a != b && (a == 0 || b == 0)) s.value.endsWith = 0;
  finishIf(s, otherwise);
}

// ---- while and for ----

void whileHead(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& e = rightSide(2);
  int32_t fileNumber = s.position.fileNumber;
  startStatement(s);
  s.recoveryBarrier = 1;
  ConditionOutcome outcome = evaluateCondition(e, ConditionUse::Loop);
  rewindExprPool();
  openLoopHead(s);
  ParseValue& v = s.value;
  // A refused condition still yields an open loop head, so that break and continue in the body
  // find it and endLoop has a level to close. The error mark then makes endLoop release the code.
  if (outcome != CONDITION_SOUND) {
    releaseCode(e.value.code);
    v.type.code = TC_ERROR;
    finishLoopHead(s);
    return;
  }
  // The braces fix the order of evaluation, so the head gets the lower number: with the counter at
  // 10, head is 10 and exit 11.
  LoopLabels l{newLabel(), newLabel()};
  v.falseLabel = l.exit;
  v.falseLabelKind = LABEL_LOOP_EXIT;
  // With those numbers and a plain condition, the loop at level 0 reads: label 10, C, OP_FJP 11,
  // body, OP_UJP 10, label 11.
  if (!rotatedLoops()) {
    appendLabel(v.code, l.head, LABEL_LOOP_HEAD);
    appendTopTest(v.code, e.value, l);
    appendJump(v.tailCode, OP_UJP, l.head, LABEL_LOOP_HEAD);
    appendLabel(v.tailCode, l.exit, LABEL_LOOP_EXIT);
  } else {
    v.code = rotatedTests(e.value, l, v.tailCode, nullptr, fileNumber, true);
  }
  finishLoopHead(s);
}

void emptyForPart(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  s.expr = newLeafNode(EOP_EMPTY, &s);
}

void emptyForCondition(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  ParseValue& v = s.value;
  v.type = sharedTypes.signedInt;
  v.type.flags &= uint8_t(~TF_LVALUE);
  // An omitted condition counts as the constant 1, so for (;;) goes through the same checks and
  // layout as a written condition.
  v.constValue.integer = 1;
  v.valueState = VS_CONSTANT;
  s.expr = newLeafNode(EOP_CONSTANT, &s);
}

void forHead(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& init = rightSide(2);
  ParseEntry& e = rightSide(3);
  ParseEntry& step = rightSide(4);
  int32_t fileNumber = s.position.fileNumber;
  startStatement(s);
  s.recoveryBarrier = 1;
  bool sound = generateForPart(init) == CONDITION_SOUND;
  // The call stands to the left of && so that it runs even when an earlier part has failed. With
  // the operands swapped, errors in the later parts would go unreported.
  sound = evaluateCondition(e, ConditionUse::For) == CONDITION_SOUND && sound;
  sound = generateForPart(step) == CONDITION_SOUND && sound;
  // The pool is rewound once, after the last part, because rewinding earlier would give up the
  // trees of parts that are not generated yet.
  rewindExprPool();
  openLoopHead(s);
  ParseValue& v = s.value;
  if (!sound) {
    for (ParseEntry* part : {&init, &e, &step}) releaseCode(part->value.code);
    v.type.code = TC_ERROR;
    finishLoopHead(s);
    return;
  }
  // Unlike in a while, the exit label is drawn before the head label: with the counter at 10, exit
  // is 10 and head 11.
  int32_t exit = newLabel();
  LoopLabels l{newLabel(), exit};
  v.falseLabel = l.exit;
  v.falseLabelKind = LABEL_LOOP_EXIT;
  WcodeListNode* initCode = init.value.code;
  WcodeListNode* stepCode = step.value.code;
  init.value.code = step.value.code = nullptr;
  if (!rotatedLoops()) {
    appendLabel(initCode, l.head, LABEL_LOOP_HEAD);
    appendTopTest(initCode, e.value, l);
    appendJump(stepCode, OP_UJP, l.head, LABEL_LOOP_HEAD);
    appendLabel(stepCode, l.exit, LABEL_LOOP_EXIT);
    v.code = initCode;
    v.tailCode = stepCode;
  } else {
    WcodeListNode* bottom = nullptr;
    // The step goes in as the lead of the bottom part, so it runs between the body and the
    // repeated test.
    append(initCode, rotatedTests(e.value, l, bottom, stepCode, fileNumber, false));
    v.code = initCode;
    v.tailCode = bottom;
  }
  finishLoopHead(s);
}

void endLoop(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& body = rightSide(1);
  ParseValue& v = s.value;
  closeLoopHead(s);
  if (!isErroneous(s) && !isErroneous(body)) {
    if (isEmptyStatement(body)) reportOptional(OPT_Kb, msg::KJT0815, body);
    // The order of these writes is the layout of the loop: head, body, continue label, tail. The
    // label goes straight to the stream, so the body must already have been written.
    writeCode(v.code);
    writeCode(body.value.code);
    if (v.trueLabel >= 0) writeWcodeList(CODE_STREAM, makeLabelRecord(v.trueLabel, v.trueLabelKind));
    writeCode(v.tailCode);
    v.valueState = VS_DISCARDED;
  } else {
    releaseStatementCode(v);
    releaseCode(body.value.code);
  }
  v.endsWith = 0;
  v.labelMark = 0;
  setPendingKind(KIND_AFTER_END);
}

// ---- do ----

void doHead(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  s.recoveryBarrier = 1;
  openLoopHead(s);
  ParseValue& v = s.value;
  v.doHeadLabel = newLabel();
  v.doHeadKind = LABEL_LOOP_HEAD;
  writeWcodeList(CODE_STREAM, makeLabelRecord(v.doHeadLabel, v.doHeadKind));
  endStatement(&s);
  v.trueLabel = -1;
  // The condition comes after the body, but a break in the body needs its target now. The number
  // is therefore drawn here, and endDo places the label behind the test.
  v.falseLabel = newLabel();
  v.falseLabelKind = LABEL_LOOP_EXIT;
  setPendingKind(KIND_AFTER_LOOP_HEAD);
}

namespace {

// The jump back to the head while the condition holds.
void appendTrueTest(WcodeListNode*& code, const ParseValue& c, int32_t head) {
  // The reverse of appendFalseTest: true goes back to the head and false falls through. A true
  // label means the code falls through when false, so that path first jumps out past the jump to
  // the head. A false label means it falls through when true, so the jump to the head comes first
  // and the label follows it.
  if (c.valueState != VS_JUMPS) {
    appendJump(code, OP_TJP, head, LABEL_LOOP_HEAD);
  } else if (c.trueLabel) {
    int32_t out = newLabel();
    appendJump(code, OP_UJP, out, LABEL_STATEMENT);
    appendLabel(code, c.trueLabel, c.trueLabelKind);
    appendJump(code, OP_UJP, head, LABEL_LOOP_HEAD);
    appendLabel(code, out, LABEL_STATEMENT);
  } else {
    appendJump(code, OP_UJP, head, LABEL_LOOP_HEAD);
    appendLabel(code, c.falseLabel, c.falseLabelKind);
  }
}

}  // namespace

void endDo(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& body = rightSide(1);
  ParseEntry& e = rightSide(4);
  ParseValue& v = s.value;
  s.recoveryBarrier = 0;
  ConditionOutcome outcome = evaluateCondition(e, ConditionUse::Loop);
  rewindExprPool();
  if (isEmptyStatement(body)) reportOptional(OPT_Kb, msg::KJT0815, body);
  closeLoopHead(s);
  if (outcome != CONDITION_SOUND || isErroneous(body)) {
    releaseStatementCode(v);
    releaseCode(body.value.code);
    releaseCode(e.value.code);
    v.type.code = TC_ERROR;
  } else {
    writeCode(body.value.code);
    appendTrueTest(e.value.code, e.value, v.doHeadLabel);
    // The continue label goes out before the condition's code, which is still held in the entry,
    // and the break label after it. A continue therefore still tests the condition, and a break
    // skips it.
    if (v.trueLabel >= 0) writeWcodeList(CODE_STREAM, makeLabelRecord(v.trueLabel, v.trueLabelKind));
    endStatement(&e);
    writeWcodeList(CODE_STREAM, makeLabelRecord(v.falseLabel, v.falseLabelKind));
    v.valueState = VS_DISCARDED;
  }
  v.endsWith = 0;
  v.labelMark = 0;
  setPendingKind(KIND_AFTER_END);
}

// ---- switch ----

namespace {

SwitchLevel* innermostSwitch() {
  auto& open = statementState.switches;
  return open.empty() ? nullptr : &open.back();
}

// The controlling value: integral, promoted, switched on as a signed int. False when
// the expression is refused.
bool generateSwitchValue(ParseEntry& s, ParseEntry& e) {
  if (!isIntegralType(e.value.type)) {
    reportAt(msg::KJT0190, e);
    return false;
  }
  e.expr = promoteOperand(e.expr);
  WcodeWalk(&e, CtxValue);
  ExprNode* root = e.expr;
  e.value.code = collectTreeCode(root);
  exprResultToEntry(root, &e);
  ParseValue& v = s.value;
  v.code = e.value.code;
  e.value.code = nullptr;
  // The case values are cut to int32_t in addCaseValue, so an unsigned controlling value is
  // brought to the same signed form: 4294967295 becomes -1 on both sides.
  if (isUnsignedType(e.value.type)) append(v.code, makeTypedValueRecord(OP_CONV, WDT_SIGNED, 4));
  append(v.code, makeBareRecord(OP_SWE));
  v.type = e.value.type;
  v.valueState = VS_DISCARDED;
  return true;
}

void writeCaseRecord(ParseEntry& s, int32_t marker, int32_t value, uint8_t kind) {
  appendLabelLine(s, marker);
  append(s.value.code, makeTypedPairRecord(OP_CASE, kind, value, 0));
  writeCode(s.value.code);
}

constexpr uint8_t caseKindValue = 2;
constexpr uint8_t caseKindDefault = 1;

// Under /Ke a switch on an enumeration takes only that enumeration's enumerators.
void checkCaseEnumerator(const ParseEntry& e, const SwitchLevel* level) {
  // Nothing is checked unless the switch is on a declared object of enumeration type. A mismatch
  // is reported, but the case itself is not refused.
  if (!level || !level->controlDecl || level->controlDecl->type.code != TC_ENUM) return;
  const DeclRecord* d = e.value.decl;
  bool ownEnumerator = d && d->type.code == TC_ENUM_CONSTANT && d->type.firstMember &&
                       d->type.firstMember->type.firstMember == level->controlDecl->type.firstMember;
  if (!ownEnumerator) reportAt(msg::KJT0831, e);
}

// The case value enters the innermost switch; false for a refused or repeated value.
bool addCaseValue(ParseEntry& e, SwitchLevel& level, int32_t line) {
  int16_t code = e.value.type.code;
  if (code != TC_ENUM_CONSTANT && code != TC_INTEGER) {
    reportAt(msg::KJT0191, e);
    return false;
  }
  int32_t value = int32_t(e.value.constValue.integer);
  auto [place, added] = level.caseLines.emplace(value, line);
  if (added) return true;
  reportAt(msg::KJT0192, e, std::to_string(place->second).c_str());
  reportAt(msg::KJT0196, e, std::to_string(value).c_str());
  return false;
}

void refuseCase(ParseEntry& s, ParseEntry& e) {
  s.value.type.code = TC_ERROR;
  e.value.type.code = TC_ERROR;
  releaseCode(e.value.code);
}

}  // namespace

void beginSwitch(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& e = rightSide(2);
  startStatement(s);
  s.recoveryBarrier = 1;
  ExprNode* root = e.expr;
  e.value = ParseValue{};
  // Set before the expression is checked, so that a break in the body finds its switch even when
  // the controlling expression is refused.
  if (root) s.value.statementFlags |= switchHeadFlag;
  if (root && !treeIsChecked(root, CtxValue)) root = nullptr;
  int errors = root ? checkExprTree(root, CtxDiscard) : 0;
  if (root) exprResultToEntry(root, &e);
  // Pushed whatever the outcome, because endSwitch pops one level unconditionally. The declaration
  // is taken before generateSwitchValue promotes the operand and rewrites the entry's value, since
  // checkCaseEnumerator compares with the enumeration of the expression as written.
  statementState.switches.push_back(SwitchLevel{{}, false, e.value.decl});
  bool sound = root && !errors && !isErroneous(e);
  if (sound && root->op == EOP_ASSIGN) reportOptional(OPT_Kb, msg::KJT0816, e);
  if (sound && !generateSwitchValue(s, e)) sound = false;
  rewindExprPool();
  e.expr = nullptr;
  if (!sound) {
    releaseCode(e.value.code);
    s.value.type.code = TC_ERROR;
    return;
  }
  endStatement(&s);
}

void caseLabel(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& e = rightSide(1);
  startStatement(s);
  int errors = checkAndGenerateExpr(&e, CtxConstant);
  rewindExprPool();
  e.expr = nullptr;
  s.value.labelMark = 1;
  SwitchLevel* level = innermostSwitch();
  if (checkEnabled(OPT_Ke)) checkCaseEnumerator(e, level);
  if (e.value.valueState != VS_CONSTANT || errors) {
    // An expression that already has errors gets no second message. A constant of an unsuitable
    // type passes this test and is refused in addCaseValue.
    if (!isErroneous(e) && !errors) reportAt(msg::KJT0191, e);
    e.value.type.code = TC_ERROR;
  }
  if (isErroneous(e)) return refuseCase(s, e);
  if (!level) {
    reportAt(msg::KJT0195, s);
    return refuseCase(s, e);
  }
  if (!addCaseValue(e, *level, s.position.line)) return refuseCase(s, e);
  writeCaseRecord(s, caseLineMarker, int32_t(e.value.constValue.integer), caseKindValue);
}

void defaultLabel(int) {
  ParseEntry& s = *parseValue;
  startStatement(s);
  s.value.labelMark = 1;
  SwitchLevel* level = innermostSwitch();
  if (!level) {
    reportAt(msg::KJT0193, s);
    return;
  }
  if (level->defaultSeen) {
    reportAt(msg::KJT0194, s);
    return;
  }
  writeCaseRecord(s, defaultLineMarker, 0, caseKindDefault);
  // Another default in the same switch now gets KJT0194 and writes no record. A nested switch has
  // a flag of its own.
  level->defaultSeen = true;
}

void endSwitch(int) {
  ParseEntry& s = *parseValue;
  ParseEntry& body = rightSide(1);
  ParseValue& v = s.value;
  s.recoveryBarrier = 0;
  v.endsWith = 0;
  v.labelMark = 0;
  if (!isErroneous(s)) {
    writeCode(body.value.code);
    append(v.code, makeBareRecord(OP_ENDS));
    writeCode(v.code);
    v.valueState = VS_DISCARDED;
  } else {
    releaseCode(body.value.code);
  }
  statementState.switches.pop_back();
  v.statementFlags &= uint8_t(~switchHeadFlag);
  setPendingKind(KIND_AFTER_END);
}

namespace {

void releaseStatementState() { statementState = StatementState{}; }
// Initialising this constant is what registers the release. The release puts back an empty state,
// so no loop depth or open switch carries over past it.
const bool stateReleaseRegistered = registerStateRelease(releaseStatementState);

}  // namespace
