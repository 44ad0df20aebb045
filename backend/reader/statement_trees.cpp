/*
 * Turns the flat record stream into operand trees, statement lists and block lists. readProcedure
 * calls readBasicBlock, which calls buildTree; that takes records from the look-ahead one at a
 * time and lets buildNode push a value or hand back a finished statement. These stages share the
 * one builder object, so the operand stack, open scopes, current line and last ENT carry over
 * between calls and the stream must be read in order. Copied values get their temporaries after
 * the last block of a procedure, once pruning has settled which copies remain. The rest releases,
 * copies and relinks finished trees by their hold counts.
 */
#include "reader/statement_trees.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/procedure_queue.h"
#include "reader/record_reader.h"
#include "wcode_format.h"

int16_t statementSequence = 0;

namespace {

constexpr size_t operandStackGrowth = 256;
constexpr size_t parameterArrayGrowth = 32;
// Bounds the index a PAR record gives, because buildParameter sizes its array from that number;
// 65535 is the highest one accepted.
constexpr int32_t parameterIndexLimit = 65536;
constexpr size_t scopeMarkerLimit = 1024;
// OVER may start at depths 0 to 255, however deep the stack is.
constexpr int32_t copyDepthLimit = 256;
// The value1 with which buildCheck takes a single operand; with other values it takes a bound as
// well.
constexpr int32_t CHECK_SINGLE_VALUE = 4;

// Tree-builder cases of operatorTable.
enum TreeCase : uint8_t {
  // buildNode switches on these numbers, so they must agree with the treeCase column of the
  // operator table. A value without a case of its own there, such as CASE_ARGUMENT_AREA, is built
  // as a plain node.
  CASE_PLAIN = 0, CASE_CALL = 1, CASE_DUP = 2, CASE_OVER = 3, CASE_SWAP = 4, CASE_DIVIDE = 5,
  CASE_END_OF_INPUT = 7, CASE_PARAMETER = 8, CASE_SUBTRACT = 9, CASE_ADDRESS_ARITHMETIC = 10,
  CASE_COMPARE = 11, CASE_INDIRECT = 12, CASE_STORE = 13, CASE_RESULT = 14, CASE_KILL = 15,
  CASE_STACK_ALLOCATION = 16, CASE_CHECK = 17, CASE_NOTHING = 18, CASE_ARGUMENT_AREA = 19,
  CASE_LINE = 20, CASE_NOT = 21, CASE_BEGIN_SCOPE = 22, CASE_END_SCOPE = 23,
};

// The OPTN and LOC records at the head of the look-ahead, once scanned: how many, and
// whether an ENT follows them.
struct LeadingRun {
  bool known = false;
  // What is left of the run: takeRecord counts it down as the records go.
  size_t length = 0;
  bool endsInEntry = false;
};

// Nodes on the stack or among the parameters are not held from here. Their counts rise when
// setOperand gives them a parent.
struct TreeBuilder {
  std::vector<WcodeNode*> stack;        // the operand stack, top at the back
  std::vector<WcodeNode*> parameters;   // PAR entries by index
  int32_t parameterCount = 0;
  std::vector<WcodeNode*> scopes;       // open BSCP markers
  std::vector<WcodeNode*> copyStores;   // STR statements of DUP/OVER copies, null once deleted
  // Position of a store in copyStores, so that pruning can null its entry without a search.
  std::unordered_map<WcodeNode*, size_t> copyStoreIndex;
  std::deque<WcodeNode*> lookahead;     // records read but not built yet
  LeadingRun leadingRun;
  // Set by the first null from the reader, which is not asked again afterwards.
  bool inputEnded = false;
  int32_t line = 0;
  uint16_t blockCalls = 0;
  SymbolEntry* procedure = nullptr;     // the procedure whose ENT was built last
};
TreeBuilder builder;

}  // namespace

// The checks here rely on this not returning: after it, pop would go on to read the back of an
// empty stack.
void invalidTrees(int internalLine) {
  reportMessage(MOD_QWEXPR2, msg::KJT4005, internalLine, uint16_t(builder.line));
}

