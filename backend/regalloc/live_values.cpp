#include "regalloc/live_values.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/arena.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "regalloc/register_state.h"

namespace {
constexpr int argumentSlots = 5;
constexpr int fixedSlots = 3;       // implicit slots that name a fixed register
constexpr int spillListLength = 16;  // live values a REGSPIL carries
constexpr uint32_t oldReference = 24;  // instructions since a reference that make a value old
constexpr int crowdedValues = 6, crowdedByteValues = 4;
constexpr int maxReferences = 3 + implicitSlotCount;

// One live value: the list runs from the latest reference (head) to the oldest (tail).
struct LiveEntry {
  LiveEntry* next;
  LiveEntry* previous;
  VirtualRegister* value;
  uint32_t position;  // of its latest reference
};

struct LiveList {
  LiveEntry* head = nullptr;
  LiveEntry* tail = nullptr;
  int count = 0;
  int byteCount = 0;
  int procedureWideCount = 0;
  PoolClass* pool = nullptr;
};

// A register bound by a fixed-register instruction: the value and where it was bound.
struct Binding {
  VirtualRegister* value;
  uint32_t position;
};

struct Annotation {
  uint32_t position = 0;
  InstructionNode* current = nullptr;
  InstructionNode* last = nullptr;  // the piece's last instruction
  Binding tracked[lastGeneral + 1] = {};  // by calls and REGASGP
  Binding pending[lastGeneral + 1] = {};  // by the EAX/EDX and string-register users
  LiveList live;
  bool suppressNextEnd = false;
};
Annotation run;

// The registers that slots 0-2 of an instruction name (0: none), by opcode.
using SlotRegisters = std::array<uint8_t, fixedSlots>;
constexpr std::array<SlotRegisters, instructionCount> fixedSlotRegisters = [] {
  std::array<SlotRegisters, instructionCount> table{};
  auto set = [&](std::initializer_list<uint8_t> opcodes, SlotRegisters registers) {
    for (uint8_t opcode : opcodes) table[opcode] = registers;
  };
  set({OPC_CDQ, OPC_CWD, OPC_DIV, OPC_IDIV}, {REG_EAX, REG_EDX, 0});
  set({OPC_IMUL, OPC_FSTSW_AX, OPC_SAHF, OPC_RET}, {REG_EAX, 0, 0});
  set({OPC_CMPSB, OPC_CMPSW, OPC_CMPSD, OPC_MOVSB, OPC_MOVSW, OPC_MOVSD}, {REG_ECX, REG_EDI, REG_ESI});
  set({OPC_SCASB, OPC_SCASW, OPC_SCASD, OPC_STOSB, OPC_STOSW, OPC_STOSD}, {REG_EAX, REG_ECX, REG_EDI});
  set({OPC_RCL, OPC_RCR, OPC_ROL, OPC_ROR, OPC_SAL, OPC_SAR, OPC_SHR}, {REG_ECX, 0, 0});
  return table;
}();

void setArgumentFlag(VirtualRegister* value, bool on) {
  if (!value) return;
  value->registerFlags = on ? uint16_t(value->registerFlags | VA_ARGUMENT)
                            : uint16_t(value->registerFlags & ~VA_ARGUMENT);
}
// The general register behind a register code of any width (AX and AL are EAX), 0 for none.
uint8_t generalOfCode(uint8_t code) {
  if (code >= firstGeneral && code <= lastGeneral) return code;
  if (code >= REG_AX && code < REG_AX + lastGeneral) return uint8_t(code - (REG_AX - REG_EAX));
  if (code >= REG_AL && code <= REG_DL) return uint8_t(code - (REG_AL - REG_EAX));
  return REG_NONE;
}
uint8_t preferredRegister(const VirtualRegister* value) { return generalOfCode(value->requiredRegister); }
bool isIntegerInstruction(const InstructionNode* node) {
  return instructionTable[node->opcode].classFlags & CLASS_INTEGER_UNIT;
}
// A value the live list follows: not a fixed node, not an x87 value.
bool isTrackable(const VirtualRegister* value) {
  return value && !hasFlag(value, VR_FIXED) && value->registerClass != RC_X87;
}

// ---- The live list ----

void unlinkEntry(LiveEntry* entry) {
  LiveList& list = run.live;
  (entry->previous ? entry->previous->next : list.head) = entry->next;
  (entry->next ? entry->next->previous : list.tail) = entry->previous;
}

void pushFront(LiveEntry* entry) {
  LiveList& list = run.live;
  entry->previous = nullptr;
  entry->next = list.head;
  (list.head ? list.head->previous : list.tail) = entry;
  list.head = entry;
}

void countEntry(const VirtualRegister* value, int step) {
  run.live.count += step;
  if (hasFlag(value, VR_BYTE_ADDRESSABLE)) run.live.byteCount += step;
  if (hasFlag(value, VR_PROCEDURE_WIDE)) run.live.procedureWideCount += step;
}

void addLiveValue(VirtualRegister* value) {
  auto* entry = static_cast<LiveEntry*>(poolAlloc(run.live.pool));
  *entry = {nullptr, nullptr, value, run.position};
  pushFront(entry);
  value->liveEntry = entry;
  countEntry(value, 1);
}

// A reference moves the value's entry to the head with the current position.
void touchLiveValue(VirtualRegister* value) {
  auto* entry = static_cast<LiveEntry*>(value->liveEntry);
  entry->position = run.position;
  if (entry == run.live.head) return;
  unlinkEntry(entry);
  pushFront(entry);
}

void removeLiveValue(VirtualRegister* value) {
  auto* entry = static_cast<LiveEntry*>(value->liveEntry);
  unlinkEntry(entry);
  poolRelease(run.live.pool, entry);
  value->liveEntry = nullptr;
  countEntry(value, -1);
}

// The live values ordered by their latest reference, oldest first, which is the list read
// from its tail (every reference moves its entry to the head); returns how many of the
// first spillListLength are more than oldReference instructions old.
int sortLiveValues(uint32_t position) {
  int old = 0;
  for (const LiveEntry* entry = run.live.tail; entry && old < spillListLength; entry = entry->previous) {
    if (position - entry->position <= oldReference) break;
    ++old;
  }
  return old;
}

InstructionNode* insertSpillAfterCurrent(uint8_t kind1, VirtualRegister* value, int32_t displacement) {
  // The pseudo-instruction's references are no real uses: none is counted.
  InstructionNode* spill = insertRawInstruction(run.current, OPC_REGSPIL, 0, kind1, REG_NONE, KIND2_REGISTER,
                                                nullptr, REG_NONE, displacement);
  spill->base = value;
  return spill;
}

// The value's life ends at the current instruction: a REGSPIL after it asks the walk to
// place it in its preferred register, or, when many values are live, ranks the live values
// as victims for it.
void endLiveValue(VirtualRegister* value, uint32_t position) {
  removeLiveValue(value);
  // The walk starts at the piece's last instruction with every register free: a value
  // ending there needs neither a placement nor a victim.
  if (hasFlag(value, VA_ARGUMENT) || run.current == run.last) return;
  if (run.suppressNextEnd) {
    run.suppressNextEnd = false;
    return;
  }
  if (uint8_t preferred = value->requiredRegister; generalOfCode(preferred)) {
    InstructionNode* spill = insertSpillAfterCurrent(KIND1_REGISTER, value, 0);
    spill->operand1.reg = value;
    spill->register1 = preferred;
    return;
  }
  if (run.live.count < crowdedValues && run.live.byteCount < crowdedByteValues) return;
  int old = sortLiveValues(position);
  InstructionNode* spill = insertSpillAfterCurrent(KIND1_NONE, value, old);
  ImplicitOperands* victims = attachImplicitOperands(spill);
  int slot = 0;
  for (const LiveEntry* entry = run.live.tail; entry && slot < spillListLength; entry = entry->previous)
    victims->slots[slot++] = entry->value;
}

// ---- References ----

struct References {
  VirtualRegister* values[maxReferences];
  int count = 0;
  void add(VirtualRegister* value) {
    if (!isTrackable(value)) return;
    for (int i = 0; i < count; ++i)
      if (values[i] == value) return;
    values[count++] = value;
  }
};

// One reference: the remaining count drops; the first reference of a value used more than
// once puts it on the live list, any other refreshes its entry.
void countReference(VirtualRegister* value, References& seen) {
  if (!isTrackable(value)) return;
  bool first = value->savedUseCount == value->useCount && !value->liveEntry;
  if (value->savedUseCount > 0) --value->savedUseCount;
  if (value->liveEntry) touchLiveValue(value);
  else if (first && value->useCount != 1) addLiveValue(value);
  seen.add(value);
}

bool carriesValueSlots(const InstructionNode* node) {
  return node->implicitOperands && node->opcode != OPC_REGASFP;
}

void countReferences(InstructionNode* node, References& seen) {
  // This pass's own pseudo-instructions name no counted uses (REGDEP's slots 7-12 hold
  // positions).
  if (node->opcode == OPC_REGDEP || node->opcode == OPC_REGSPIL) return;
  uint32_t flags = kindFlagsOf(node->kind2);
  if (!isIntegerInstruction(node)) {
    if (!(flags & OKF_MEMORY)) return;
  } else if (node->kind1 == KIND1_REGISTER && node->operand1.reg) {
    VirtualRegister* first = node->operand1.reg;
    if (isTrackable(first) && first->savedUseCount == first->useCount) run.suppressNextEnd = true;
    countReference(first, seen);
  }
  if (flags & OKF_BASE) countReference(node->base, seen);
  if (flags & OKF_INDEX) countReference(node->index, seen);
  if (!isIntegerInstruction(node) || !carriesValueSlots(node)) return;
  for (VirtualRegister* value : node->implicitOperands->slots) countReference(value, seen);
}

// ---- Fixed registers ----

bool isOwnOperand(const InstructionNode* node, const VirtualRegister* value) {
  for (const VirtualRegister* slot : node->implicitOperands->slots)
    if (slot == value) return true;
  return false;
}

// An earlier value that gives up its register to the current instruction's demand keeps
// no preference for it below (a procedure-wide value and the instruction's own operands keep
// theirs).
void losePreference(VirtualRegister* value) {
  if (hasFlag(value, VR_PROCEDURE_WIDE) || isOwnOperand(run.current, value)) return;
  value->requiredRegister = REG_NONE;
}

uint32_t boundPosition(uint8_t reg) {
  uint32_t tracked = run.tracked[reg].value ? run.tracked[reg].position : 0;
  uint32_t pending = run.pending[reg].value ? run.pending[reg].position : 0;
  return tracked > pending ? tracked : pending;
}

// A REGDEP before the current instruction: the values carried in slots 1-6 by register and
// the position at which each register was last bound in slots 7-12.
using RegisterValues = VirtualRegister* [lastGeneral + 1];
using RegisterPositions = uint32_t[lastGeneral + 1];
void insertDependencies(const RegisterValues& carried, const RegisterPositions& positions) {
  InstructionNode* dependency = insertRawInstruction(run.current->prev, OPC_REGDEP, 0, KIND1_NONE, REG_NONE,
                                                     OPK_NONE, nullptr, REG_NONE, 0);
  VirtualRegister** slots = attachImplicitOperands(dependency)->slots;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    slots[reg] = carried[reg];
    slots[lastGeneral + reg] = reinterpret_cast<VirtualRegister*>(uintptr_t(positions[reg]));
  }
}

