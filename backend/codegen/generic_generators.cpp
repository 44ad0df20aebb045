// The code generators that every operator shares: the table the statements are
// dispatched through, the generic generators, the per-block loop and the generator of
// POP, where tail calls are recognised.
#include "codegen/generic_generators.h"

#include <cstdlib>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The generic generators' operators; every other entry starts as genUnsupported.
struct GenericEntry {
  uint8_t op;
  CodegenHandler handler;
};
constexpr GenericEntry genericEntries[] = {
    {OP_BGN, genDeclaration}, {OP_DEF, genDeclaration}, {OP_SRC, genDeclaration},
    {OP_EOF, genNothing},     {OP_KILL, genNothing},    {OP_INFO, genNothing},
    {OP_ENV, genNothing},     {OP_VFPAR, genNothing},   {OP_NOP, genNothing},
    {OP_OPTN, genOption},     {OP_LOC, genLineNumber},  {OP_LAB, genLabel},
    {OP_POP, genPop},
};

// Grows by half, rounding down: a full table of 999 entries becomes 999 + 499 = 1498. realloc may
// move the table, so no reference to an entry may be held across this call.
void growLineTable() {
  int32_t capacity = lineTable.sourceLineCapacity
                         ? lineTable.sourceLineCapacity + lineTable.sourceLineCapacity / 2
                         : initialLineTableCapacity;
  void* grown = std::realloc(lineTable.sourceLineTable, size_t(capacity) * sizeof(SourceLineEntry));
  if (!grown) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
  lineTable.sourceLineTable = static_cast<SourceLineEntry*>(grown);
  lineTable.sourceLineCapacity = capacity;
}

}  // namespace

namespace {
constexpr CodegenHandlerTable initialCodegenHandlers() {
  CodegenHandlerTable table{};
  // genUnsupported goes in first and the generic entries over it, so no slot starts out null and a
  // dispatch always has a function to call.
  for (CodegenHandler& handler : table) handler = genUnsupported;
  for (const GenericEntry& entry : genericEntries) table[entry.op] = entry.handler;
  return table;
}
}  // namespace

CodegenHandlerTable codegenHandlers = initialCodegenHandlers();

void resetCodegenHandlers() { codegenHandlers = initialCodegenHandlers(); }

void registerCodegenHandler(uint8_t op, CodegenHandler handler) { codegenHandlers[op] = handler; }

void* genDeclaration(WcodeNode* node) {
  // Both ends of the range are included. BGN, SRC and the other DEFs produce nothing at all.
  bool debugRange = node->op == OP_DEF && node->value1 >= int32_t(DEF_DEBUG_SYMBOLS) &&
                    node->value1 <= int32_t(DEF_DEBUG_BLOCKS);
  if (debugRange && readerHooks.noteDebugTypeRange) readerHooks.noteDebugTypeRange(node);
  return nullptr;
}

void* genUnsupported(WcodeNode* node) {
  reportMessage(MOD_QWEXPR2, msg::KJT4005, __LINE__, node->line);
  return nullptr;
}

void* genNothing(WcodeNode*) { return nullptr; }

void* genOption(WcodeNode* node) {
  optionValues[node->type] = node->value1;
  // The buffers are asked for only when the option is being switched on and an object file was
  // requested; the value is stored above in either case.
  if (node->type == OPTION_DEBUG_INFO && node->value1 != 0 && objectFileRequested() &&
      readerHooks.allocDebugRecordBuffers)
    readerHooks.allocDebugRecordBuffers();
  return nullptr;
}

// LOC: value1 the statement number, value2 the line, value3 the listing line, aux the
// file number. A LOC without a line, or without a listing line, marks no place in the code.
void* genLineNumber(WcodeNode* node) {
  if (node->value2 == 0 || node->value2 == -1 || node->value3 == 0) return nullptr;
  bool newEntry = lineTable.currentLineIndex == -1 || optionValues[OPTION_EVERY_LINE] != 0 ||
                  lineTable.sourceLineTable[lineTable.currentLineIndex].line != node->value2;
  if (newEntry) {
    if (lineTable.currentLineIndex + 1 >= lineTable.sourceLineCapacity) growLineTable();
    lineTable.sourceLineTable[++lineTable.currentLineIndex] = SourceLineEntry{};
  }
  // Taken after any growth, because growLineTable() may move the entries. A repeated line lands on
  // its old entry, whose fields the later LOC overwrites.
  SourceLineEntry& entry = lineTable.sourceLineTable[lineTable.currentLineIndex];
  entry.line = node->value2;
  entry.fileNumber = int32_t(reinterpret_cast<intptr_t>(node->aux));
  entry.thirdOperand = node->value3;
  entry.fourthOperand = uint16_t(node->value1);
  entry.codePosition = 0;
  return nullptr;
}