namespace {

bool isCall(const WcodeNode* node) { return node->op == OP_CUP || node->op == OP_CFP; }

// ---- Look-ahead ------------------------------------------------------------------------

// The record at position index of the look-ahead, read when needed; null past the end.
WcodeNode* peekRecord(size_t index = 0) {
  // Reads no further than the position asked for, so a long look-ahead builds up only in front of
  // a run of OPTN and LOC records.
  while (builder.lookahead.size() <= index && !builder.inputEnded) {
    WcodeNode* node = readWcodeRecord();
    if (!node) builder.inputEnded = true;
    else builder.lookahead.push_back(node);
  }
  return index < builder.lookahead.size() ? builder.lookahead[index] : nullptr;
}

WcodeNode* takeRecord() {
  WcodeNode* node = peekRecord();
  if (!node) return nullptr;
  builder.lookahead.pop_front();
  LeadingRun& run = builder.leadingRun;
  // For OPTN, LOC, ENT the scanned length is 2. Taking OPTN and LOC brings it to 0 with the answer
  // still valid for the ENT now at the head; taking the ENT makes the run unknown again.
  if (run.known && run.length > 0) --run.length;
  else run.known = false;
  return node;
}

bool leadsToEntry(uint8_t op) { return op == OP_OPTN || op == OP_LOC; }

// Whether the OPTN and LOC records at the head of the look-ahead lead to an ENT: they
// then open that procedure.
bool lookaheadOpensProcedure() {
  LeadingRun& run = builder.leadingRun;
  // The scan is kept, so a run of many LOC records is walked once and not again for each record
  // taken from it.
  if (!run.known) {
    size_t i = 0;
    while (peekRecord(i) && leadsToEntry(peekRecord(i)->op)) ++i;
    run = {true, i, peekRecord(i) && peekRecord(i)->op == OP_ENT};
  }
  return run.endsInEntry;
}

bool nextRecordStartsBlock() {
  const WcodeNode* next = peekRecord();
  if (!next) return false;
  if (operatorTable[next->op].startsBlock) return true;
  // OPTN and LOC count as a boundary just when they lead to an ENT, since they then belong to the
  // next procedure's first block.
  return leadsToEntry(next->op) && lookaheadOpensProcedure();
}

// ---- The operand stack -------------------------------------------------------------------

void push(WcodeNode* node) {
  if (builder.stack.size() == builder.stack.capacity())
    builder.stack.reserve(builder.stack.size() + operandStackGrowth);
  builder.stack.push_back(node);
}

WcodeNode* pop() {
  if (builder.stack.empty()) invalidTrees(__LINE__);
  WcodeNode* node = builder.stack.back();
  builder.stack.pop_back();
  return node;
}

// The entry at a depth below the top (0 the top), checked against the stack.
WcodeNode*& entryAt(int64_t depth) {
  // The reference points into the vector, so it must not be used after a push, which may move the
  // entries.
  if (depth < 0 || depth >= int64_t(builder.stack.size())) invalidTrees(__LINE__);
  return builder.stack[builder.stack.size() - 1 - size_t(depth)];
}

// Both counts rise together here, and releaseTree lowers them together.
void hold(WcodeNode* operand) {
  ++operand->refCount;
  ++operand->useCount;
}

void setOperand(WcodeNode* node, int index, WcodeNode* operand) {
  node->operands()[index] = operand;
  hold(operand);
  // A parent stays higher than its highest operand: a load of height 1 under a comparison gives 2,
  // and a store above that gives 3.
  if (operand->height >= node->height) setHeightAbove(node, operand->height);
}

// Pops count operands into operands 0, 1, ... (the top first).
void popOperands(WcodeNode* node, int count) {
  // The count can come from the stream, so it is checked against the slots the node was allocated
  // with before anything is written.
  if (count > node->operandSlots) invalidTrees(__LINE__);
  node->height = 1;
  // LOD a, LOD b, SUB therefore becomes SUB(b a): operand 0 is the right-hand side and operand 1
  // the left.
  for (int i = 0; i < count; ++i) setOperand(node, i, pop());
  node->operandCount = uint16_t(count);
}

WcodeNode* newNode(uint8_t op, uint8_t formatClass, uint8_t type, int32_t size) {
  WcodeNode* node = allocTreeNode(0);
  node->op = op;
  node->formatClass = formatClass;
  node->type = type;
  node->size = size;
  node->line = uint16_t(builder.line);
  node->height = 1;
  return node;
}

// Operands of a plain node: the row's pops, or a sized operator's own count.
int plainOperandCount(const WcodeNode* node) {
  // A sized operator carries its count in operandCount: 3 there means four pops. It has to be read
  // before popOperands overwrites the field.
  if (node->formatClass == FmtSizedOp && node->operandCount > 1) return node->operandCount + 1;
  return infoOf(node).pops;
}

void buildPlain(WcodeNode* node) {
  popOperands(node, plainOperandCount(node));
  // An indexed address is a 4-byte pointer whatever the record says. Other nodes without a type
  // take the type and size of the operand that was on top.
  if (node->op == OP_IXA) {
    node->type = WDT_POINTER;
    node->size = 4;
  } else if (node->type == WDT_NONE && node->operandCount > 0) {
    node->type = node->operand(0)->type;
    node->size = node->operand(0)->size;
  }
  if (infoOf(node).pushes == 1) push(node);
}

SymbolEntry* procedureOfTrees() { return builder.procedure; }

// Clears SYM_NO_CALLS on the procedure being built, and does nothing before the first ENT. Calls
// to other procedures, calls through pointers and dynamic stack allocation come here; a self-call
// does not.
void loseRegisterUseExposure() {
  if (SymbolEntry* procedure = procedureOfTrees()) procedure->symbolFlags &= ~SYM_NO_CALLS;
}

// ---- Cases -------------------------------------------------------------------------------

// A comparison (or NOT) gives 0 or 1 as a signed int, as C does: a relation above it with
// a signed operand then compares signed.
void buildComparison(WcodeNode* node) {
  node->type = WDT_SIGNED;
  if (optLevel == 0) {
    node->size = 4;
    buildPlain(node);
    return;
  }
  // Above level 0 the comparison itself is one byte. buildPlain pushes it, and the CONV pops it
  // again and takes its place as a 4-byte value.
  node->size = 1;
  buildPlain(node);
  WcodeNode* conv = newNode(OP_CONV, FmtTypedValue, WDT_SIGNED, 4);
  popOperands(conv, 1);
  push(conv);
}

// IND and STO of a member with an offset: the offset goes into an INC of the address.
void foldMemberOffset(WcodeNode* node) {
  if (node->formatClass != FmtSymMember || node->value2 == 0) return;
  // An STO has its value on top and the address below it, so the address is at depth 1; for an IND
  // it is the top.
  WcodeNode*& address = entryAt(node->op == OP_STO ? 1 : 0);
  WcodeNode* inc = newNode(OP_INC, FmtInt, address->type, address->size);
  inc->value1 = node->value2;
  setOperand(inc, 0, address);
  inc->operandCount = 1;
  // The INC replaces the address in its stack slot, and the node's own offset becomes 0 so that it
  // is not added twice. An IND at offset 8 of address p ends as IND(INC 8(p)).
  address = inc;
  node->value2 = 0;
}

void buildResult(WcodeNode* node) {
  const SymbolEntry* procedure = procedureOfTrees();
  bool pair = procedure && procedure->typeEntry && procedure->typeEntry->dataType == WDT_FLOAT_PAIR;
  // A pair result takes two entries, the IMG on top and the call below it, as buildCall pushed
  // them.
  popOperands(node, pair ? 2 : 1);
  if (pair) {
    node->type = WDT_FLOAT_PAIR;
  } else {
    node->type = node->operand(0)->type;
    node->size = node->operand(0)->size;
  }
}

void buildStackAllocation(WcodeNode* node) {
  if (SymbolEntry* procedure = procedureOfTrees())
    procedure->registerUseFlags |= REGISTER_USE_DYNAMIC_STACK;
  loseRegisterUseExposure();
  buildPlain(node);
}

void buildCheck(WcodeNode* node) {
  if (node->value1 == CHECK_SINGLE_VALUE) {
    // The tested value stays on the stack for its real user and becomes an operand of the check
    // too, so the two share one node.
    WcodeNode* tested = entryAt(0);
    node->height = 1;
    setOperand(node, 0, tested);
    node->operandCount = 1;
    node->type = tested->type;
    node->size = tested->size;
    return;
  }
  WcodeNode* bound = pop();
  WcodeNode* tested = entryAt(0);
  // With t below bound b, the stack goes from t b to t, then t t b. popOperands takes b as operand
  // 0 and t as operand 1, and one t is left for its user.
  push(tested);
  push(bound);
  popOperands(node, 2);
}

void buildParameter(WcodeNode* node) {
  int32_t index = node->value2;
  if (index < 0 || index >= parameterIndexLimit) invalidTrees(__LINE__);
  // Grows to the next multiple of 32 above the index: index 31 needs 32 entries, index 32 needs
  // 64.
  if (size_t(index) >= builder.parameters.size())
    builder.parameters.resize((size_t(index) / parameterArrayGrowth + 1) * parameterArrayGrowth);
  // The entry moves off the stack without a hold; takeCallOperands adds the hold when a call
  // claims it.
  builder.parameters[size_t(index)] = pop();
  ++builder.parameterCount;
  releaseNode(node);
}

void buildScope(WcodeNode* node) {
  if (node->op == OP_BSCP) {
    if (builder.scopes.size() >= scopeMarkerLimit) invalidTrees(__LINE__);
    builder.scopes.push_back(node);
  } else {
    // An ESCP closes the innermost open BSCP, so markers pair up like brackets.
    if (builder.scopes.empty()) invalidTrees(__LINE__);
    WcodeNode* begin = builder.scopes.back();
    builder.scopes.pop_back();
    // Storage kind 8 tells releaseTree that aux is the partner marker, which it then clears along
    // with this one.
    begin->storageKind = node->storageKind = 8;
    begin->aux = node;
    node->aux = begin;
  }
  buildPlain(node);
}

// One record yields two values, quotient and remainder, over the same two operands.
void buildDivision(WcodeNode* node) {
  popOperands(node, 2);
  node->op = OP_DIV;
  node->type = node->operand(0)->type;
  node->size = node->operand(0)->size;
  WcodeNode* mod = allocTreeNode(0);
  uint16_t slots = mod->operandSlots;
  // The copy takes the node and the two operand pointers that lie right behind it. The slot count
  // belongs to the allocation, so it is saved before and restored after.
  std::memcpy(static_cast<void*>(mod), node, sizeof(WcodeNode) + 2 * sizeof(WcodeNode*));
  mod->operandSlots = slots;
  mod->op = OP_MOD;
  // popOperands counted the holds of the DIV; the MOD needs its own, which leaves a freshly loaded
  // operand with two.
  for (int i = 0; i < 2; ++i) hold(mod->operand(i));
  // The two nodes point at each other through next until releaseTree parts them.
  node->next = mod;
  mod->next = node;
  // The remainder ends on top, so the first consumer after the record gets MOD and the second gets
  // DIV.
  push(node);
  push(mod);
}

// ---- Calls -------------------------------------------------------------------------------

bool pendingCallOf(const SymbolEntry* callee) {
  // A callee counts as pending when it is another procedure of this module that exposes its
  // register use but has not had it recorded yet.
  return callee != procedureOfTrees() && callee->linkage != LINKAGE_BUILTIN_CODE &&
         callee->storageClass != STORAGE_EXTERNAL_REFERENCE && exposesRegisterUse(callee) &&
         (callee->registerUseFlags & REGISTER_USE_RECORDED) == 0;
}

// A CFP names the type of the procedure it calls through, not a callee.
void noteCallee(WcodeNode* call) {
  SymbolEntry* callee = call->op == OP_CFP ? nullptr : call->symbol;
  SymbolEntry* procedure = procedureOfTrees();
  if (!callee) {
    loseRegisterUseExposure();
    return;
  }
  // A procedure that calls a setjmp function is marked so that its own calls are not turned into
  // tail calls.
  if ((callee->procFlags & PROC_SETJMP) && procedure) procedure->procFlags |= PROC_NO_TAIL_CALLS;
  if (callee != procedure) loseRegisterUseExposure();
  if (queuesProcedures() && pendingCallOf(callee)) ++entryBeingRead.pendingCalls;
}

// The call's operands: the PAR entries when there were PAR records, else popped.
void takeCallOperands(WcodeNode* call, int arguments) {
  int count = infoOf(call).pops + arguments;
  if (count > call->operandSlots) invalidTrees(__LINE__);
  if (builder.parameterCount == 0) {
    popOperands(call, count);
    return;
  }
  // The array may be shorter than the argument count, since it grows just as far as the PAR
  // indexes seen.
  if (size_t(arguments) > builder.parameters.size()) invalidTrees(__LINE__);
  call->height = 1;
  for (int i = 0; i < arguments; ++i) {
    WcodeNode*& entry = builder.parameters[size_t(i)];
    // An index that had no PAR record is still null here.
    if (!entry) invalidTrees(__LINE__);
    setOperand(call, i, entry);
    // Cleared so that the next call with PAR records cannot pick up an argument of this one.
    entry = nullptr;
  }
  // What the operator itself pops beyond its arguments still comes from the stack.
  for (int i = arguments; i < count; ++i) setOperand(call, i, pop());
  call->operandCount = uint16_t(count);
  builder.parameterCount = 0;
}

// VPALI operands give their operand 0 to the call and are chained on its arguments.
void chainArgumentAreas(WcodeNode* call) {
  WcodeNode** tail = &call->arguments;
  for (int i = 0; i < call->operandCount; ++i) {
    WcodeNode* area = call->operand(i);
    if (area->op != OP_VPALI || area->operandCount == 0) continue;
    // The hold on the inner operand passes from the area to the call without a change of count.
    // The area's slot is nulled so that releasing the area leaves the operand alone.
    call->operands()[i] = area->operand(0);
    area->operands()[0] = nullptr;
    *tail = area;
    tail = &area->next;
  }
}

bool sixteenBitLinkage(uint8_t linkage) {
  return linkage == LINKAGE_CODE_FAR16_CDECL || linkage == LINKAGE_CODE_FAR16_PASCAL ||
         linkage == LINKAGE_CODE_FAR16_FASTCALL;
}

bool buildCall(WcodeNode* call) {
  ++builder.blockCalls;
  noteCallee(call);
  // Null for calls without a named callee.
  SymbolEntry* callee = call->symbol;
  if (callee && callee->linkage == LINKAGE_BUILTIN_CODE && callee->definedName &&
      std::strcmp(callee->definedName, "__alloca") == 0) {
    // The call node is reused as an SNEW and pushed as a value. It has already been counted in
    // blockCalls.
    call->op = OP_SNEW;
    call->operandCount = 0;
    buildStackAllocation(call);
    return false;
  }
  // A callee without a result type entry returns nothing: the call has the callee's own
  // (function) type then.
  if (call->type == WDT_FUNCTION) call->type = WDT_VOID;
  takeCallOperands(call, call->operandCount);
  chainArgumentAreas(call);
  SymbolEntry* procedure = procedureOfTrees();
  if (sixteenBitLinkage(call->modifier) && procedure) {
    uint32_t bytes = argumentBytes(call);
    // Keeps the largest area that a 16-bit call of this procedure needs, not the sum: calls of 8
    // and 12 bytes give 12.
    if (bytes > procedure->argumentArea16) procedure->argumentArea16 = uint16_t(bytes);
  }
  // One call operator serves both uses, so the result type decides as well as the table whether
  // this is a statement or a value.
  bool statement = call->type == WDT_VOID || infoOf(call).pushes == 0;
  if (!statement) push(call);
  if (call->type == WDT_FLOAT_PAIR) {
    WcodeNode* image = newNode(OP_IMG, call->formatClass, WDT_FLOAT_PAIR, call->size);
    // The image and its call find each other through prev. The image is pushed last, so it becomes
    // operand 0 of a consumer that takes both.
    image->prev = call;
    call->prev = image;
    push(image);
  }
  return statement;
}

// ---- Copies ------------------------------------------------------------------------------

struct Chain {
  WcodeNode* first = nullptr;
  WcodeNode* last = nullptr;
  void append(WcodeNode* statement) {
    if (last) last->next = statement;
    statement->prev = last;
    if (!first) first = statement;
    last = statement;
  }
};

// Copies count entries from depth on: each is stored into a temporary, pushed again on
// top, and its slot loads the temporary.
void buildCopies(int64_t depth, int64_t count, Chain* chain) {
  if (depth < 0 || depth >= copyDepthLimit || count < 0) invalidTrees(__LINE__);
  for (int64_t i = 0; i < count; ++i) {
    // After i copies there are i more entries on top, so the entry first found at depth + i now
    // lies at depth + 2i. From a b c with depth 1 and count 2, b is copied and then a: T2 T1 c b
    // a.
    WcodeNode*& slot = entryAt(depth + 2 * i);
    WcodeNode* entry = slot;
    WcodeNode* store = newNode(OP_STR, FmtSymRef, entry->type, entry->size);
    setOperand(store, 0, entry);
    store->operandCount = 1;
    store->refCount = store->useCount = 1;
    WcodeNode* load = newNode(OP_LOD, FmtSymRef, entry->type, entry->size);
    store->copyPartner = load;
    load->copyPartner = store;
    // The slot must be written before the push, which may move the stack and leave the reference
    // dangling.
    slot = load;
    push(entry);
    // The store has no symbol yet. It is registered here so that pruning can drop it or
    // createCopyTemporaries can complete it.
    builder.copyStoreIndex[store] = builder.copyStores.size();
    builder.copyStores.push_back(store);
    chain->append(store);
  }
}

// ---- The statement loop ------------------------------------------------------------------

void countNode() {
  if (queuesProcedures()) ++entryBeingRead.nodeCount;
}

enum class Built { Value, Statement, Consumed, EndOfInput };

Built buildNode(WcodeNode* node, Chain* chain) {
  node->line = uint16_t(builder.line);
  node->height = 1;
  // Set before the node is built, so that what follows the ENT is charged to the new procedure.
  if (node->op == OP_ENT) builder.procedure = node->symbol;
  switch (infoOf(node).treeCase) {
    case CASE_CALL: return buildCall(node) ? Built::Statement : Built::Value;
    case CASE_DUP:
    case CASE_OVER: {
      bool over = node->op == OP_OVER;
      // DUP is OVER with depth 0 and count 1. The numbers are read before the node is released.
      int64_t depth = over ? node->value1 : 0, count = over ? node->value2 : 1;
      releaseNode(node);
      buildCopies(depth, count, chain);
      // The chain is empty on entry, so it has a first statement just when a store was made; a
      // count of 0 lets the loop go on.
      return chain->first ? Built::Consumed : Built::Value;
    }
    case CASE_SWAP: {
      std::swap(entryAt(0), entryAt(1));
      releaseNode(node);
      return Built::Value;
    }
    case CASE_DIVIDE: buildDivision(node); return Built::Value;
    case CASE_END_OF_INPUT:
      // The record goes back to the head so that readProcedure sees it and stops. The scanned run
      // no longer describes the head, so it is forgotten.
      builder.lookahead.push_front(node);
      builder.leadingRun.known = false;
      return Built::EndOfInput;
    case CASE_PARAMETER: buildParameter(node); return Built::Value;
    case CASE_SUBTRACT:
      // The difference of two pointers is a signed number. The type is set first, because
      // buildPlain would otherwise hand down the pointer type of operand 0 to an untyped node.
      if (entryAt(0)->type == WDT_POINTER && entryAt(1)->type == WDT_POINTER) {
        node->type = WDT_SIGNED;
        node->size = 4;
      }
      buildPlain(node);
      break;
    case CASE_ADDRESS_ARITHMETIC:
      buildPlain(node);
      // The result has the type of the entry pushed first, so this overrides what buildPlain may
      // have taken from operand 0.
      node->type = node->operand(1)->type;
      node->size = node->operand(1)->size;
      break;
    case CASE_COMPARE:
    case CASE_NOT: buildComparison(node); break;
    case CASE_INDIRECT:
    case CASE_STORE:
      foldMemberOffset(node);
      buildPlain(node);
      break;
    case CASE_RESULT: buildResult(node); break;
    case CASE_KILL:
      if (node->symbol) node->symbol->symbolFlags |= SYM_TEMPORARY;
      releaseNode(node);
      return Built::Value;
    case CASE_STACK_ALLOCATION: buildStackAllocation(node); break;
    case CASE_CHECK: buildCheck(node); break;
    case CASE_NOTHING: releaseNode(node); return Built::Value;
    case CASE_LINE:
      builder.line = node->value2;
      buildPlain(node);
      break;
    case CASE_BEGIN_SCOPE:
    case CASE_END_SCOPE: buildScope(node); break;
    default: buildPlain(node); break;
  }
  return infoOf(node).pushes == 0 ? Built::Statement : Built::Value;
}

}  // namespace