void noteBoundPositions(RegisterPositions& positions) {
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) positions[reg] = boundPosition(reg);
}

// For linkage code 1: each preserved register no value is tracked in takes the first live
// procedure-wide value that prefers it (a byte value never EDI or ESI).
void trackPreservedRegisterValues(const LinkageRecord* record, ImplicitOperands* implicit) {
  if (!run.live.procedureWideCount) return;
  for (int slot = 1; slot <= argumentSlots; ++slot) setArgumentFlag(implicit->slots[slot], true);
  for (const Binding& binding : run.tracked) setArgumentFlag(binding.value, true);
  int wideSeen = 0;
  for (const LiveEntry* entry = run.live.head; entry && wideSeen < run.live.procedureWideCount;
       entry = entry->next) {
    VirtualRegister* value = entry->value;
    if (!hasFlag(value, VR_PROCEDURE_WIDE)) continue;
    ++wideSeen;
    uint8_t reg = preferredRegister(value);
    if (!reg || !record->preserved[reg - 1] || run.tracked[reg].value || hasFlag(value, VA_ARGUMENT)) continue;
    if (isByteValue(value) && reg > REG_EDX) continue;
    run.tracked[reg] = {value, run.position};
    setArgumentFlag(value, true);
  }
  for (int slot = 1; slot <= argumentSlots; ++slot) setArgumentFlag(implicit->slots[slot], false);
  for (const Binding& binding : run.tracked) setArgumentFlag(binding.value, false);
}

