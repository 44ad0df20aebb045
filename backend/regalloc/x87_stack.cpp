/*
 * Walks one piece of the instruction list and turns x87 instructions that name virtual values into
 * ones that name ST(i). allocateX87Stack steps through the piece; the handlers bring operands into
 * reach with inserted FLD, FXCH or FSTP, rewrite the current instruction and update the model.
 * That model is registerState plus x87StackDepth, with slots counted from the bottom, so a value
 * keeps its slot while its ST number shifts with pushes and pops. The remaining uses in
 * savedUseCount decide when a value leaves. Code and model must change in step, because ST numbers
 * are computed from the depth at the point of insertion.
 */
#include "regalloc/x87_stack.h"

#include <algorithm>
#include <iterator>

#include "base/arena.h"
#include "base/messages.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "optimizer/optimizer_utilities.h"
#include "regalloc/register_state.h"
#include "wcode_format.h"

// Holds the register code of the top slot, not a count: with three values it stands three above
// x87EmptyDepth, and the bottom value is then ST(2).
uint8_t x87StackDepth = x87EmptyDepth;

namespace {
constexpr uint8_t firstSlot = REG_ST0, lastSlot = REG_ST7;
constexpr int stackSize = lastSlot - firstSlot + 1;
constexpr int farUse = 25;  // a copy of memory used this far away is dropped at once
// A spill writes extendedSize bytes, 10 of these 12, so the value keeps its full 80-bit precision
// on the way out and back.
constexpr uint32_t spillTemporarySize = 12;
constexpr uint8_t extendedSize = 10;
constexpr int slotX87SecondResult = 7, slotX87Result = 6, firstArgumentSlot = 8, lastArgumentSlot = 14;
constexpr int copyKindLine = 371;
// The enumerators index registerPassSwitches.x87Stack, so their values must stay in step with that
// array.
enum GroupingSwitch { LOAD_GROUPING = 0, STORE_GROUPING = 1, COMPARE_SWAP = 2 };

// What the pass keeps for the current instruction and across the piece.
struct PassState {
  InstructionNode* lastAfter = nullptr;  // the current one, or the last inserted after it
  InstructionNode* resume = nullptr;     // where the walk goes on when the current one went
  bool removed = false;
  InstructionNode* waitExamined = nullptr;  // the last instruction examined for FWAIT
  // Set while the last x87 instruction examined was one that pushes and no FWAIT has followed it.
  bool loadPending = false;
  // Counts the coming loads whose order the last grouping already settled; until it is back at
  // zero, a load with another load behind it starts no new sort.
  int loadGroupCounter = 0;
  int storeGroupCounter = 0;
};
PassState pass;

SpillSlotFreeList<X87SpillSlot> x87SpillSlots{1, WDT_FLOATING, spillTemporarySize};

// Does not return, and callers depend on that: lastResortVictim, for one, has no slot to hand back
// after calling it.
[[noreturn]] void impossibleLayout(int line) {
  reportMessage(MOD_QWREGSFP, msg::KJT4005, line, uint16_t(messageContext.currentLine));
  backEndExit(16);
}

// A switch counts only while groupsX87Operations() holds as well; on its own it turns nothing on.
bool switchOn(GroupingSwitch which) {
  return groupsX87Operations() && registerPassSwitches.x87Stack[which];
}

// ---- The model ----

uint8_t& depth() { return x87StackDepth; }
bool isFull() { return x87StackDepth == lastSlot; }
bool isEmpty() { return x87StackDepth == x87EmptyDepth; }
int valueCount() { return x87StackDepth - x87EmptyDepth; }
VirtualRegister* holderAt(uint8_t slot) { return registerState[slot].holder; }
VirtualRegister* topValue() { return isEmpty() ? nullptr : holderAt(depth()); }
// Returns 0 for null and for a value that is not on the stack. The value's register and the slot's
// holder must agree, so a stale currentRegister left on either side is not mistaken for a
// position.
uint8_t slotOf(const VirtualRegister* value) {
  uint8_t slot = value ? value->currentRegister : 0;
  return slot >= firstSlot && slot <= depth() && holderAt(slot) == value ? slot : 0;
}
bool onStack(const VirtualRegister* value) { return slotOf(value) != 0; }
// The register code of ST(i) for the value in the slot.
uint8_t stackRegister(uint8_t slot) { return uint8_t(firstSlot + (depth() - slot)); }
// The state a value has when the current instruction does not name it. It decides how readily
// freeX87Slot gives the slot up: block values go before procedure-wide ones.
uint8_t restingState(const VirtualRegister* value) {
  return (value->registerFlags & VR_PROCEDURE_WIDE) ? RS_PROCEDURE_VALUE : RS_BLOCK_VALUE;
}
// The holder loses its register only if it still names this slot; a value already recorded in
// another slot keeps that newer position.
void clearSlot(uint8_t slot) {
  if (VirtualRegister* holder = holderAt(slot); holder && holder->currentRegister == slot)
    holder->currentRegister = REG_NONE;
  registerState[slot].holder = nullptr;
  registerState[slot].state = RS_FREE;
}
// The top value goes into the slot and the stack pops (FSTP ST(depth - slot)); the
// value that stood there leaves.
void moveTopInto(uint8_t slot) {
  // FSTP ST(0) is a plain pop, so nothing moves when the slot is the top one.
  if (slot == depth()) {
    popX87Value();
    return;
  }
  VirtualRegister* top = topValue();
  uint8_t state = registerState[depth()].state;
  // The top is cleared before it is placed again, so that its old slot is free once the depth has
  // dropped. Its state was saved above because clearing wipes it.
  clearSlot(depth());
  --depth();
  clearSlot(slot);
  takeRegister(slot, top, state);
}
// Emits no code and leaves currentRegister in the former holders untouched; slotOf still answers 0
// for them because no slot names them any more.
void resetModel() {
  for (uint8_t slot = firstSlot; slot <= lastSlot; ++slot) registerState[slot] = {};
  depth() = x87EmptyDepth;
}

// A pinned slot is passed over by the normal victim search in freeX87Slot, so reloading one
// operand does not push out the other. Null or absent values are ignored.
void pin(VirtualRegister* value) {
  if (uint8_t slot = slotOf(value)) registerState[slot].state = XS_OPERAND;
}
// Must run before the next instruction is handled, or its predecessor's operands would stay
// shielded from eviction.
void unpinAll() {
  for (uint8_t slot = firstSlot; slot <= depth(); ++slot)
    if (registerState[slot].state == XS_OPERAND) registerState[slot].state = restingState(holderAt(slot));
}

// Stops at zero, so a surplus call cannot make the count negative. Handlers consume a use before
// they ask stillNeeded, which therefore speaks of the uses after the current instruction.
void consumeUse(VirtualRegister* value) {
  if (value && value->savedUseCount > 0) --value->savedUseCount;
}
bool hasUses(const VirtualRegister* value) { return value->savedUseCount > 0; }
// A block value bound to an x87 register (a result that a return takes over in the
// piece that follows) stays on the stack after its last use here.
bool handedOver(const VirtualRegister* value) {
  return !(value->registerFlags & VR_PROCEDURE_WIDE) && value->requiredRegister >= REG_ST0 &&
         value->requiredRegister <= REG_ST7;
}
bool stillNeeded(const VirtualRegister* value) { return hasUses(value) || handedOver(value); }

// ---- Instructions ----

bool isX87Opcode(uint8_t opcode) { return opcode >= OPC_FABS && opcode <= OPC_F2XM1; }
bool pushes(uint8_t opcode) { return instructionTable[opcode].effectFlags & EFFECT_PUSHES; }
// FSTP is listed too, although its register form is no store to memory; processX87Instruction
// tells the two apart by operand 2.
bool isStoreOpcode(uint8_t opcode) {
  return opcode == OPC_FST || opcode == OPC_FIST || opcode == OPC_FSTP || opcode == OPC_FISTP;
}
bool isPseudoOrLabel(const InstructionNode* node) {
  return (instructionTable[node->opcode].kindFlags & KIND_PSEUDO) || node->opcode == OPC_LAB ||
         node->opcode == OPC_PLAB;
}

// Returns null behind the tail, which is the end condition of the forward scans here.
InstructionNode* nextInPiece(const InstructionNode* node) {
  return node == instructionListTail ? nullptr : node->next;
}

// The x87 values an instruction names: operand 1, and operand 2 when it is a register.
VirtualRegister* x87Operand(uint8_t kind, VirtualRegister* reg) {
  return kind == KIND1_REGISTER && reg && reg->registerClass == RC_X87 ? reg : nullptr;
}
VirtualRegister* firstX87Operand(const InstructionNode* node) {
  return x87Operand(node->kind1, node->operand1.reg);
}
VirtualRegister* secondX87Operand(const InstructionNode* node) { return x87Operand(node->kind2, node->base); }
// False for x87 instructions without a stack value, such as FLDCW, so a search for the next use
// passes over them.
bool namesX87Value(const InstructionNode* node) {
  return isX87Opcode(node->opcode) && (firstX87Operand(node) || secondX87Operand(node));
}

// A jump with implicit operands leaves for another procedure and is handled as a call. A call
// flagged NODE_FLOAT_RESULT_CALL is not one here and goes through the pass without effect on the
// model.
bool isCall(const InstructionNode* node) {
  if (node->opcode == OPC_CALL || node->opcode == OPC_CALL_FAR)
    return !(node->nodeFlags & NODE_FLOAT_RESULT_CALL);
  return node->opcode == OPC_JMP && node->implicitOperands;
}

// The x87 argument of a call in implicit slot 8 + k, or null.
VirtualRegister* callArgument(const InstructionNode* call, int k) {
  // Slots 8 to 14 hold at most seven arguments; an index beyond them gives null, which ends the
  // loops over k.
  int slot = firstArgumentSlot + k;
  return call->implicitOperands && slot <= lastArgumentSlot ? call->implicitOperands->slots[slot] : nullptr;
}
int callArgumentCount(const InstructionNode* call) {
  // Counts up to the first empty slot, so arguments must be filled in without gaps.
  int count = 0;
  while (callArgument(call, count)) ++count;
  return count;
}

// How far past its own position the instruction uses the value; -1 when it does not.
int useAt(const InstructionNode* node, const VirtualRegister* value, bool countArgumentPosition) {
  // Only the arguments of a call count as uses, not its results. With countArgumentPosition,
  // argument 2 seems two instructions farther away than argument 0, which is what makes
  // groupX87Loads load it earlier.
  if (isCall(node)) {
    for (int k = 0; VirtualRegister* argument = callArgument(node, k); ++k)
      if (argument == value) return countArgumentPosition ? k : 0;
    return -1;
  }
  if (!isX87Opcode(node->opcode)) return -1;
  return firstX87Operand(node) == value || secondX87Operand(node) == value ? 0 : -1;
}

int useDistanceFrom(const InstructionNode* from, const VirtualRegister* value, bool countArgumentPosition) {
  int distance = 0;
  for (const InstructionNode* node = nextInPiece(from); node; node = nextInPiece(node)) {
    ++distance;
    if (int extra = useAt(node, value, countArgumentPosition); extra >= 0) return distance + extra;
  }
  // A value with no use left in the piece gets one more than the last instruction's distance, so
  // it ranks as farther than one used in the last instruction.
  return distance + 1;
}

// Register-only instructions: FXCH ST(i) (operand 1), FLD ST(i), FSTP ST(i) (operand 2).
InstructionNode* insertRegisterForm(InstructionNode* after, uint8_t opcode, uint8_t stackCode) {
  if (opcode == OPC_FXCH)
    return insertRawInstruction(after, opcode, 0, KIND1_REGISTER, stackCode, OPK_NONE, nullptr, REG_NONE, 0);
  // For a register operand in second place the direction tells source from destination: FLD reads
  // ST(i) with 0, FSTP writes it with 1.
  uint8_t direction = opcode == OPC_FSTP ? 1 : 0;
  return insertRawInstruction(after, opcode, direction, KIND1_NONE, REG_NONE, KIND2_REGISTER, nullptr, stackCode, 0);
}
// Each call inserts directly before the current instruction, so successive calls come out in the
// order they were made.
InstructionNode* insertBefore(uint8_t opcode, uint8_t stackCode) {
  return insertRegisterForm(currentInstruction->prev, opcode, stackCode);
}
// Chains on pass.lastAfter, so successive insertions keep their order and the main walk resumes
// behind the last of them.
InstructionNode* insertAfter(uint8_t opcode, uint8_t stackCode) {
  pass.lastAfter = insertRegisterForm(pass.lastAfter, opcode, stackCode);
  return pass.lastAfter;
}
uint8_t stCode(int i) { return uint8_t(firstSlot + i); }

// The register uses an inserted node adds for the integer walk, which runs next.
void countInsertedUses(InstructionNode* node) {
  if (node->kind1 == KIND1_REGISTER && node->operand1.reg) ++node->operand1.reg->savedUseCount;
  if ((kindFlagsOf(node->kind2) & OKF_BASE) && node->base) ++node->base->savedUseCount;
  // insertMemoryForm sets the index only after insertInstruction has run, so its useCount and its
  // naming are recorded here along with the saved use.
  if ((kindFlagsOf(node->kind2) & OKF_INDEX) && node->index) {
    ++node->index->savedUseCount;
    ++node->index->useCount;
    noteRegisterNamed(node->index);
  }
}

InstructionNode* insertMemoryForm(InstructionNode* after, uint8_t opcode, uint8_t direction, uint8_t kind1,
                                  VirtualRegister* operand1, const OperandDescriptor& d, uint8_t size) {
  InstructionNode* node = insertInstruction(after, opcode, direction, kind1, FirstOperand(operand1), d.operandKind,
                                            d.operandSymbol, d.baseRegister, d.operandOffset);
  if (kindFlagsOf(d.operandKind) & OKF_INDEX) {
    node->index = d.indexRegister;
    // A descriptor without a scale gets factor 1.
    node->scale = d.operandScale ? d.operandScale : 1;
  }
  node->operandSize = size;
  countInsertedUses(node);
  return node;
}
InstructionNode* insertMemoryBefore(uint8_t opcode, uint8_t direction, const OperandDescriptor& d, uint8_t size) {
  return insertMemoryForm(currentInstruction->prev, opcode, direction, KIND1_NONE, nullptr, d, size);
}

// The home of a value as a memory operand, when it can be addressed here without code
// (an enclosing procedure's frame cannot: such a value is never dropped).
bool homeDescriptor(const VirtualRegister* value, OperandDescriptor* d) {
  // Fails without touching d, so callers can use it as a mere test, as isDroppableCopy does.
  SymbolEntry* home = value->memorySymbol;
  if (!home) return false;
  SymbolEntry* storage = containingVariable(home);
  int32_t offset = value->memoryOffset;
  uint8_t storageClass = storage->storageClass;
  if (storageClass == STORAGE_AUTOMATIC || storageClass == STORAGE_PARAMETER) {
    const SymbolEntry* owner = storage->related;
    // A frame variable of another procedure is accepted only when that procedure has the same
    // nesting level as the current one.
    if (owner && currentProcedure && owner != currentProcedure && owner->nestingLevel != currentProcedure->nestingLevel)
      return false;
  } else if (storageClass != STORAGE_PUBLIC && storageClass != STORAGE_SECOND_DATA && storageClass != STORAGE_STATIC) {
    return false;
  }
  *d = variableMemory(storage, offset);
  return true;
}
// Memory must hold the value and the home must be addressable here, since dropping relies on
// reloadX87Value fetching it again without a spill.
bool isDroppableCopy(const VirtualRegister* value) {
  OperandDescriptor d{};
  return (value->registerFlags & VR_MEMORY_VALUE) && homeDescriptor(value, &d);
}

OperandDescriptor spillMemory(const X87SpillSlot* slot) { return variableMemory(slot->temporary); }

// ---- Leaving the stack ----

// The value in the slot leaves without a trace: FSTP ST(depth - slot) before the current
// instruction (or after it), the top moving into the slot.
void discardSlot(uint8_t slot, bool after = false) {
  // The ST number is taken before the model changes, because moveTopInto lowers the depth. With
  // after, the model must already show the stack as the current instruction leaves it.
  if (after) insertAfter(OPC_FSTP, stackRegister(slot));
  else insertBefore(OPC_FSTP, stackRegister(slot));
  moveTopInto(slot);
}
void dropCopy(uint8_t slot) {
  // The holder is fetched first because discardSlot empties the slot. The flags then tell
  // reloadX87Value to read the home instead of a spill slot.
  VirtualRegister* value = holderAt(slot);
  discardSlot(slot);
  value->registerFlags |= XF_DROPPED | XF_RELOAD_HOME;
}
// Uses FSTP because x87 has no non-popping store of the 80-bit format. The value owns the spill
// slot until a reload without keep, or forgetOldValue, gives it back.
void spillTop() {
  VirtualRegister* value = topValue();
  X87SpillSlot* slot = newX87SpillSlot();
  insertMemoryBefore(OPC_FSTP, 1, spillMemory(slot), extendedSize);
  value->registerFlags |= XF_RELOAD_SPILL;
  value->spillSlot = slot;
  popX87Value();
}
// A value that must leave: discarded when dead, dropped when memory holds it, else spilled.
void evictSlot(uint8_t slot) {
  // The cheapest exit is tried first. Only the last branch stores, and it needs the value on top,
  // hence the exchange. In each case the depth falls by one.
  VirtualRegister* value = holderAt(slot);
  if (!stillNeeded(value)) {
    discardSlot(slot);
  } else if (isDroppableCopy(value)) {
    dropCopy(slot);
  } else {
    exchangeToTop(value);
    spillTop();
  }
}
// A value whose last use the current instruction was leaves right after it.
void discardIfDead(VirtualRegister* value) {
  // Called after the use was consumed and the model brought up to date, so the inserted FSTP names
  // the register the value has once the current instruction is done.
  if (value && onStack(value) && !stillNeeded(value)) discardSlot(slotOf(value), true);
}

// A value that gets a new value drops what it held before.
void forgetOldValue(VirtualRegister* value) {
  // A spill slot kept for the old value is released here; leaving the reload flags set would later
  // bring the old contents back in place of the new ones.
  if (uint8_t slot = slotOf(value)) discardSlot(slot);
  if ((value->registerFlags & XF_RELOAD_SPILL) && value->spillSlot)
    releaseX87SpillSlot(static_cast<X87SpillSlot*>(value->spillSlot));
  value->registerFlags &= uint16_t(~(XF_RELOAD_HOME | XF_RELOAD_SPILL));
  value->spillSlot = nullptr;
}

// The victim when every slot is pinned or procedure-wide: the procedure-wide value used
// farthest away, else the highest pinned one.
uint8_t lastResortVictim() {
  // Zero can mean "none" because it is no stack register code. On equal distances the lower slot
  // wins, since only a greater distance replaces the victim.
  uint8_t victim = 0;
  int farthest = -1;
  for (uint8_t slot = firstSlot; slot <= depth(); ++slot) {
    if (registerState[slot].state != RS_PROCEDURE_VALUE) continue;
    int distance = nextX87UseDistance(holderAt(slot), false);
    if (distance > farthest) victim = slot, farthest = distance;
  }
  if (victim) return victim;
  for (uint8_t slot = depth(); slot >= firstSlot; --slot)
    if (registerState[slot].state == XS_OPERAND) return slot;
  impossibleLayout(__LINE__);
}

// ---- Rewriting ----

void makeImplicitFirst(InstructionNode* node) {
  // Operand 1 becomes the implied ST(0), so the value must be on top, or about to be pushed there,
  // when this is called.
  node->kind1 = KIND1_NONE;
  node->operand1.reg = nullptr;
  node->register1 = REG_NONE;
}
void setSecondRegister(InstructionNode* node, uint8_t stackCode) {
  node->kind2 = KIND2_REGISTER;
  node->base = nullptr;
  node->physicalBase = stackCode;
}
void dropSecondOperand(InstructionNode* node) {
  node->kind2 = OPK_NONE;
  node->base = nullptr;
  node->physicalBase = REG_NONE;
}
// Two stack registers go ST(i) first and ST(0) second, the direction naming the
// destination (1: the second operand).
void setRegisterPair(InstructionNode* node, uint8_t destination, uint8_t source) {
  // Destination ST(0) with source ST(2) is written as ST(2), ST(0), direction 1; destination ST(2)
  // with source ST(0) has the same order but direction 0. For ST(0) with itself the direction is
  // 0.
  bool towardsTop = destination == stCode(0) && source != stCode(0);
  node->kind1 = KIND1_REGISTER;
  node->operand1.reg = nullptr;
  node->register1 = towardsTop ? source : destination;
  setSecondRegister(node, towardsTop ? destination : source);
  node->direction = towardsTop ? 1 : 0;
}
// The popping forms of FST and FIST directly follow them in the opcode numbering; an opcode that
// already pops comes back unchanged, so a second call does no harm.
uint8_t poppingForm(uint8_t opcode) {
  return opcode == OPC_FST || opcode == OPC_FIST ? uint8_t(opcode + 1) : opcode;
}
// The popping form of a register operation whose result goes to operand 2's register.
uint8_t reversedPoppingForm(uint8_t opcode) {
  // For a = a - b with a in ST(0), the result lands in b's register, where a plain popping
  // subtract would compute b - a. The inverse opcode restores the operand order; commutative
  // operations need no such change.
  uint8_t popping = uint8_t(opcode + 1);
  if (instructionTable[opcode].classFlags & CLASS_COMMUTATIVE) return popping;
  return instructionTable[popping].inverse ? instructionTable[popping].inverse : popping;
}

struct CompareForms {
  uint8_t compare, popping, doublePopping;
};
constexpr CompareForms compareForms[] = {
    {OPC_FUCOM, OPC_FUCOMP, OPC_FUCOMPP},
    {OPC_FCOM, OPC_FCOMP, OPC_FCOMPP},
};
// Null tells processX87Instruction that the opcode is no register compare in its non-popping form.
const CompareForms* compareFormsOf(uint8_t opcode) {
  for (const CompareForms& forms : compareForms)
    if (forms.compare == opcode) return &forms;
  return nullptr;
}

// The operations on two registers as code generation writes them; each has its popping
// form at opcode + 1.
constexpr uint8_t registerArithmetic[] = {OPC_FADD, OPC_FMUL, OPC_FSUB, OPC_FSUBR, OPC_FDIV, OPC_FDIVR};
bool isRegisterArithmetic(uint8_t opcode) {
  return std::find(std::begin(registerArithmetic), std::end(registerArithmetic), opcode) != std::end(registerArithmetic);
}

void removeCurrent() {
  // The successor is saved before unlinking. The main loop then continues there and skips
  // insertWaits for the node that is gone.
  pass.resume = nextInPiece(currentInstruction);
  pass.removed = true;
  unlinkInstruction(currentInstruction);
}

// The operand is on the stack, pinned.
void ensureOnStack(VirtualRegister* value) {
  // A reloaded value arrives on top, while one already present keeps its slot. Pinning comes last
  // so that fetching a second operand spares this one.
  if (!onStack(value)) reloadX87Value(value, false);
  pin(value);
}

// ---- Grouping ----

bool isLoadNode(const InstructionNode* node) {
  return node && (node->opcode == OPC_FLD || node->opcode == OPC_FILD || node->opcode == OPC_FLDZ);
}
bool namesVolatileSymbol(const InstructionNode* node) {
  return isMemoryKind(node->kind2) && node->symbol && (node->symbol->symbolFlags & SYM_VOLATILE);
}
// A run cannot usefully exceed the eight stack registers; longer sequences are split into several
// runs.
constexpr int longestGroup = stackSize;

// The instructions of a run, in list order, kept in step with the swaps.
struct Run {
  InstructionNode* nodes[longestGroup];
  int keys[longestGroup];
  int count = 0;
  // The list, the node array and the keys must swap together, or later comparisons would look at
  // the wrong instruction.
  void exchange(int i, int j) {
    swapInstructions(nodes[i], nodes[j]);
    std::swap(nodes[i], nodes[j]);
    std::swap(keys[i], keys[j]);
  }
};

// The top gives 0 and a value not on the stack gives 8, so stores that need a reload sort behind
// those that do not.
int stackPosition(const VirtualRegister* value) {
  uint8_t slot = slotOf(value);
  return slot ? depth() - slot : stackSize;
}

// Two stores to the same or an aliasing symbol must keep their order, because the later one
// decides what memory holds. The symbols are read without a test, so nodes must have passed
// storeNamesSymbol first.
bool storeRunOverlaps(const Run& run) {
  for (int i = 0; i < run.count; ++i) {
    if (run.nodes[i]->symbol->symbolFlags & SYM_VOLATILE) return true;
    for (int j = i + 1; j < run.count; ++j) {
      const SymbolEntry* a = run.nodes[i]->symbol;
      const SymbolEntry* b = run.nodes[j]->symbol;
      if (a == b || mayAlias(a, b) || mayAlias(b, a)) return true;
    }
  }
  return false;
}

// FSTP and FISTP are left out, so a popping store ends the run.
bool storeNamesSymbol(const InstructionNode* node) {
  return node && (node->opcode == OPC_FST || node->opcode == OPC_FIST) && isMemoryKind(node->kind2) &&
         (kindFlagsOf(node->kind2) & OKF_SYMBOL) && node->symbol;
}

// ---- x87 instructions ----

void handleLoad(VirtualRegister* a, VirtualRegister* b) {
  InstructionNode* node = currentInstruction;
  // A run of four loads is sorted at its first load, which sets the counter to 2; the second and
  // third count it down, and the fourth has no load behind it. The sort can make another load
  // current, so node, a, b, the pins and lastAfter are all taken anew.
  if (switchOn(LOAD_GROUPING)) {
    InstructionNode* next = nextInPiece(node);
    if (isLoadNode(next)) {
      if (pass.loadGroupCounter == 0) {
        pass.loadGroupCounter = std::max(0, groupX87Loads() - 2);
        node = pass.lastAfter = currentInstruction;
        a = firstX87Operand(node);
        b = secondX87Operand(node);
        unpinAll();
        pin(b);
      } else {
        --pass.loadGroupCounter;
      }
    }
  }
  // A load without a virtual destination leaves the model unchanged.
  if (!a) return;
  forgetOldValue(a);
  if (b && node->opcode != OPC_FLD) {  // only FLD has a register source
    consumeUse(b);
    dropSecondOperand(node);
    b = nullptr;
  }
  // The copy takes b's register when it is b's last use; a value handed over to the
  // next piece stays.
  if (b && b != a && b->savedUseCount == 1 && !handedOver(b)) {
    ensureOnStack(b);
    uint8_t slot = slotOf(b);
    // The load disappears: a takes over b's slot with no code at all. The slot is cleared first so
    // that b no longer counts as being on the stack.
    removeCurrent();
    clearSlot(slot);
    takeRegister(slot, a, restingState(a));
    consumeUse(a);
    consumeUse(b);
    return;
  }
  if (b) ensureOnStack(b);
  // Room is made while b is pinned, so freeing a slot does not normally throw out the source of
  // this load.
  if (isFull()) freeX87Slot();
  if (b) {
    // FLD ST(i) counts i before its own push, so the number is computed before pushX87Value raises
    // the depth.
    setSecondRegister(node, stackRegister(slotOf(b)));
    consumeUse(b);
  } else if (!isMemoryKind(node->kind2)) {
    dropSecondOperand(node);
  }
  pushX87Value(a);
  makeImplicitFirst(node);
  consumeUse(a);
  discardIfDead(a);
}

// x87 stores 64-bit integers and 80-bit reals only with a pop, so these sizes force the popping
// opcode even when the value is needed later.
bool storePops(const InstructionNode* node) {
  return node->opcode == OPC_FSTP || node->opcode == OPC_FISTP || (node->opcode == OPC_FIST && node->operandSize == 8) ||
         node->operandSize == extendedSize;
}

// Memory-to-memory copies need no stack slot when the value waits in its home and the store has
// the same size and so changes no format. A difference in size needs the x87 to convert.
bool copiesThroughRegisters(const InstructionNode* node, const VirtualRegister* a) {
  if (onStack(a) || !(a->registerFlags & XF_RELOAD_HOME)) return false;
  if (node->opcode != OPC_FST && node->opcode != OPC_FSTP) return false;
  OperandDescriptor home{};
  if (!homeDescriptor(a, &home)) return false;
  return node->operandSize == std::min<uint32_t>(a->memorySymbol->size, extendedSize);
}

void groupStoresIfRun(VirtualRegister*& a) {
  InstructionNode* node = currentInstruction;
  InstructionNode* next = nextInPiece(node);
  if (!switchOn(STORE_GROUPING) || storePops(node) || !next || (next->opcode != OPC_FST && next->opcode != OPC_FIST))
    return;
  // A nonzero counter means this store belongs to a run already sorted, so it is only counted
  // down. Otherwise the sort may put another store first, and a, which is passed by reference,
  // must follow it.
  if (pass.storeGroupCounter != 0) {
    --pass.storeGroupCounter;
    return;
  }
  pass.storeGroupCounter = std::max(0, groupX87Stores() - 2);
  pass.lastAfter = currentInstruction;
  a = firstX87Operand(currentInstruction);
  unpinAll();
  pin(a);
}

void handleStore(VirtualRegister* a) {
  // Register destinations were sent to handleDrop; what arrives here must address memory.
  if (!isMemoryKind(currentInstruction->kind2)) impossibleLayout(__LINE__);
  groupStoresIfRun(a);
  InstructionNode* node = currentInstruction;
  if (!a) return;
  if (copiesThroughRegisters(node, a)) {
    copyFloatThroughRegisters();
    return;
  }
  // A popping store that code generation wrote ends the value here; another path of the
  // piece may store it again (the register arguments' spill at entry).
  bool generatedPop = node->opcode == OPC_FSTP || node->opcode == OPC_FISTP;
  bool pops = storePops(node);
  if (pops) node->opcode = poppingForm(node->opcode);
  bool keptReload = false;
  if (!onStack(a)) {
    // The reload keeps its flags when the store pops and more uses follow, so the next use can
    // read the same memory again and no duplicate is needed.
    keptReload = pops && a->savedUseCount > 1;
    reloadX87Value(a, keptReload);
    pin(a);
  }
  if (slotOf(a) != depth()) {
    VirtualRegister* top = topValue();
    // An exchange is chosen when the value goes away anyway, when there is no room for a copy, or
    // when the next x87 instruction wants this value and not the present top. Otherwise a copy
    // leaves the order of the stack alone.
    if (generatedPop || isFull() || a->savedUseCount <= 1 ||
        (!usedByNextX87Instruction(top) && usedByNextX87Instruction(a))) {
      exchangeToTop(a);
    } else {
      insertBefore(OPC_FLD, stackRegister(slotOf(a)));  // a copy on top, which the store pops
      // The copy fills the slot above the top only until the store pops it, so the model is not
      // changed, but that register's use is still counted.
      ++registerUseCounters[depth() + 1];
      node->opcode = poppingForm(node->opcode);
      consumeUse(a);
      makeImplicitFirst(node);
      return;
    }
  }
  consumeUse(a);
  makeImplicitFirst(node);
  if (stillNeeded(a) && pops && !keptReload && !generatedPop) {
    if (!isFull()) {
      // The store pops the duplicate and the original stays, so the depth in the model is
      // unchanged.
      insertBefore(OPC_FLD, stCode(0));
      return;
    }
    // With eight values there is no room for a duplicate. The value goes to a spill slot and back,
    // the store then pops it, and later uses reload it from that slot; the net effect is one pop.
    X87SpillSlot* slot = newX87SpillSlot();
    insertMemoryBefore(OPC_FSTP, 1, spillMemory(slot), extendedSize);
    insertMemoryBefore(OPC_FLD, 0, spillMemory(slot), extendedSize);
    a->registerFlags |= XF_RELOAD_SPILL;
    a->spillSlot = slot;
    popX87Value();
  } else if (!stillNeeded(a) || pops) {
    node->opcode = poppingForm(node->opcode);
    popX87Value();
  }
}

// FSTP of a value over itself, written by code generation: the value leaves.
void handleDrop(VirtualRegister* a, VirtualRegister* b) {
  // The instruction names the value twice, so two uses are consumed before asking whether others
  // remain.
  consumeUse(a);
  consumeUse(b);
  // No code is needed when the value is not on the stack, and it must not be popped while other
  // uses remain. Without further uses its pending reload is cancelled too.
  if (!onStack(a) || hasUses(a)) {
    if (!hasUses(a)) forgetOldValue(a);
    removeCurrent();
    return;
  }
  InstructionNode* node = currentInstruction;
  uint8_t slot = slotOf(a);
  makeImplicitFirst(node);
  // The register is written into the instruction before moveTopInto, which changes the depth it is
  // computed from.
  setSecondRegister(node, stackRegister(slot));
  node->direction = 1;
  moveTopInto(slot);
}

void handleUnary(VirtualRegister* a) {
  // A reload already puts the value on top, so only one that is present needs the exchange.
  if (onStack(a)) exchangeToTop(a);
  else ensureOnStack(a);
  consumeUse(a);
  makeImplicitFirst(currentInstruction);
  discardIfDead(a);
}

// After a compare whose last use of b it was: a popping compare whose next value is b
// pops it too, else b's slot takes the top.
void removeComparedValue(InstructionNode* node, const CompareForms& forms, VirtualRegister* b, bool popped) {
  // With a in ST(0) and b in ST(1), both at their last use, the compare becomes the double-popping
  // form. If b lies deeper, an FSTP behind the compare removes it.
  if (popped && slotOf(b) == depth()) {
    node->opcode = forms.doublePopping;
    dropSecondOperand(node);
    popX87Value();
    return;
  }
  discardSlot(slotOf(b), true);
}

// The flag test behind the compare is rewritten for exchanged operands; the uses of the
// status word that the rewrite adds or removes count for the integer walk too.
void rewriteTestForExchangedOperands(InstructionNode* compare) {
  // The scan stops at the first FSTSW AX with implicit operands. If fixFloatCompareSequence
  // changes the status word's useCount from 2 to 1, its savedUseCount falls by one as well, but
  // not below zero.
  VirtualRegister* status = nullptr;
  for (InstructionNode* node = nextInPiece(compare); node && !status; node = nextInPiece(node))
    if (node->opcode == OPC_FSTSW_AX && node->implicitOperands) status = node->implicitOperands->slots[0];
  int32_t before = status ? status->useCount : 0;
  fixFloatCompareSequence(compare);
  if (status) status->savedUseCount = std::max(0, status->savedUseCount + status->useCount - before);
}

void handleRegisterCompare(const CompareForms& forms, VirtualRegister* a, VirtualRegister* b) {
  InstructionNode* node = currentInstruction;
  ensureOnStack(a);
  ensureOnStack(b);
  consumeUse(a);
  consumeUse(b);
  // Swapping spares an FXCH when b is already on top, or lets the dying operand be the one that is
  // popped. The flag test is rewritten along with it, since the compare now yields the mirrored
  // relation.
  if (switchOn(COMPARE_SWAP) && a != b &&
      (topValue() == b || (!stillNeeded(b) && stillNeeded(a) && topValue() != a))) {
    rewriteTestForExchangedOperands(node);
    std::swap(a, b);
  }
  // When both operands are the same value bLast stays false, so that value is not removed twice.
  bool aLast = !stillNeeded(a), bLast = !stillNeeded(b) && b != a;
  if (topValue() == a || isFull() || aLast) {
    exchangeToTop(a);
    makeImplicitFirst(node);
    // b's register is fixed before a is popped, because the compare counts from the depth ahead of
    // its own pop.
    setSecondRegister(node, stackRegister(slotOf(b)));
    if (aLast) {
      node->opcode = forms.popping;
      popX87Value();
    }
    if (bLast) removeComparedValue(node, forms, b, aLast);
    return;
  }
  // Here a lives on below another value and there is room, so a copy is compared and popped. The
  // copy is not in the model, hence the + 1 on b's register.
  insertBefore(OPC_FLD, stackRegister(slotOf(a)));
  ++registerUseCounters[depth() + 1];
  makeImplicitFirst(node);
  setSecondRegister(node, uint8_t(stackRegister(slotOf(b)) + 1));
  node->opcode = forms.popping;
  if (bLast) removeComparedValue(node, forms, b, true);
}

void handleRegisterArithmetic(VirtualRegister* a, VirtualRegister* b) {
  InstructionNode* node = currentInstruction;
  ensureOnStack(a);
  ensureOnStack(b);
  // For a value combined with itself both operands are ST(0), and nothing is popped unless the
  // result is dead.
  if (a == b) {
    exchangeToTop(a);
    setRegisterPair(node, stCode(0), stCode(0));
    consumeUse(a);
    consumeUse(b);
    discardIfDead(a);
    return;
  }
  VirtualRegister* top = topValue();
  if (top == a || top == b) {
    consumeUse(a);
    consumeUse(b);
    if (top == a) {
      if (stillNeeded(b)) {
        setRegisterPair(node, stCode(0), stackRegister(slotOf(b)));
      } else {  // the result goes into b's slot
        // The hardware writes the result over the dying b and pops the old a. moveTopInto mirrors
        // this: a, now the result, stands in b's slot. The register pair is set first because it
        // counts from the depth before the pop.
        node->opcode = reversedPoppingForm(node->opcode);
        setRegisterPair(node, stackRegister(slotOf(b)), stCode(0));
        moveTopInto(slotOf(b));
      }
    } else {
      setRegisterPair(node, stackRegister(slotOf(a)), stCode(0));
      if (!stillNeeded(b)) {
        // The popping form stands at opcode + 1 for the operations in registerArithmetic; b, on
        // top, leaves with the operation.
        ++node->opcode;
        popX87Value();
      }
    }
    discardIfDead(a);
    return;
  }
  consumeUse(b);
  if (!stillNeeded(b)) {
    // Bringing the dying b to the top lets the operation pop it, so no separate FSTP is needed.
    exchangeToTop(b);
    setRegisterPair(node, stackRegister(slotOf(a)), stCode(0));
    ++node->opcode;
    popX87Value();
  } else if ((usedByNextX87Instruction(top) || (!usedByNextX87Instruction(a) && !usedByNextX87Instruction(b))) &&
             !isFull()) {
    // A copy of b on top serves as the source and is popped by the operation. With a in ST(1)
    // beforehand, the destination is ST(2), since the copy moves a one down.
    insertBefore(OPC_FLD, stackRegister(slotOf(b)));
    ++registerUseCounters[depth() + 1];
    setRegisterPair(node, uint8_t(stackRegister(slotOf(a)) + 1), stCode(0));
    ++node->opcode;
  } else if (usedByNextX87Instruction(b)) {
    // Both operands stay, so the one the next x87 instruction uses comes to the top, where it is
    // likely to be wanted.
    exchangeToTop(b);
    setRegisterPair(node, stackRegister(slotOf(a)), stCode(0));
  } else {
    exchangeToTop(a);
    setRegisterPair(node, stCode(0), stackRegister(slotOf(b)));
  }
  consumeUse(a);
  discardIfDead(a);
}

void handleMemoryOperand(VirtualRegister* a) {
  InstructionNode* node = currentInstruction;
  bool popsOperand = instructionTable[node->opcode].effectFlags & EFFECT_POPS;
  if (!onStack(a)) {
    ensureOnStack(a);
  } else if (slotOf(a) != depth()) {
    // When the present top is wanted next and a is not, the work is done on a copy. With a in
    // ST(2) the sequence is FLD ST(2), the operation, FSTP ST(3), which puts the result back into
    // a's slot.
    if (!popsOperand && usedByNextX87Instruction(topValue()) && !usedByNextX87Instruction(a) && !isFull()) {
      uint8_t slot = slotOf(a);
      insertBefore(OPC_FLD, stackRegister(slot));
      ++registerUseCounters[depth() + 1];
      insertAfter(OPC_FSTP, uint8_t(stackRegister(slot) + 1));
    } else {
      exchangeToTop(a);
    }
  }
  consumeUse(a);
  makeImplicitFirst(node);
  // An instruction that pops its operand must not take the last copy of a value still in use, so a
  // duplicate is pushed for it; with a full stack that is impossible and compilation stops.
  if (!popsOperand) {
    discardIfDead(a);
  } else if (stillNeeded(a)) {
    if (isFull()) impossibleLayout(__LINE__);
    insertBefore(OPC_FLD, stCode(0));
  } else {
    popX87Value();
  }
}

void processX87Instruction() {
  InstructionNode* node = currentInstruction;
  VirtualRegister* a = firstX87Operand(node);
  VirtualRegister* b = secondX87Operand(node);
  if (!a) return;  // no stack value: FLDCW, FSTSW, FCLEX ...
  pin(a);
  pin(b);
  // The opcode is saved because the handlers rewrite it, while the test for writing below needs
  // the original one.
  uint8_t opcode = node->opcode;
  if (pushes(opcode)) handleLoad(a, b);
  else if (isStoreOpcode(opcode) && node->kind2 != KIND2_REGISTER) handleStore(a);
  else if (opcode == OPC_FSTP) handleDrop(a, b);
  else if (node->kind2 == OPK_NONE) handleUnary(a);
  else if (node->kind2 == KIND2_REGISTER && b) {
    if (const CompareForms* forms = compareFormsOf(opcode)) handleRegisterCompare(*forms, a, b);
    else if (isRegisterArithmetic(opcode)) handleRegisterArithmetic(a, b);
    else impossibleLayout(__LINE__);  // a register form code generation does not write
  } else {
    handleMemoryOperand(a);
  }
  unpinAll();
  // A value that an instruction other than its load writes is no copy of memory any more.
  bool written = (instructionTable[opcode].effectFlags & EFFECT_WRITES) && !pushes(opcode) && !isStoreOpcode(opcode);
  // Without clearing the flag, evictSlot could drop the new value and later reload the outdated
  // one from memory.
  if (a && (a->definingInstruction == node || written)) a->registerFlags &= uint16_t(~VR_MEMORY_VALUE);
}

// ---- Layouts ----

struct Layout {
  // Listed from the bottom up, so the last member belongs in ST(0).
  VirtualRegister* members[stackSize];
  int count = 0;
  int indexOf(const VirtualRegister* value) const {
    for (int k = 0; k < count; ++k)
      if (members[k] == value) return k;
    return -1;
  }
  void add(VirtualRegister* value) {
    // Both a ninth member and a duplicate stop the compilation, since a value can have only one
    // slot.
    if (count == stackSize || indexOf(value) >= 0) impossibleLayout(__LINE__);
    members[count++] = value;
  }
  uint8_t requiredSlot(const VirtualRegister* value) const { return uint8_t(firstSlot + indexOf(value)); }
};

bool waitsForReload(const VirtualRegister* value) {
  return value->registerFlags & (XF_RELOAD_HOME | XF_RELOAD_SPILL);
}

// The values in slots s and r exchange through a copy on a free register: FLD ST(depth -
// s), FXCH ST(depth + 1 - r), FSTP ST(depth + 1 - s).
void exchangeThroughCopy(uint8_t s, uint8_t r) {
  if (isFull()) impossibleLayout(__LINE__);
  // The ST numbers refer to different depths: after FLD all old values are one deeper, hence the +
  // 1. To exchange the lower two of three values the code is FLD ST(2), FXCH ST(2), FSTP ST(3).
  insertBefore(OPC_FLD, stackRegister(s));
  insertBefore(OPC_FXCH, uint8_t(stackRegister(r) + 1));
  insertBefore(OPC_FSTP, uint8_t(stackRegister(s) + 1));
  VirtualRegister* atS = holderAt(s);
  VirtualRegister* atR = holderAt(r);
  uint8_t stateS = registerState[s].state, stateR = registerState[r].state;
  takeRegister(s, atR, stateR);
  takeRegister(r, atS, stateS);
}

// The stack holds the members only; they move into their slots.
void permuteIntoLayout(const Layout& layout) {
  // Each exchange puts the former top into its proper slot. With A, B, C wanted from the bottom
  // and C, A, B present, B swaps with A and then A with C, two FXCH in all.
  for (int steps = 0; !x87StackMatches(layout.members, layout.count); ++steps) {
    // The step limit, 32, turns a permutation that does not settle into an error instead of an
    // endless loop.
    if (steps > 4 * stackSize || valueCount() != layout.count) impossibleLayout(__LINE__);
    uint8_t required = layout.requiredSlot(topValue());
    if (required != depth()) {
      exchangeToTop(holderAt(required));
      continue;
    }
    // The top is right but something below is not. Without a free register the misplaced value is
    // brought up, which restarts the exchanges above; with one, the pair is exchanged beneath the
    // top.
    uint8_t misplaced = firstSlot;
    while (misplaced < depth() && layout.requiredSlot(holderAt(misplaced)) == misplaced) ++misplaced;
    if (isFull()) exchangeToTop(holderAt(misplaced));
    else exchangeThroughCopy(misplaced, layout.requiredSlot(holderAt(misplaced)));
  }
}

// Brings the stack into the layout: other values leave from the top down, absent
// members are reloaded (or, with declared, taken as already standing in the hardware
// registers of an empty stack), and the members are put in place.
void arrangeLayout(const Layout& layout, bool declared) {
  // Eviction moves the top into the vacated slot. Going downwards, that value has already been
  // examined, so no slot must be visited twice. The depth is tested again because it shrinks on
  // the way.
  for (int slot = depth(); slot >= firstSlot; --slot)
    if (slot <= depth() && layout.indexOf(holderAt(uint8_t(slot))) < 0) evictSlot(uint8_t(slot));
  if (isEmpty() && declared) {
    // One member waiting for a reload is enough to rule out the declared case, because its value
    // is in memory and not in a register.
    bool inRegisters = true;
    for (int k = 0; k < layout.count; ++k) inRegisters = inRegisters && !waitsForReload(layout.members[k]);
    if (inRegisters) {
      for (int k = 0; k < layout.count; ++k) pushX87Value(layout.members[k]);
      return;
    }
  }
  for (int k = 0; k < layout.count; ++k)
    if (!onStack(layout.members[k])) reloadX87Value(layout.members[k], false);
  permuteIntoLayout(layout);
}

InstructionNode* unlinkAndFollow(InstructionNode* node) {
  InstructionNode* next = nextInPiece(node);
  unlinkInstruction(node);
  return next;
}

void arrangeForRegasfp() {
  InstructionNode* node = currentInstruction;
  Layout layout;
  // Slots are read from the highest to the lowest, so the value in implicit slot 0 is added last
  // and ends up on top.
  if (const ImplicitOperands* implicit = node->implicitOperands)
    for (int slot = stackSize - 1; slot >= 0; --slot)
      if (VirtualRegister* value = implicit->slots[slot]) layout.add(value);
  if (layout.count != 0) {
    arrangeLayout(layout, true);
    int32_t subKind = node->displacement;
    // For these three sub-kinds members without remaining uses stay on the stack; for others they
    // are discarded, from the top down.
    bool keepsDead = subKind == 1 || subKind == 2 || subKind == 4;
    for (int k = layout.count - 1; k >= 0; --k) consumeUse(layout.members[k]);
    for (int k = layout.count - 1; k >= 0 && !keepsDead; --k)
      if (!stillNeeded(layout.members[k])) discardSlot(slotOf(layout.members[k]));
  }
  // The marker is unlinked only now because the code above was inserted in front of it. The new
  // current instruction may be null at the end of the piece.
  currentInstruction = unlinkAndFollow(node);
}

// An argument that lives on after the call goes to the callee as a copy.
void separateSharedArguments(InstructionNode* call) {
  for (int k = 0; VirtualRegister* argument = callArgument(call, k); ++k) {
    // A value passed twice, with two uses, gets a copy in its first position; its count is then 1
    // and the second position keeps the original. Layout would reject the same value in both.
    if (argument->savedUseCount <= 1) continue;
    ensureOnStack(argument);
    if (isFull()) freeX87Slot();
    VirtualRegister* copy = newVirtualRegister(RC_X87);
    copy->savedUseCount = 1;
    // The source register is computed before the copy is pushed; the argument is pinned meanwhile,
    // which keeps it in place while room is made.
    insertBefore(OPC_FLD, stackRegister(slotOf(argument)));
    pushX87Value(copy);
    consumeUse(argument);
    call->implicitOperands->slots[firstArgumentSlot + k] = copy;
    unpinAll();
  }
}

// How many values may stay on the stack across the call: what the callee keeps, and
// room for its arguments and results; none across a jump to a procedure, which returns
// to the caller in this procedure's place.
int keptAcrossCall(const InstructionNode* call, int arguments, int results) {
  if (call->opcode == OPC_JMP) return 0;
  // If the callee keeps 8 and takes 2 arguments, 6 values may stay; if it keeps 4, then 4. Without
  // linkage information nothing stays.
  const LinkageRecord* linkage = calledLinkage(call);
  int keeps = linkage ? int(std::min<uint32_t>(linkage->x87Preserved, stackSize)) : 0;
  return std::max(0, std::min(keeps, stackSize - std::max(arguments, results)));
}

void handleCall(InstructionNode* call) {
  ImplicitOperands* implicit = call->implicitOperands;
  // The second result comes first so that it is pushed first and the main result ends in ST(0).
  VirtualRegister* results[2] = {implicit ? implicit->slots[slotX87SecondResult] : nullptr,
                                 implicit ? implicit->slots[slotX87Result] : nullptr};
  int arguments = callArgumentCount(call);
  int kept = keptAcrossCall(call, arguments, (results[0] != nullptr) + (results[1] != nullptr));
  if (arguments) {
    separateSharedArguments(call);
    Layout layout;
    // Survivors are chosen from the bottom up and sit beneath the arguments; argument 0 is added
    // last and so is on top. Values not chosen are evicted by arrangeLayout.
    for (uint8_t slot = firstSlot; slot <= depth() && layout.count < kept; ++slot) {
      VirtualRegister* value = holderAt(slot);
      bool isArgument = false;
      for (int k = 0; k < arguments; ++k) isArgument = isArgument || callArgument(call, k) == value;
      if (!isArgument) layout.add(value);
    }
    for (int k = arguments - 1; k >= 0; --k) layout.add(callArgument(call, k));
    arrangeLayout(layout, false);
    for (int k = 0; k < arguments; ++k) {
      // The callee removes its arguments, so the model pops them without any instruction being
      // inserted.
      consumeUse(topValue());
      popX87Value();
    }
  } else {
    while (valueCount() > kept) evictSlot(depth());
  }
  for (VirtualRegister* result : results) {
    if (!result) continue;
    forgetOldValue(result);
    pushX87Value(result);
    consumeUse(result);
  }
  // Dead results are removed only after both were pushed, because the call delivers them together
  // and the ST numbers must count both.
  for (VirtualRegister* result : results)
    if (result) discardIfDead(result);
}

// The value of the stack other than the results that stands highest; 0 when none.
uint8_t highestOther(const VirtualRegister* r1, const VirtualRegister* r2) {
  // The stack's slots have holders, so a null r1 or r2 excludes none of them.
  for (uint8_t slot = depth(); slot >= firstSlot; --slot)
    if (holderAt(slot) != r1 && holderAt(slot) != r2) return slot;
  return 0;
}

// A return leaves exactly its results: r1 in ST(0), r2 (when given) in ST(1).
void handleReturn(InstructionNode* ret) {
  const ImplicitOperands* implicit = ret->implicitOperands;
  VirtualRegister* r1 = implicit ? implicit->slots[slotX87Result] : nullptr;
  VirtualRegister* r2 = r1 && implicit ? implicit->slots[slotX87SecondResult] : nullptr;
  // The two results need separate registers, so one value cannot serve as both.
  if (r1 && r1 == r2) impossibleLayout(__LINE__);
  while (uint8_t other = highestOther(r1, r2)) discardSlot(other);
  // r2 is reloaded first so that a reloaded r1 lands above it.
  if (r2 && !onStack(r2)) reloadX87Value(r2, false);
  if (r1 && !onStack(r1)) reloadX87Value(r1, false);
  // Only the two results are left here, so if r2 is not at the bottom, r1 is, and one exchange
  // puts both right.
  if (r2 && slotOf(r2) != firstSlot) exchangeToTop(r1);
  consumeUse(r1);
  consumeUse(r2);
  while (!isEmpty()) popX87Value();
}

// ---- FWAIT ----

InstructionNode* insertWait(InstructionNode* after) {
  return insertRawInstruction(after, OPC_FWAIT, 0, KIND1_NONE, REG_NONE, OPK_NONE, nullptr, REG_NONE, 0);
}

// Another pushing instruction keeps the wait pending, while a different x87 instruction or an
// FWAIT settles it. A call or jump must not be reached with it open, so the FWAIT goes directly in
// front.
void examineForWait(InstructionNode* node) {
  const InstructionInfo& row = instructionTable[node->opcode];
  if (isX87Opcode(node->opcode) || node->opcode == OPC_FWAIT) {
    pass.loadPending = isX87Opcode(node->opcode) && (row.effectFlags & EFFECT_PUSHES);
  } else if (pass.loadPending && (node->opcode == OPC_CALL || node->opcode == OPC_CALL_FAR || (row.kindFlags & KIND_JUMP))) {
    insertWait(node->prev);
    pass.loadPending = false;
  }
}

// With option 'l' a load whose result integer code may read gets an FWAIT behind it.
void insertWaits() {
  if (!optionValues[OPTION_EVERY_LINE]) return;
  // Starts behind the last node examined, so instructions inserted before or after earlier ones
  // are covered and none is examined twice.
  InstructionNode* node = pass.waitExamined ? nextInPiece(pass.waitExamined) : instructionPieceHead;
  for (; node; node = nextInPiece(node)) {
    examineForWait(node);
    if (node == currentInstruction) break;
  }
  pass.waitExamined = currentInstruction;
  if (!pass.loadPending) return;
  // Looks ahead from the last inserted node. An x87 instruction or FWAIT makes a wait superfluous,
  // labels and pseudo instructions say nothing, and an integer instruction or the end of the piece
  // calls for one.
  for (InstructionNode* next = nextInPiece(pass.lastAfter); next; next = nextInPiece(next)) {
    if (isX87Opcode(next->opcode) || next->opcode == OPC_FWAIT) return;
    if (isPseudoOrLabel(next)) continue;
    if (instructionTable[next->opcode].classFlags & CLASS_INTEGER_UNIT) break;
  }
  pass.lastAfter = insertWait(pass.lastAfter);
  pass.loadPending = false;
}

// Calls are tested first because isCall also accepts certain jumps; instructions of other kinds
// leave the model as it is.
void processInstruction() {
  InstructionNode* node = currentInstruction;
  if (isCall(node)) handleCall(node);
  else if (node->opcode == OPC_RET || node->opcode == OPC_RETF) handleReturn(node);
  else if (isX87Opcode(node->opcode)) processX87Instruction();
}

}  // namespace