void* genLabel(WcodeNode* node) {
  // The alignment goes in ahead of the label, so that the label names the aligned position and not
  // the padding before it.
  if (node->value2 == LABEL_LOOP_HEAD) appendAlign(defaultAlignment());
  appendLabel(node->symbol);
  return nullptr;
}

bool generateBlockCode(WcodeNode* first) {
  bool endOfInput = false;
  for (WcodeNode* s = first; s; s = s->next) {
    messageContext.currentLine = s->line;
    beginStatement(s);
    // A node that already has a result is not generated twice. The operator is read only now, so a
    // return that genPop() has turned into a NOP goes to genNothing().
    if (!s->result) s->result = codegenHandlers[s->op](s);
    if ((infoOf(s).flags & OPF_CONTROL_FLOW_POINT) || !s->next) flushStackAdjustment();
    // Overwritten at each statement, so only an EOF in last place gives true; an empty block gives
    // false.
    endOfInput = s->op == OP_EOF;
  }
  if (first) messageContext.currentLine = first->line;
  return endOfInput;
}

namespace {

bool skippedBeforeReturn(uint8_t op) { return op == OP_LAB || op == OP_LOC || op == OP_KGR; }

}  // namespace

WcodeNode* nextRealStatement(WcodeNode* statement, bool* sameBlock) {
  *sameBlock = true;
  WcodeNode* s = statement->next;
  // currentBlock must be the block that holds the statement, since the search goes on from its
  // successor. Blocks that are empty or hold only skipped statements are passed over.
  for (BasicBlock* block = currentBlock;;) {
    for (; s; s = s->next)
      if (!skippedBeforeReturn(s->op)) return s;
    block = block ? block->next : nullptr;
    if (!block) break;
    *sameBlock = false;
    s = block->first;
  }
  invalidTrees(__LINE__);
  return nullptr;
}

bool returnsNext(const WcodeNode* s) {
  return s->op == OP_RET || (s->op == OP_UJP && s->value1 == 1);
}

namespace {

// POP(CONV(CONV(CUP))) becomes POP(CUP), which lets genPop() see the call itself. A CONV with
// another use stays, as its value is still wanted there.
void stripConversions(WcodeNode* popStatement) {
  for (;;) {
    WcodeNode* conv = popStatement->operand(0);
    if (conv->op != OP_CONV || conv->useCount != 1 || conv->operandCount != 1) return;
    popStatement->operands()[0] = conv->operand(0);  // the CONV's hold passes to the POP
    // With the count at zero, releasing the CONV cannot reach the operand that the POP now holds.
    conv->operandCount = 0;
    releaseTree(conv, false);
  }
}

}  // namespace

// The statements become NOPs in place and are not unlinked, so the loop in generateBlockCode() can
// go on following next. A return found in a later block is left alone.
void dropReturnAfterTailCall(WcodeNode* popStatement, WcodeNode* following, bool sameBlock) {
  for (WcodeNode* s = popStatement->next; s; s = s->next)
    if (s->op == OP_KGR || (sameBlock && s == following)) s->op = OP_NOP;
}

void* genPop(WcodeNode* node) {
  if (node->operandCount == 0) return nullptr;
  stripConversions(node);
  WcodeNode* value = node->operand(0);
  if (value->op == OP_CUP && value->useCount == 1) value->treeFlags |= TREE_DISCARDED_VALUE;
  // A value with a result was generated for an earlier use; for it only the use count below drops.
  if (!value->result) {
    bool tailCall = false, sameBlock = false;
    WcodeNode* following = nullptr;
    if (value->type != WDT_FLOATING) {
      following = nextRealStatement(node, &sameBlock);
      tailCall = returnsNext(following) && value->op == OP_CUP && isTailCall(value);
      // Set before the dispatch below, so that the generator of CUP finds the mark on its node.
      if (tailCall) value->treeFlags |= TREE_TAIL_CALL;
    }
    if (value->type == WDT_FLOATING)
      value->result = discardFloatValue(value);
    else
      value->result = codegenHandlers[value->op](value);
    if (tailCall) dropReturnAfterTailCall(node, following, sameBlock);
  }
  --value->useCount;
  return nullptr;
}