// The register a value was bound to by instruction selection, as a general register.
uint8_t requiredGeneralRegister(const VirtualRegister* value) { return generalOfCode(value->boundRegister); }

void annotateCall(InstructionNode* node) {
  ImplicitOperands* implicit = node->implicitOperands;
  const LinkageRecord* record = calledLinkage(node);
  VirtualRegister* carried[lastGeneral + 1] = {};
  uint32_t positions[lastGeneral + 1] = {};
  noteBoundPositions(positions);
  bool anyTracked = false;
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    VirtualRegister* value = run.tracked[reg].value;
    bool clobbered = !record->preserved[reg - 1];
    if (clobbered) run.pending[reg] = {};
    if (!value) continue;
    anyTracked = true;
    if (!clobbered && value->liveEntry) continue;
    carried[reg] = value;
    losePreference(value);
    run.tracked[reg] = {};
  }
  if (anyTracked) insertDependencies(carried, positions);
  // The register arguments stand in their registers at the call.
  for (int slot = 1; slot <= argumentSlots; ++slot)
    if (VirtualRegister* argument = implicit->slots[slot]; argument && !argument->requiredRegister)
      argument->requiredRegister = argument->boundRegister;
  if (run.live.count && calledLinkageCode(node) == LINKAGE_CODE_OPTLINK) trackPreservedRegisterValues(record, implicit);
  VirtualRegister* result = implicit->slots[0];
  if (!isTrackable(result)) return;
  uint8_t reg = requiredGeneralRegister(result);
  if (!reg) reg = generalOfCode(record->returnRegister);
  if (reg) run.tracked[reg] = {result, run.position};
}