X87SpillSlot* newX87SpillSlot() { return x87SpillSlots.take(); }
void releaseX87SpillSlot(X87SpillSlot* slot) { x87SpillSlots.give(slot); }

// The caller emits the pushing instruction itself and makes room beforehand; a push onto eight
// values stops the compilation.
void pushX87Value(VirtualRegister* value) {
  if (isFull()) impossibleLayout(__LINE__);
  ++depth();
  takeRegister(depth(), value, restingState(value));
}

// Changes the model only. The matching pop in the code belongs to the caller.
void popX87Value() {
  if (isEmpty()) return;
  clearSlot(depth());
  --depth();
}

// Does nothing for a value that is absent or already on top. Both entries are copied before the
// first is overwritten, and the states travel with the values, so pins stay valid.
void exchangeToTop(VirtualRegister* value) {
  uint8_t slot = slotOf(value);
  if (!slot || slot == depth()) return;
  insertBefore(OPC_FXCH, stackRegister(slot));
  RegisterStateEntry top = registerState[depth()];
  RegisterStateEntry below = registerState[slot];
  takeRegister(depth(), below.holder, below.state);
  takeRegister(slot, top.holder, top.state);
}

// Compares from the bottom up and allows further values above the list; permuteIntoLayout checks
// the exact count itself.
bool x87StackMatches(VirtualRegister* const* list, int count) {
  if (valueCount() < count) return false;
  for (int k = 0; k < count; ++k)
    if (holderAt(uint8_t(firstSlot + k)) != list[k]) return false;
  return true;
}