WcodeNode* buildTree(WcodeNode** last) {
  Chain chain;
  for (;;) {
    WcodeNode* node = takeRecord();
    if (!node) break;
    countNode();
    Built built = buildNode(node, &chain);
    if (built == Built::EndOfInput) break;
    if (built == Built::Value) continue;
    WcodeNode* statement = built == Built::Consumed ? chain.last : node;
    if (built == Built::Statement) {
      // The block's list is the one holder of a statement, so a single release frees it.
      node->refCount = node->useCount = 1;
      chain.append(node);
    }
    // Values may stay on the stack between two statements of a block, as after DUP, but not across
    // a block boundary. There it is reported as an error and reading goes on.
    if (builder.stack.empty()) break;
    if (!infoOf(statement).endsBlock && !nextRecordStartsBlock()) break;
    reportMessageWithSeverity(MOD_QWEXPR, msg::KJT4005, errorSeverity, __LINE__, uint16_t(builder.line));
    break;
  }
  // When null is returned, *last is left as it was.
  if (chain.first) *last = chain.last;
  return chain.first;
}

namespace {

// ---- Blocks ------------------------------------------------------------------------------

// A walk over a tree that visits each shared node once (DIV/MOD pairs share their
// operands).
struct TreeWalk {
  // Use a fresh one for each walk: a node already seen counts as done.
  std::unordered_set<const WcodeNode*> seen;
  bool first(const WcodeNode* node) { return node && seen.insert(node).second; }
};

bool hasSideEffect(WcodeNode* node, TreeWalk* walk) {
  if (!walk->first(node)) return false;
  // A call or the image of its pair result makes the whole tree worth keeping, so callCount stays
  // right after pruning.
  if (isCall(node) || node->op == OP_IMG) return true;
  if ((node->op == OP_LOD || node->op == OP_IND) && accessesVolatile(node)) return true;
  for (int i = 0; i < node->operandCount; ++i)
    if (hasSideEffect(node->operand(i), walk)) return true;
  return false;
}

// The stores of copies whose loads are in this tree.
void collectCopyStores(WcodeNode* node, std::vector<WcodeNode*>* stores, TreeWalk* walk) {
  if (!walk->first(node)) return;
  if (node->op == OP_LOD && node->copyPartner) stores->push_back(node->copyPartner);
  for (int i = 0; i < node->operandCount; ++i) collectCopyStores(node->operand(i), stores, walk);
}

void pruneDiscardedValues(BasicBlock* block) {
  std::vector<WcodeNode*> pops, stores;
  for (WcodeNode* s = block->first; s; s = s->next)
    if (s->op == OP_POP && s->operandCount == 1) {
      TreeWalk walk;
      if (!hasSideEffect(s->operand(0), &walk)) pops.push_back(s);
    }
  if (pops.empty()) return;
  for (WcodeNode* popStatement : pops) {
    TreeWalk walk;
    // The stores must be collected first: releasing a load cuts its link to the store.
    collectCopyStores(popStatement->operand(0), &stores, &walk);
    deleteStatement(block, popStatement);
  }
  std::unordered_set<WcodeNode*> unused(stores.begin(), stores.end());
  for (WcodeNode* s = block->first; s;) {
    // Read before the deletion, which may unlink and release the statement.
    WcodeNode* next = s->next;
    if (unused.count(s)) {
      s->copyPartner = nullptr;
      // The entry is nulled and not erased, so the positions kept in copyStoreIndex stay valid.
      builder.copyStores[builder.copyStoreIndex[s]] = nullptr;
      builder.copyStoreIndex.erase(s);
      deleteStatement(block, s);
    }
    s = next;
  }
}

// The DUP/OVER stores of the procedure get their temporaries.
void createCopyTemporaries() {
  for (WcodeNode* store : builder.copyStores) {
    if (!store) continue;  // deleted with a discarded value
    // Store and load get the same symbol, which is what makes them one copy. The load can already
    // be gone while its store remains.
    SymbolEntry* temporary = newTemporary(store->type, uint32_t(store->size), builder.procedure);
    store->symbol = temporary;
    store->aux = temporary;
    store->storageKind = 6;
    if (WcodeNode* load = store->copyPartner) {
      load->symbol = temporary;
      load->aux = temporary;
      load->storageKind = 6;
    }
  }
  builder.copyStores.clear();
  builder.copyStoreIndex.clear();
}

void dropLookahead() { releaseTree(takeRecord(), true); }

}  // namespace

