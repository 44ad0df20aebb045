#include "reader/procedure_queue.h"

#include <unordered_map>
#include <vector>

#include "base/arena.h"
#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

ProcedureQueueEntry entryBeingRead;

namespace {

struct ProcedureQueue {
  ProcedureQueueEntry* deferred = nullptr;  // newest first
  int32_t queuedNodes = 0;
  bool inputEnded = false;
  PoolClass* pool = nullptr;
};
ProcedureQueue queue;

BasicBlock* readNextProcedure() {
  entryBeingRead = ProcedureQueueEntry{};
  BasicBlock* blocks = queue.inputEnded ? nullptr : readProcedure();
  if (!blocks) queue.inputEnded = true;
  return blocks;
}

void unlinkDeferred(ProcedureQueueEntry* entry) {
  if (entry->prev) entry->prev->next = entry->next;
  else queue.deferred = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  queue.queuedNodes -= entry->nodeCount;
}

// The entry's block list; the entry goes back to its pool.
BasicBlock* handOut(ProcedureQueueEntry* entry) {
  unlinkDeferred(entry);
  BasicBlock* blocks = entry->blocks;
  restoreProcedureLabels(entry->labels);
  poolRelease(queue.pool, entry);
  return blocks;
}

// Level 3: procedures with calls of procedures not compiled yet wait, newest first,
// while the waiting ones hold no more than queuedNodeLimit nodes.
BasicBlock* nextFromQueue(BasicBlock* blocks) {
  while (blocks && procedureEntry(blocks) && entryBeingRead.pendingCalls != 0) {
    if (!queue.pool) queue.pool = poolForSize(sizeof(ProcedureQueueEntry));
    auto* entry = static_cast<ProcedureQueueEntry*>(poolAlloc(queue.pool));
    if (!entry) reportMessage(MOD_QWMAIN, msg::KJT4004, __LINE__, 0);
    *entry = entryBeingRead;
    entry->blocks = blocks;
    entry->procedure = procedureEntry(blocks)->symbol;
    entry->labels = takeProcedureLabels();
    entry->prev = nullptr;
    entry->next = queue.deferred;
    if (queue.deferred) queue.deferred->prev = entry;
    queue.deferred = entry;
    queue.queuedNodes += entry->nodeCount;
    if (queue.queuedNodes > queuedNodeLimit) return handOut(entry);
    // The labels read so far are the deferred procedure's: the next one numbers its own.
    clearSymbolSlots();
    blocks = readNextProcedure();
  }
  if (blocks) return blocks;
  return queue.deferred ? handOut(queue.deferred) : nullptr;
}

}  // namespace

BasicBlock* nextProcedure() {
  BasicBlock* blocks = readNextProcedure();
  if (queuesProcedures() && optLevel >= 3) blocks = nextFromQueue(blocks);
  if (!blocks) return nullptr;
  linkParameterSymbols(blocks);
  if (queuesProcedures() && optLevel >= 3) eliminateTailRecursion(blocks);
  return blocks;
}

void releaseProcedure(BasicBlock* blocks) {
  if (!blocks) return;
  BasicBlock* last = blocks->prev ? blocks->prev : blocks;
  last->next = blockFreeList;
  blockFreeList = blocks;
  statementSequence = 0;
  freeReleasedLargeNodes();
}

void linkParameterSymbols(BasicBlock* blocks) {
  WcodeNode* entry = procedureEntry(blocks);
  if (!entry || !entry->symbol) return;
  SymbolEntry** link = &entry->symbol->nextParameter;
  for (WcodeNode* s = entry->next; s; s = s->next) {
    if (s->op != OP_PSTR || !s->symbol) continue;
    *link = s->symbol;
    link = &s->symbol->nextParameter;
  }
  *link = nullptr;
}