int nextX87UseDistance(const VirtualRegister* value, bool countArgumentPosition) {
  return useDistanceFrom(currentInstruction, value, countArgumentPosition);
}

// A call ends the search with false, even if the value is one of its arguments. Handlers use the
// answer to choose between an exchange and a copy.
bool usedByNextX87Instruction(const VirtualRegister* value) {
  for (const InstructionNode* node = nextInPiece(currentInstruction); node; node = nextInPiece(node)) {
    if (isCall(node)) return false;
    if (namesX87Value(node)) return firstX87Operand(node) == value || secondX87Operand(node) == value;
  }
  return false;
}

void reloadX87Value(VirtualRegister* value, bool keep) {
  // Room is made before the load is inserted, so any code that evicts a value stands ahead of it.
  if (isFull()) freeX87Slot();
  // The home is tried before a spill slot. A home that is not of floating type is read as a 4-byte
  // integer with FILD.
  if (value->registerFlags & XF_RELOAD_HOME) {
    OperandDescriptor home{};
    if (!homeDescriptor(value, &home)) impossibleLayout(__LINE__);
    const SymbolEntry* symbol = value->memorySymbol;
    if (symbol->dataType == WDT_FLOATING)
      insertMemoryBefore(OPC_FLD, 0, home, uint8_t(std::min<uint32_t>(symbol->size, extendedSize)));
    else
      insertMemoryBefore(OPC_FILD, 0, home, 4);
  } else if ((value->registerFlags & XF_RELOAD_SPILL) && value->spillSlot) {
    insertMemoryBefore(OPC_FLD, 0, spillMemory(static_cast<X87SpillSlot*>(value->spillSlot)), extendedSize);
  } else if (isEmpty()) {
    // Nowhere in the model of an empty stack: the value stands in the hardware register,
    // as a REGASFP on an empty stack declares (a path that jumped here from before the
    // pop that ended it on another path, or a result the previous piece handed over).
    pushX87Value(value);
    return;
  } else {
    impossibleLayout(__LINE__);  // a value that is nowhere
  }
  pushX87Value(value);
  // With keep, the flags and the spill slot remain, so the value can be read from the same place
  // once more; otherwise the slot is returned and may be reused.
  if (keep) return;
  if (value->registerFlags & XF_RELOAD_SPILL) releaseX87SpillSlot(static_cast<X87SpillSlot*>(value->spillSlot));
  value->registerFlags &= uint16_t(~(XF_RELOAD_HOME | XF_RELOAD_SPILL));
  value->spillSlot = nullptr;
}