void annotateFixedRegisterUser(InstructionNode* node, const SlotRegisters& registers) {
  VirtualRegister** slots = node->implicitOperands->slots;
  VirtualRegister* carried[lastGeneral + 1] = {};
  bool conflict = false;
  for (int slot = 0; slot < fixedSlots; ++slot) {
    uint8_t reg = registers[slot];
    VirtualRegister* earlier = reg ? run.pending[reg].value : nullptr;
    if (!earlier || !isTrackable(slots[slot]) || earlier == slots[slot]) continue;
    carried[reg] = earlier;
    conflict = true;
  }
  if (conflict) {
    uint32_t positions[lastGeneral + 1] = {};
    noteBoundPositions(positions);
    insertDependencies(carried, positions);
    for (VirtualRegister* earlier : carried)
      if (earlier) losePreference(earlier);
  }
  for (int slot = 0; slot < fixedSlots; ++slot)
    if (registers[slot] && isTrackable(slots[slot])) run.pending[registers[slot]] = {slots[slot], run.position};
}

// The listed values of a REGASGP: its register first operand and its implicit slots.
template <typename Visit>
void forEachListed(InstructionNode* node, Visit visit) {
  if (node->kind1 == KIND1_REGISTER && isTrackable(node->operand1.reg)) visit(node->operand1.reg);
  for (VirtualRegister* value : node->implicitOperands->slots)
    if (isTrackable(value)) visit(value);
}