namespace {

constexpr uint8_t LABEL_LOOP_HEAD_KIND = LABEL_LOOP_HEAD;

// A statement and the block that holds it.
struct Placed {
  WcodeNode* statement;
  BasicBlock* block;
};

WcodeNode* selfCallOf(const WcodeNode* statement, const SymbolEntry* procedure) {
  const WcodeNode* call = statement;
  if (statement->op == OP_RSTR) {
    if (statement->type == WDT_STRUCTURE || statement->type == WDT_ARRAY || statement->type == WDT_UNION ||
        statement->operandCount == 0)
      return nullptr;
    call = const_cast<WcodeNode*>(statement)->operand(0);
  }
  if (call->op != OP_CUP || call->symbol != procedure) return nullptr;
  return const_cast<WcodeNode*>(call);
}

// Whether the statement after this one (LAB and LOC skipped, on into the following
// blocks) returns.
bool returnFollows(const WcodeNode* statement, const BasicBlock* block) {
  const WcodeNode* s = statement->next;
  for (;;) {
    for (; s; s = s->next) {
      if (s->op == OP_LAB || s->op == OP_LOC) continue;
      return s->op == OP_RET || (s->op == OP_UJP && s->value1 == 1);
    }
    block = block->next;
    if (!block) return false;
    s = block->first;
  }
}

WcodeNode* statementNode(uint8_t op, SymbolEntry* symbol, uint8_t type, int32_t size) {
  WcodeNode* node = allocTreeNode(0);
  node->op = op;
  node->formatClass = FmtSymRef;
  node->symbol = symbol;
  node->aux = symbol;
  node->type = type;
  node->size = size;
  node->height = 1;
  return node;
}

void hold(WcodeNode* parent, WcodeNode* operand) {
  parent->operands()[0] = operand;
  parent->operandCount = 1;
  setHeightAbove(parent, operand->height);
  ++operand->refCount;
  ++operand->useCount;
}

void insertBefore(BasicBlock* block, WcodeNode* before, WcodeNode* statement) {
  statement->line = before->line;
  statement->refCount = statement->useCount = 1;
  insertStatementBefore(block, statement, before);
}

// The LAB of the loop head or a UJP to it.
WcodeNode* loopHeadNode(uint8_t op, uint8_t formatClass, SymbolEntry* label) {
  WcodeNode* node = statementNode(op, label, WDT_POINTER, 4);
  node->formatClass = formatClass;
  node->value2 = LABEL_LOOP_HEAD_KIND;
  return node;
}

// The first block split after the loop head: the rest moves to a new block that
// starts with the loop head's label.
void placeLoopHead(BasicBlock* first, WcodeNode* head, SymbolEntry* label) {
  WcodeNode* lab = loopHeadNode(OP_LAB, FmtLabelDef, label);
  lab->line = head->line;
  lab->refCount = lab->useCount = 1;
  BasicBlock* loop = allocBlock();
  WcodeNode* blockLast = first->first->prev;
  WcodeNode* rest = head->next;
  lab->next = rest;
  lab->prev = rest ? blockLast : lab;
  if (rest) rest->prev = lab;
  loop->first = lab;
  head->next = nullptr;
  first->first->prev = head;
  loop->next = first->next;
  if (first->next) first->next->prev = loop;
  else first->prev = loop;
  loop->prev = first;
  first->next = loop;
}

// Where the loop head goes: after the first LEX of the procedure's level in the first
// block, else after the statement that follows ENT.
WcodeNode* loopHeadPlace(BasicBlock* first, WcodeNode* entry, const SymbolEntry* procedure) {
  int32_t level = procedure->nestingLevel ? procedure->nestingLevel : 1;
  for (WcodeNode* s = first->first; s; s = s->next)
    if (s->op == OP_LEX && s->value1 == level) return s;
  return entry->next ? entry->next : entry;
}

std::vector<SymbolEntry*> parametersOf(const SymbolEntry* procedure) {
  std::vector<SymbolEntry*> parameters;
  for (SymbolEntry* p = procedure->nextParameter; p; p = p->nextParameter) parameters.push_back(p);
  return parameters;
}

// The call's arguments into temporaries, the parameters from them, a jump to the loop
// head in place of the statement, and the rest of the block released.
void rewriteSelfCall(const Placed& placed, WcodeNode* call, SymbolEntry* procedure,
                     const std::vector<SymbolEntry*>& parameters, SymbolEntry* label) {
  BasicBlock* block = placed.block;
  WcodeNode* statement = placed.statement;
  int count = call->operandCount;
  std::vector<SymbolEntry*> temporaries;
  for (int a = 0; a < count; ++a) {  // argument order: the deepest operand first
    WcodeNode* argument = call->operand(count - 1 - a);
    SymbolEntry* temporary = newTemporary(argument->type, uint32_t(argument->size), procedure);
    WcodeNode* store = statementNode(OP_STR, temporary, argument->type, argument->size);
    hold(store, argument);
    insertBefore(block, statement, store);
    temporaries.push_back(temporary);
  }
  for (int a = 0; a < count; ++a) {
    SymbolEntry* parameter = parameters[size_t(a)];
    SymbolEntry* temporary = temporaries[size_t(a)];
    WcodeNode* load = statementNode(OP_LOD, temporary, temporary->dataType, int32_t(temporary->size));
    WcodeNode* store = statementNode(OP_STR, parameter, parameter->dataType, int32_t(parameter->size));
    hold(store, load);
    insertBefore(block, statement, store);
  }
  WcodeNode* jump = loopHeadNode(OP_UJP, FmtLabelRef, label);
  insertBefore(block, statement, jump);
  // The jump ends the block: the call's statement and all after it go.
  WcodeNode* s = statement;
  jump->next = nullptr;
  block->first->prev = jump;
  while (s) {
    WcodeNode* next = s->next;
    s->next = s->prev = nullptr;
    releaseTree(s, true);
    s = next;
  }
}

}  // namespace

void eliminateTailRecursion(BasicBlock* blocks) {
  WcodeNode* entry = procedureEntry(blocks);
  if (!entry || !entry->symbol) return;
  SymbolEntry* procedure = entry->symbol;
  if (procedure->procFlags & PROC_NO_TAIL_CALLS) return;
  std::vector<SymbolEntry*> parameters = parametersOf(procedure);
  std::vector<WcodeNode*> candidates;
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next) {
      WcodeNode* call = selfCallOf(s, procedure);
      if (!call || size_t(call->operandCount) != parameters.size() || !returnFollows(s, b)) continue;
      if (!readerHooks.canStoreArgumentsOverParameters ||
          !readerHooks.canStoreArgumentsOverParameters(call, 0))
        continue;
      candidates.push_back(s);
    }
  if (candidates.empty()) return;
  SymbolEntry* label = newLabel(0, LABEL_LOOP_HEAD_KIND);
  placeLoopHead(blocks, loopHeadPlace(blocks, entry, procedure), label);
  // The blocks of the candidates, after the split.
  std::unordered_map<WcodeNode*, BasicBlock*> blockOf;
  for (WcodeNode* c : candidates) blockOf[c] = nullptr;
  for (BasicBlock* b = blocks; b; b = b->next)
    for (WcodeNode* s = b->first; s; s = s->next)
      if (auto found = blockOf.find(s); found != blockOf.end()) found->second = b;
  for (WcodeNode* c : candidates)
    rewriteSelfCall({c, blockOf[c]}, selfCallOf(c, procedure), procedure, parameters, label);
}

void resetProcedureQueue() {
  entryBeingRead = ProcedureQueueEntry{};
  queue = ProcedureQueue{};
}