void freeX87Slot() {
  if (!isFull()) return;
  // Indexed by register code, not by position, hence the size of lastSlot + 1.
  int distances[lastSlot + 1] = {};
  uint8_t copy = 0;
  int copyDistance = -1;
  for (uint8_t slot = firstSlot; slot <= depth(); ++slot) {
    if (registerState[slot].state != RS_BLOCK_VALUE) continue;
    distances[slot] = nextX87UseDistance(holderAt(slot), false);
    if (isDroppableCopy(holderAt(slot)) && distances[slot] > copyDistance) copy = slot, copyDistance = distances[slot];
  }
  // A copy of memory goes first if it is not needed within 25 instructions, as dropping it costs
  // no store.
  if (copy && copyDistance >= farUse) {
    dropCopy(copy);
    return;
  }
  // A distant top value comes next, since it can be spilled without an FXCH.
  if (registerState[lastSlot].state == RS_BLOCK_VALUE && distances[lastSlot] >= farUse) {
    evictSlot(lastSlot);
    return;
  }
  uint8_t victim = 0;
  // Starting from the copy's distance means another value is evicted only if its use lies strictly
  // farther away; on a tie the copy is dropped. The top slot is not considered again.
  int farthest = copyDistance;
  for (uint8_t slot = firstSlot; slot < lastSlot; ++slot)
    if (registerState[slot].state == RS_BLOCK_VALUE && distances[slot] > farthest) victim = slot, farthest = distances[slot];
  if (victim) evictSlot(victim);
  else if (copy) dropCopy(copy);
  else evictSlot(lastResortVictim());
}

