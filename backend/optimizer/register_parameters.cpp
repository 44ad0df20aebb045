/*
 * Assigns a procedure's parameters to the registers they arrive in and builds the statements that
 * move them to memory. setupRegisterParameters walks the PSTR statements after the entry and
 * records the bindings in the global entryRegisters; spillPendingRegisterParameters walks the same
 * statements, at once or later, and turns the bindings still pending into stores. A slot's
 * non-null declaration links the two steps. The marker builder and the mask function also serve
 * the promotion of temporaries.
 */
#include "optimizer/register_parameters.h"

#include "base/messages.h"
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

// count and mask must agree with the slots that hold a variable; the tree invariant check compares
// them.
ProcedureRegisterState entryRegisters;
RegisterParameterHooks registerParameterHooks;

namespace {

// The register convention's parameter registers, zero-terminated: EAX, EDX, ECX and the
// first four x87 registers.
constexpr int32_t generalParameterRegisters[] = {1, 4, 3, 0};
constexpr int32_t x87ParameterRegisters[] = {29, 30, 31, 32, 0};
// The descriptor of the caller: two bits for each of twelve argument dwords.
constexpr int descriptorUnits = 24;
constexpr int unitsPerDword = 2;
// Procedure flags of the definition: arguments in memory, prototype.

int listLength(const int32_t* list) {
  int n = 0;
  while (list[n]) ++n;
  return n;
}


// Takes one unit pair per dword of the parameter's argument area, as the caller's
// descriptor gives it one slot each, while units are left.
void consumeDwords(int& units, const SymbolEntry* parameter) {
  // Rounds the area up to whole dwords: 10 bytes make 3 dwords and take 6 units. Units stop at 0,
  // so an argument larger than the rest of the descriptor uses it up without going negative.
  for (uint32_t dwords = (argumentAreaOf(parameter) + 3) / 4; dwords > 0 && units > 0; --dwords) units -= unitsPerDword;
}

void bindSlot(RegisterParameterSlot& slot, WcodeNode* declaration, int32_t registerCode) {
  slot.variable = declaration->symbol;
  slot.registerCode = registerCode;
  slot.declaration = declaration;
}

}  // namespace

void bindBlockSlot(BasicBlock* block, SymbolEntry* variable, int32_t registerCode, uint32_t size) {
  BlockRegisterSlot* slot = blockRegisterSlot(block, registerCode, true);
  if (!slot) return;
  // Must come before the variable is set below: an empty slot is recognized by its null variable.
  // Rebinding an occupied slot replaces the variable but leaves the count alone.
  if (!slot->variable) block->registerCount += registerCode >= REG_ST0 ? 16 : 1;
  if (slot->variable != variable || !slot->value)
    slot->value = registerParameterHooks.newRegisterVariable
                      ? registerParameterHooks.newRegisterVariable(registerCode, size)
                      : nullptr;
  slot->variable = variable;
  slot->registerCode = registerCode;
  block->registerUseMask |= registerMaskBit(registerCode);
}

WcodeNode* nodeLike(const WcodeNode* pattern, uint8_t op, int32_t registerCode) {
  WcodeNode* node = allocTreeNode(standardOperandSlots);
  node->op = op;
  node->symbol = pattern->symbol;
  node->aux = pattern->aux;
  node->type = pattern->type;
  node->size = pattern->size;
  node->formatClass = pattern->formatClass;
  node->line = pattern->line;
  node->sequence = pattern->sequence;
  node->value2 = registerCode;
  // The tree invariants require both counts to equal the number of holders, so the new node must
  // be put in exactly one place, as a statement or as an operand.
  node->useCount = node->refCount = 1;
  node->height = 1;
  return node;
}

uint16_t registerMaskBit(int32_t registerCode) {
  // Code 30, the second x87 register, gives 0x200; ECX, code 3, gives 4. The two ranges share no
  // bits, so one 16-bit mask serves both kinds.
  if (registerCode >= REG_ST0 && registerCode <= REG_ST7) return uint16_t(0x100u << (registerCode - REG_ST0));
  return registerCode >= REG_EAX && registerCode <= REG_ESI ? uint16_t(1u << (registerCode - 1)) : 0;
}