BasicBlock* readBasicBlock() {
  builder.blockCalls = 0;
  WcodeNode* last = nullptr;
  WcodeNode* first = buildTree(&last);
  if (!first) return nullptr;
  BasicBlock* block = allocBlock();
  appendStatements(block, first, last);
  // OPTN and LOC statements before an ENT open the procedure's first block with it.
  bool beforeEntry = leadsToEntry(first->op) && first == last;
  for (;;) {
    if (infoOf(last).endsBlock) break;
    // After a leading OPTN the next LOC or ENT would count as a block start; this exception keeps
    // OPTN, LOC and ENT together in one block.
    bool entryFollows = beforeEntry && lookaheadOpensProcedure();
    if (!entryFollows && nextRecordStartsBlock()) break;
    first = buildTree(&last);
    if (!first) break;
    appendStatements(block, first, last);
    beforeEntry = beforeEntry && leadsToEntry(first->op) && first == last;
  }
  block->callCount = builder.blockCalls;
  // Waits for the whole block, because a copy's store and the POP of its load can be several
  // statements apart.
  pruneDiscardedValues(block);
  return block;
}

BasicBlock* readProcedure() {
  const WcodeNode* ahead = peekRecord();
  if (!ahead || ahead->op == OP_EOF) return nullptr;
  BasicBlock* first = readBasicBlock();
  if (!first) return nullptr;
  BasicBlock* last = first;
  // Loose LOC and UJP records behind the first block are dropped, but a LOC run that leads to an
  // ENT is kept for the next procedure.
  for (const WcodeNode* next = peekRecord(); next && (next->op == OP_LOC || next->op == OP_UJP) &&
                                             !lookaheadOpensProcedure();
       next = peekRecord())
    dropLookahead();
  for (;;) {
    const WcodeNode* next = peekRecord();
    if (!next || next->op == OP_EOF || next->op == OP_ENT || lookaheadOpensProcedure()) break;
    BasicBlock* block = readBasicBlock();
    if (!block) break;
    block->prev = last;
    last->next = block;
    last = block;
    while (peekRecord() && peekRecord()->op == OP_UJP) dropLookahead();
  }
  // As in the statement lists, the first block's prev is the last block, while the last block's
  // next stays null.
  first->prev = last;
  // The module's own list has no ENT and leaves currentProcedure unchanged.
  if (WcodeNode* entry = procedureEntry(first)) currentProcedure = entry->symbol;
  createCopyTemporaries();
  return first;
}