int groupX87Loads() {
  Run run;
  for (InstructionNode* node = currentInstruction; isLoadNode(node) && run.count < longestGroup; node = nextInPiece(node)) {
    // A volatile access forbids reordering. The 0 returned leaves the counter at zero, so the next
    // load tries again.
    if (namesVolatileSymbol(node)) return 0;
    run.nodes[run.count++] = node;
  }
  for (int i = 0; i < run.count; ++i) {
    const VirtualRegister* loaded = firstX87Operand(run.nodes[i]);
    // Adding i turns the distance into a position counted from the start of the run, which makes
    // loads at different places comparable and leaves the key valid after swaps.
    run.keys[i] = loaded ? useDistanceFrom(run.nodes[i], loaded, true) + i : 0;
  }
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = 0; i + 1 < run.count; ++i) {
      bool readsEarlier = secondX87Operand(run.nodes[i + 1]) &&
                          secondX87Operand(run.nodes[i + 1]) == firstX87Operand(run.nodes[i]);
      // The value used last is loaded first and lies deepest. With keys 3, 9, 5 the order becomes
      // 9, 5, 3, so the value needed first is on top. A load that copies the one before it stays
      // behind it.
      if (run.keys[i + 1] > run.keys[i] && !readsEarlier) {
        run.exchange(i, i + 1);
        exchanged = true;
      }
    }
  }
  // The caller must read the current instruction again, because the first load may now be another
  // node.
  currentInstruction = run.nodes[0];
  return run.count;
}