void spillRegisterVariable(BasicBlock* block, WcodeNode* statement, WcodeNode* variable,
                           int32_t registerCode) {
  bindBlockSlot(block, variable->symbol, registerCode, uint32_t(variable->size));
  WcodeNode* load = nodeLike(variable, OP_LGR, registerCode);
  load->treeFlags |= TREE_LAST_REGISTER_USE;
  WcodeNode* store = nodeLike(variable, OP_STR, 0);
  // value1 of a PSTR is not carried over to the store, which then starts at 0; for other nodes it
  // is kept.
  store->value1 = variable->op == OP_PSTR ? 0 : variable->value1;
  store->operandCount = 1;
  store->operands()[0] = load;
  store->height = 2;
  // The anchor moves on to the marker, so the final order is statement, KGR, STR.
  WcodeNode* anchor = statement;
  if (registerCode < REG_ST0) {
    WcodeNode* marker = nodeLike(variable, OP_KGR, registerCode);
    marker->type = 0;
    marker->size = 0;
    insertStatementAfter(block, marker, anchor);
    anchor = marker;
  }
  insertStatementAfter(block, store, anchor);
}

WcodeNode* insertRegisterMarker(const WcodeNode* load, WcodeNode* statement, BasicBlock* block, int32_t countsAsUse,
                                bool before, int32_t registerCode) {
  WcodeNode* marker = nodeLike(load, OP_KGR, registerCode);
  marker->type = 0;
  marker->size = 0;
  marker->value1 = 0;
  marker->value3 = countsAsUse;
  // nodeLike copied the position of the load, which may stand in another block; the marker takes
  // that of its neighbour instead.
  marker->line = statement->line;
  marker->sequence = statement->sequence;
  if (before) insertStatementBefore(block, marker, statement);
  else insertStatementAfter(block, marker, statement);
  return marker;
}

WcodeNode* markX87Registers(WcodeNode* statement, SymbolEntry* variable, BasicBlock* block,
                            int32_t countsAsUse, int32_t registerCode) {
  WcodeNode* marker = nullptr;
  // The statement itself may be the marker or any other operator; after it the search goes on only
  // through KGRs. Markers of general registers in the run are passed over.
  for (WcodeNode* s = statement; s && (s == statement || s->op == OP_KGR); s = s->next)
    if (s->op == OP_KGR && s->value2 == REG_ST0) {
      marker = s;
      break;
    }
  if (!marker) {
    marker = allocTreeNode(standardOperandSlots);
    marker->op = OP_KGR;
    marker->symbol = variable;
    marker->useCount = marker->refCount = 1;
    marker->height = 1;
    marker->line = statement->line;
    marker->sequence = statement->sequence;
    marker->value2 = REG_ST0;
    insertStatementAfter(block, marker, statement);
  }
  // Overwritten on each call, whereas the register bits in value1 accumulate: the last caller
  // decides whether the marker counts as a use.
  marker->value3 = countsAsUse;
  // Register 29 adds bit 1 and register 31 adds bit 4, so one marker can stand for several x87
  // registers.
  if (registerCode >= REG_ST0 && registerCode - REG_ST0 < 32)
    marker->value1 |= int32_t(1u << (registerCode - REG_ST0));
  return marker;
}