WcodeNode* procedureEntry(const BasicBlock* blocks) {
  if (!blocks) return nullptr;
  for (WcodeNode* s = blocks->first; s; s = s->next) {
    if (s->op == OP_ENT) return s;
    if (!leadsToEntry(s->op)) return nullptr;
  }
  return nullptr;
}

// An operand shared within the tree is copied once for each use, so the result shares no nodes.
// Links to neighbours, pair partners, copies and argument areas are dropped, and the root comes
// back without a hold: the caller must add one.
WcodeNode* copyTree(WcodeNode* node) {
  if (!node) return nullptr;
  WcodeNode* copy = allocTreeNode(node->operandSlots);
  std::memcpy(static_cast<void*>(copy), node, sizeof(WcodeNode));
  copy->next = copy->prev = copy->arguments = nullptr;
  copy->copyPartner = nullptr;
  copy->result = nullptr;
  copy->refCount = copy->useCount = 0;
  for (int i = 0; i < node->operandCount; ++i) {
    WcodeNode* operand = copyTree(node->operand(i));
    copy->operands()[i] = operand;
    if (operand) hold(operand);
  }
  return copy;
}

void releaseTree(WcodeNode* node, bool recursive) {
  // A node shared by two statements whose generators used up its references is reached
  // from both; the second time it is already cleared on the free list (no slots).
  if (!node || node->operandSlots == 0) return;
  if (isCall(node)) {
    WcodeNode* area = node->arguments;
    node->arguments = nullptr;
    // The areas hang on the call's chain and not among its operands, so they need their own walk.
    while (area) {
      WcodeNode* next = area->next;
      area->next = nullptr;
      releaseTree(area, true);
      area = next;
    }
  }
  if ((node->op == OP_BSCP || node->op == OP_ESCP) && node->storageKind == 8) {
    auto* partner = static_cast<WcodeNode*>(node->aux);
    // A scope marker makes no sense alone, so both become NOP. The partner keeps its place in its
    // list.
    node->op = OP_NOP;
    node->storageKind = 0;
    node->aux = nullptr;
    if (partner) {
      partner->op = OP_NOP;
      partner->storageKind = 0;
      partner->aux = nullptr;
    }
  }
  // The node goes with its last hold; the generators' uses may have taken its count
  // below 1 already. Its operands go with it.
  int32_t holders = node->refCount;
  bool tailCall = (node->treeFlags & TREE_TAIL_CALL) != 0;
  // A call marked as a tail call goes while it still has two holders.
  bool goes = holders <= 1 || (tailCall && holders == 2);
  // Operands are released just when the node goes; until then its other holders still need them.
  if (recursive && goes)
    for (int i = 0; i < node->operandCount; ++i) releaseTree(node->operand(i), true);
  --node->useCount;
  --node->refCount;
  if (goes) {
    // A division and its remainder stay paired while either keeps a holder.
    if ((node->op == OP_DIV || node->op == OP_MOD) && node->next) {
      node->next->next = nullptr;
      node->next = nullptr;
    }
    // The surviving half of a copy must not keep a pointer to the released one.
    if (node->copyPartner) node->copyPartner->copyPartner = nullptr;
    releaseNode(node);
  }
}