int groupX87Stores() {
  Run run;
  run.nodes[run.count++] = currentInstruction;
  for (InstructionNode* node = nextInPiece(currentInstruction); storeNamesSymbol(node) && run.count < longestGroup;
       node = nextInPiece(node))
    run.nodes[run.count++] = node;
  // The order of the tests matters: storeRunOverlaps needs a symbol in each node, including the
  // first. The count is returned even without sorting, so the rest of the run is not examined
  // again.
  if (run.count < 2 || !storeNamesSymbol(currentInstruction) || storeRunOverlaps(run)) return run.count;
  for (int i = 0; i < run.count; ++i) run.keys[i] = stackPosition(firstX87Operand(run.nodes[i]));
  for (int i = 0; i + 1 < run.count; ++i) {
    int lowest = i;
    // The value nearest the top is stored first. Positions 2, 0, 1 become 0, 1, 2, so values that
    // die with their store pop in turn without exchanges.
    for (int j = i + 1; j < run.count; ++j)
      if (run.keys[j] < run.keys[lowest]) lowest = j;
    if (lowest != i) run.exchange(i, lowest);
  }
  currentInstruction = run.nodes[0];
  return run.count;
}

void arrangeX87Stack() {
  if (currentInstruction->opcode == OPC_REGASFP) arrangeForRegasfp();
  else handleCall(currentInstruction);
}