void setupRegisterParameters(BasicBlock* blocks) {
  WcodeNode* entry = procedureEntry(blocks);
  if (!entry || !entry->symbol) return;
  const SymbolEntry* procedure = entry->symbol;
  // Arguments that may live in memory (an open parameter list, prototyped or not): the
  // entry's spill by the caller's descriptor puts the register arguments into their slots,
  // and the parameters are read from there.
  if (procedure->symbolFlags & SYM_ARGUMENTS_IN_MEMORY) return;
  const int generalCount = listLength(generalParameterRegisters);
  const int x87Count = listLength(x87ParameterRegisters);
  int units = descriptorUnits;
  int i = 0, j = 0;
  // count and mask are added to, so entryRegisters must be clear beforehand. For an integer, a
  // floating value, an integer and an aggregate with a 10-byte area, units go 24, 22, 20, 18, 12.
  // The integers get EAX and EDX, the floating value code 29; count becomes 0x12 and mask 0x109.
  for (WcodeNode* s = entry->next; s; s = s->next) {
    if (s->op != OP_PSTR || !s->symbol) continue;
    if (isGeneralScalarDataType(s->type)) {
      if (units > 0) {
        // Paid even when the three general registers are used up, because the argument still
        // occupies a dword of the descriptor.
        units -= unitsPerDword;
        if (i < generalCount) {
          int32_t r = generalParameterRegisters[i];
          entryRegisters.count += 1;
          entryRegisters.mask |= registerMaskBit(r);
          bindSlot(entryRegisters.general[i], s, r);
        }
      }
      ++i;
    } else if (s->type == WDT_FLOATING) {
      if (units > 0) {
        if (j < x87Count) {
          // A floating parameter in a register takes a single pair whatever its size; from the
          // fifth on, it takes one pair for each dword of its area.
          units -= unitsPerDword;
          int32_t r = x87ParameterRegisters[j];
          entryRegisters.count += 16;
          entryRegisters.mask |= registerMaskBit(r);
          bindSlot(entryRegisters.x87[j], s, r);
        } else {
          consumeDwords(units, s->symbol);
        }
      }
      ++j;
    } else if (isAggregateDataType(s->type)) {
      consumeDwords(units, s->symbol);
    } else {
      reportMessage(MOD_QYOPT, msg::KJT4008, 0, s->line);
    }
  }
  if (optLevel < 3) spillPendingRegisterParameters(blocks);
}

namespace {

// The slot of the entry state whose parameter the PSTR declares and has not stored yet.
RegisterParameterSlot* pendingSlot(const WcodeNode* declaration) {
  // Matches by node identity, so a pass that replaces a PSTR node before the spill would lose its
  // parameter's store.
  for (RegisterParameterSlot& slot : entryRegisters.general)
    if (slot.declaration == declaration) return &slot;
  for (RegisterParameterSlot& slot : entryRegisters.x87)
    if (slot.declaration == declaration) return &slot;
  return nullptr;
}

}  // namespace

void spillPendingRegisterParameters(BasicBlock* blocks) {
  WcodeNode* entry = procedureEntry(blocks);
  if (!entry) return;
  uint32_t floatRegisterSet = 0;
  // The statements inserted after a PSTR are met next by this loop, but they are KGR and STR and
  // are passed over.
  for (WcodeNode* s = entry->next; s; s = s->next) {
    RegisterParameterSlot* slot = s->op == OP_PSTR ? pendingSlot(s) : nullptr;
    if (!slot) continue;
    int32_t r = slot->registerCode;
    spillRegisterVariable(blocks, s, s, r);
    // Makes a repeated call harmless: a parameter already stored no longer matches. The variable
    // and register stay bound, as count and mask still include them.
    slot->declaration = nullptr;
    if (r >= REG_ST0 && r - REG_ST0 <= 31) floatRegisterSet |= 1u << (r - REG_ST0);
  }
  // The first call puts a marker right after the entry, ahead of the stores, and the later ones
  // find it there and add their bits. x87[0] is filled whenever a later x87 slot is, since setup
  // binds them in order.
  for (int b = 0; b < 32; ++b)
    if (floatRegisterSet & (1u << b))
      markX87Registers(entry, entryRegisters.x87[0].variable, blocks, 0, REG_ST0 + b);
}

bool registerParameterPending(const SymbolEntry* parameter) {
  if (!parameter) return false;
  // The variable alone is not enough, because it stays in the slot after the store; the
  // declaration decides.
  for (const RegisterParameterSlot& slot : entryRegisters.general)
    if (slot.declaration && slot.variable == parameter) return true;
  for (const RegisterParameterSlot& slot : entryRegisters.x87)
    if (slot.declaration && slot.variable == parameter) return true;
  return false;
}