void annotateRequiredRegisters(InstructionNode* node) {
  VirtualRegister* carried[lastGeneral + 1] = {};
  uint32_t positions[lastGeneral + 1] = {};
  bool any = false;
  forEachListed(node, [&](VirtualRegister* value) {
    setArgumentFlag(value, true);
    // The register the walk will demand: the required one, which the value takes again here.
    uint8_t reg = requiredGeneralRegister(value);
    if (!reg) reg = preferredRegister(value);
    VirtualRegister* holder = reg ? run.tracked[reg].value : nullptr;
    if (holder && holder != value) carried[reg] = holder, any = true;
  });
  noteBoundPositions(positions);
  for (uint8_t reg = firstGeneral; reg <= lastGeneral; ++reg) {
    VirtualRegister* value = run.tracked[reg].value;
    if (!value || !hasFlag(value, VA_ARGUMENT) || preferredRegister(value) == reg) continue;
    carried[reg] = value, any = true;
    run.tracked[reg] = {};
  }
  if (any) insertDependencies(carried, positions);
  forEachListed(node, [&](VirtualRegister* value) {
    setArgumentFlag(value, false);
    if (uint8_t reg = requiredGeneralRegister(value)) {
      run.tracked[reg] = {value, run.position};
      value->requiredRegister = value->boundRegister;
    }
  });
}

void annotateFixedRegisters(InstructionNode* node) {
  if (!node->implicitOperands) return;
  switch (node->opcode) {
    case OPC_CALL: case OPC_JMP:
      annotateCall(node);
      return;
    case OPC_REGASGP:
      annotateRequiredRegisters(node);
      return;
    default:
      if (fixedSlotRegisters[node->opcode][0]) annotateFixedRegisterUser(node, fixedSlotRegisters[node->opcode]);
  }
}

// ---- Ends of live ranges ----

void endLiveRanges(InstructionNode* node, const References& seen) {
  bool call = node->opcode == OPC_CALL || node->opcode == OPC_JMP;
  VirtualRegister** slots = node->implicitOperands ? node->implicitOperands->slots : nullptr;
  if (call && slots)
    for (int slot = 1; slot <= argumentSlots; ++slot) setArgumentFlag(slots[slot], true);
  for (int i = 0; i < seen.count; ++i) {
    VirtualRegister* value = seen.values[i];
    if (value->savedUseCount == 0 && value->liveEntry) endLiveValue(value, run.position);
  }
  if (call && slots)
    for (int slot = 1; slot <= argumentSlots; ++slot) setArgumentFlag(slots[slot], false);
}

void annotateInstruction(InstructionNode* node) {
  run.current = node;
  run.suppressNextEnd = false;
  References seen;
  countReferences(node, seen);
  annotateFixedRegisters(node);
  endLiveRanges(node, seen);
}

// Values still on the list (their counts did not run out in the piece) leave it.
void releaseLiveList() {
  while (run.live.head) removeLiveValue(run.live.head->value);
}
}  // namespace

void annotateLiveValues() {
  saveUseCounts();
  run = Annotation{};
  run.live.pool = poolForSize(sizeof(LiveEntry));
  run.last = instructionListTail;
  for (InstructionNode* node = instructionPieceHead; node;) {
    bool atEnd = node == run.last;
    InstructionNode* next = node->next;
    ++run.position;
    annotateInstruction(node);
    node = atEnd ? nullptr : next;
  }
  releaseLiveList();
  run = Annotation{};
}