void copyFloatThroughRegisters() {
  InstructionNode* store = currentInstruction;
  VirtualRegister* value = firstX87Operand(store);
  OperandDescriptor home{};
  uint8_t kind = store->kind2;
  if (!value || !homeDescriptor(value, &home) || !isMemoryKind(kind)) {
    reportMessage(MOD_QWREGSFP, msg::KJT4005, copyKindLine, uint16_t(messageContext.currentLine));
    backEndExit(16);
  }
  // The value itself never enters the x87 stack here, but its use by the store must still be
  // counted off.
  consumeUse(value);
  // The further moves need a displacement: [base] becomes [base + 4] and so on.
  uint8_t displacedKind = kind;
  if (kind == OPK_BASE) displacedKind = OPK_BASE_DISP;
  else if (kind == OPK_BASE_INDEX) displacedKind = OPK_BASE_INDEX_DISP;
  else if (kind == OPK_BASE_SCALED) displacedKind = OPK_BASE_SCALED_DISP;
  // An operand of 10 bytes takes three moves at offsets 0, 4 and 8, one of 8 bytes takes two, and
  // one of 4 bytes a single move. The size is read before the store is rewritten to 4.
  int moves = store->operandSize > 8 ? 3 : store->operandSize > 4 ? 2 : 1;
  OperandDescriptor destination{};
  destination.operandKind = displacedKind;
  destination.operandSymbol = store->symbol;
  destination.baseRegister = store->base;
  destination.indexRegister = store->index;
  destination.operandScale = store->scale;
  for (int i = 0; i < moves; ++i) {
    VirtualRegister* word = newVirtualRegister(RC_DWORD);
    OperandDescriptor source = home;
    // Offsets are added as unsigned numbers, so a wrap does not become signed overflow.
    source.operandOffset = int32_t(uint32_t(home.operandOffset) + uint32_t(4 * i));
    InstructionNode* after = i == 0 ? store->prev : pass.lastAfter;
    InstructionNode* load = insertMemoryForm(after, OPC_MOV, 0, KIND1_REGISTER, word, source, 4);
    if (i == 0) {
      // The original store becomes the first MOV to memory, so its destination stays as it was. It
      // is not inserted anew, hence the use of the word register is counted by hand.
      store->opcode = OPC_MOV;
      store->kind1 = KIND1_REGISTER;
      store->operand1.reg = word;
      store->operandSize = 4;
      ++word->useCount;
      ++word->savedUseCount;
      noteRegisterNamed(word);
      continue;
    }
    destination.operandOffset = int32_t(uint32_t(store->displacement) + uint32_t(4 * i));
    // Each further load and store pair goes behind the previous one, and lastAfter moves along so
    // that the main walk skips them all.
    pass.lastAfter = insertMemoryForm(load, OPC_MOV, 1, KIND1_REGISTER, word, destination, 4);
  }
}

// Begins with an empty model for each piece; values from a previous piece enter through a REGASFP
// declaration or by being taken as standing in the registers.
void allocateX87Stack() {
  resetModel();
  pass = PassState{};
  currentInstruction = instructionPieceHead;
  while (currentInstruction) {
    while (currentInstruction && currentInstruction->opcode == OPC_REGASFP) arrangeX87Stack();
    // Handling REGASFP moves on by itself and may have reached the end of the piece.
    if (!currentInstruction) break;
    pass.lastAfter = currentInstruction;
    pass.removed = false;
    processInstruction();
    if (pass.removed) {
      currentInstruction = pass.resume;
      continue;
    }
    insertWaits();
    // Continuing behind lastAfter keeps the instructions inserted after the current one from being
    // processed as if they named virtual values.
    currentInstruction = nextInPiece(pass.lastAfter);
  }
  while (!isEmpty()) popX87Value();
}