void deleteStatement(BasicBlock* block, WcodeNode* statement) {
  bool first = statement == block->first;
  if (!first && statement->next) {
    statement->prev->next = statement->next;
    statement->next->prev = statement->prev;
    releaseTree(statement, true);
    return;
  }
  // The first and last statements stay as NOP, so block->first and the tail link in its prev
  // remain valid.
  for (int i = 0; i < statement->operandCount; ++i) releaseTree(statement->operand(i), true);
  statement->operandCount = 0;
  statement->op = OP_NOP;
}

void releaseBlockStatements(BasicBlock* block) {
  WcodeNode* s = block->first;
  block->first = nullptr;
  while (s) {
    WcodeNode* next = s->next;
    s->next = s->prev = nullptr;
    releaseTree(s, true);
    s = next;
  }
}

uint32_t argumentBytes(const WcodeNode* call) {
  uint32_t bytes = 0;
  for (int i = 0; i < call->operandCount; ++i) {
    const WcodeNode* argument = const_cast<WcodeNode*>(call)->operand(i);
    // Sizes 1, 4 and 6 take 4, 4 and 8 bytes, 16 in all.
    if (argument) bytes += (uint32_t(argument->size) + 3) & ~3u;
  }
  return bytes;
}

void resetStatementTrees() {
  builder = TreeBuilder{};
  statementSequence = 0;
}

void appendStatements(BasicBlock* block, WcodeNode* first, WcodeNode* last) {
  if (!block->first) {
    block->first = first;
  } else {
    // The first statement's prev gives the tail without a walk. The links inside the added chain
    // must already be set, and its last next must be null.
    WcodeNode* tail = block->first->prev;
    tail->next = first;
    first->prev = tail;
  }
  block->first->prev = last;
}

void appendStatement(BasicBlock* block, WcodeNode* statement) {
  statement->next = nullptr;
  statement->prev = statement;
  appendStatements(block, statement, statement);
}

void insertStatementBefore(BasicBlock* block, WcodeNode* statement, WcodeNode* before) {
  statement->next = before;
  // Before the first statement this copies the tail link, which the new first statement must
  // carry.
  statement->prev = before->prev;
  if (block->first == before) block->first = statement;
  else before->prev->next = statement;
  before->prev = statement;
}

void insertStatementAfter(BasicBlock* block, WcodeNode* statement, WcodeNode* after) {
  // Behind the last statement it is an append, which also moves the tail link.
  if (after->next) insertStatementBefore(block, statement, after->next);
  else appendStatement(block, statement);
}
