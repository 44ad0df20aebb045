/*
 * Creates, numbers, lists and recycles the virtual registers that instructions name. A new
 * register goes on the block's list or the procedure-wide one, and makeVirtualRegisterGlobal moves
 * it from the first to the second. The hooks set by initVirtualRegisters report uses and writes
 * back here, which keeps the use counts and collects the procedure-wide registers the current
 * block names. At a block's end releaseBlockRegisters pools the block's registers and resets the
 * named ones; at the procedure's end releaseProcedureRegisters pools the rest and clears the
 * counters.
 */
#include "codegen/virtual_registers.h"

#include <cstring>
#include <vector>

#include "base/arena.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"

namespace {
// Block-local numbers count up from 11 and procedure-wide ones down from -1 over the
// whole compilation; both wrap after 65536 registers.
constexpr int16_t firstBlockNumber = 11, firstProcedureNumber = -1;
int16_t nextBlockNumber = firstBlockNumber;
int16_t nextProcedureNumber = firstProcedureNumber;
int32_t procedureRegisterCount = 0;
// The namedInBlock mark keeps a register from entering twice. The pointers do not own the
// registers, so the list is emptied when these go back to the pool.
std::vector<VirtualRegister*> namedProcedureRegisters;  // by the current block

struct FixedNodeRow {
  uint8_t code;
  uint8_t registerClass;
  uint16_t flags;
};
// The row position is the index of the node, so EBP and ESP must stay first for frameRegisterNode
// and stackPointerNode. Flags 0x30 are VR_PROCEDURE_WIDE and VR_FIXED; 0x38 adds
// VR_BYTE_ADDRESSABLE.
constexpr FixedNodeRow fixedNodeRows[fixedRegisterNodeCount] = {
    {REG_EBP, RC_DWORD, 0x30}, {REG_ESP, RC_DWORD, 0x30}, {REG_AH, RC_BYTE, 0x38},
    {REG_BH, RC_BYTE, 0x38},   {REG_CH, RC_BYTE, 0x38},   {REG_DH, RC_BYTE, 0x38},
    {REG_CS, RC_WORD, 0x30},   {REG_SS, RC_WORD, 0x30},   {REG_DS, RC_WORD, 0x30},
    {REG_ES, RC_WORD, 0x30},
};

VirtualRegister makeFixedNode(int row) {
  VirtualRegister node{};
  const FixedNodeRow& r = fixedNodeRows[row];
  // Rows 0 to 9 give numbers 1 to 10, just below the 11 at which block-local numbers start.
  node.number = int16_t(row + 1);
  node.registerFlags = r.flags;
  node.requiredRegister = node.boundRegister = node.currentRegister = r.code;
  node.registerClass = r.registerClass;
  return node;
}

void restoreFixedNodes() {
  for (int row = 0; row < fixedRegisterNodeCount; ++row) fixedRegisterNodes[row] = makeFixedNode(row);
}

void pushFront(VirtualRegisterList& list, VirtualRegister* reg) {
  reg->next = list.head;
  list.head = reg;
  // Only the first register put on an empty list becomes the tail; later ones go in front of it.
  if (!list.tail) list.tail = reg;
}

// The whole list onto the pool's free list in one step.
void spliceToPool(VirtualRegisterList& list) {
  if (list.head) {
    // The next field doubles as the pool's free link, so joining the tail to the old free head
    // returns any number of registers at once.
    list.tail->next = static_cast<VirtualRegister*>(virtualRegisterPool->freeList);
    virtualRegisterPool->freeList = list.head;
  }
  // Head and tail must both be cleared, or the next pushFront would keep a tail that now belongs
  // to the pool.
  list = {};
}

VirtualRegister* allocateRegister(uint8_t registerClass) {
  if (!virtualRegisterPool) virtualRegisterPool = poolForSize(sizeof(VirtualRegister));
  auto* reg = static_cast<VirtualRegister*>(poolAlloc(virtualRegisterPool));
  *reg = VirtualRegister{};
  reg->registerClass = registerClass;
  if (registerClass == RC_BYTE) reg->registerFlags |= VR_BYTE_ADDRESSABLE;
  return reg;
}

void releaseRecordList(void*& list) {
  while (list) {
    // The link is read before the release, because the record's first word is the pool's
    // afterwards.
    void* next = *static_cast<void**>(list);
    poolRelease(assignmentRecordPool, list);
    list = next;
  }
}

void countUse(VirtualRegister* reg) {
  ++reg->useCount;
  noteRegisterNamed(reg);
}

// The first write of a register that holds a copy of memory is its definition; below it the
// register no longer equals its home (register assignment marks it again above, where it
// does). The x87 stack model keeps the mark of its own values.
void noteWrite(VirtualRegister* reg, InstructionNode* node) {
  // Once definingInstruction is set, later writes change nothing here.
  if (!(reg->registerFlags & (VR_MEMORY_VALUE | VR_MEMORY_ADDRESS)) || reg->definingInstruction) return;
  reg->definingInstruction = node;
  // A load of the very memory the register copies leaves it equal to its home.
  bool loadsItsHome = node->opcode == OPC_MOV && reg->memorySymbol && node->symbol == reg->memorySymbol;
  if (reg->registerClass != RC_X87 && !loadsItsHome) reg->registerFlags &= uint16_t(~VR_MEMORY_VALUE);
}

bool kindHasBase(uint8_t kind) { return kindFlagsOf(kind) & OKF_BASE; }

void printRegister(FILE* out, const VirtualRegister* reg) {
  std::fputs(formatVirtualRegister(reg).c_str(), out);
}

// The block's own registers and the procedure-wide ones it named.
template <class Visit>
void forEachRegister(Visit visit) {
  for (VirtualRegister* reg = blockRegisters.head; reg; reg = reg->next) visit(reg);
  for (VirtualRegister* reg : namedProcedureRegisters) visit(reg);
}

void becomeProcedureWide(VirtualRegister* reg) {
  // The flag has to be set before noteRegisterNamed, which ignores registers without it.
  reg->registerFlags |= VR_PROCEDURE_WIDE;
  pushFront(procedureRegisters, reg);
  ++procedureRegisterCount;
  noteRegisterNamed(reg);
}
}  // namespace

VirtualRegisterList blockRegisters;
VirtualRegisterList procedureRegisters;
PoolClass* virtualRegisterPool;
VirtualRegister fixedRegisterNodes[fixedRegisterNodeCount] = {
    makeFixedNode(0), makeFixedNode(1), makeFixedNode(2), makeFixedNode(3), makeFixedNode(4),
    makeFixedNode(5), makeFixedNode(6), makeFixedNode(7), makeFixedNode(8), makeFixedNode(9),
};
// These point into the array, so restoreFixedNodes overwrites the nodes in place and the pointers
// stay valid.
VirtualRegister* const frameRegisterNode = &fixedRegisterNodes[0];
VirtualRegister* const stackPointerNode = &fixedRegisterNodes[1];
uint32_t registerUseCounters[registerCodeCount];
RegisterPassSwitches registerPassSwitches;
void* assignmentRecordLists[2];
PoolClass* assignmentRecordPool;

uint8_t classOfRegister(uint8_t code) {
  return code < registerCodeCount ? registerFacts[code].registerClass : RC_NONE;
}

uint8_t registerClassBySize(uint32_t size) {
  // Sizes 5 to 7 also give a dword, while 0, 3 and anything from 8 up give RC_NONE.
  static constexpr uint8_t bySize[8] = {RC_NONE, RC_BYTE, RC_WORD, RC_NONE,
                                        RC_DWORD, RC_DWORD, RC_DWORD, RC_DWORD};
  return size < 8 ? bySize[size] : RC_NONE;
}

uint8_t operandSizeByClass(uint8_t registerClass) {
  // Indexed in the order dword, word, byte, x87, the same order as classNames in
  // formatVirtualRegister.
  static constexpr uint8_t byClass[4] = {4, 2, 1, 10};
  return registerClass < 4 ? byClass[registerClass] : 0;
}

bool isFixedRegisterNode(const VirtualRegister* reg) {
  return reg >= fixedRegisterNodes && reg < fixedRegisterNodes + fixedRegisterNodeCount;
}

void initVirtualRegisters(uint8_t level) {
  instructionListHooks = {countUse, noteWrite, kindHasBase, printRegister};
  virtualRegisterPool = poolForSize(sizeof(VirtualRegister));
  for (bool& on : registerPassSwitches.x87Stack) on = level >= 1;
  registerPassSwitches.chainPreScan = 1;
  registerPassSwitches.assignment = 1;
  registerPassSwitches.cleared[0] = registerPassSwitches.cleared[1] = 0;
}

VirtualRegister* newVirtualRegister(uint8_t registerClass) {
  VirtualRegister* reg = allocateRegister(registerClass);
  reg->number = nextBlockNumber;
  // Counting goes through uint16_t so that it wraps: 32767 is followed by -32768. After that a
  // block-local number can be negative, so VR_PROCEDURE_WIDE, not the sign, tells the two kinds
  // apart.
  nextBlockNumber = int16_t(uint16_t(nextBlockNumber) + 1);
  pushFront(blockRegisters, reg);
  return reg;
}

VirtualRegister* newGlobalVirtualRegister(uint8_t registerClass) {
  VirtualRegister* reg = allocateRegister(registerClass);
  reg->number = nextProcedureNumber;
  nextProcedureNumber = int16_t(uint16_t(nextProcedureNumber) - 1);
  becomeProcedureWide(reg);
  return reg;
}

// Unlinks the register from the block's list and puts it on the procedure-wide one, so the block's
// end no longer pools it. It keeps the number it was given as a block-local register. The search
// is linear, since the list has no back links.
VirtualRegister* makeVirtualRegisterGlobal(VirtualRegister* reg) {
  if (reg->registerFlags & VR_PROCEDURE_WIDE) return reg;
  VirtualRegister* before = nullptr;
  VirtualRegister* at = blockRegisters.head;
  while (at && at != reg) before = at, at = at->next;
  if (!at) return reg;  // not on the block-local list (a fixed node): nothing to move
  (before ? before->next : blockRegisters.head) = reg->next;
  // When reg was the only element, before is null and the list ends up with neither head nor tail.
  if (blockRegisters.tail == reg) blockRegisters.tail = before;
  becomeProcedureWide(reg);
  return reg;
}

VirtualRegister* bindToRegister(VirtualRegister* reg, uint8_t code) {
  // A value required in one register and now wanted in another gets a copy, and the original keeps
  // its requirement. An unbound value, or one already required in code, is marked directly. x87
  // values are never copied, only marked anew. Callers must go on with the returned register,
  // which may not be reg.
  if (reg->registerClass != RC_X87 && reg->requiredRegister != REG_NONE && reg->requiredRegister != code) {
    VirtualRegister* copy = newVirtualRegister(reg->registerClass);
    copy->requiredRegister = copy->boundRegister = code;
    appendRegisterInstruction(OPC_MOV, KIND1_REGISTER, FirstOperand(copy), nullptr, reg, 0);
    return copy;
  }
  reg->requiredRegister = reg->boundRegister = code;
  return reg;
}

void noteRegisterNamed(VirtualRegister* reg) {
  // Fixed nodes carry both flags and block-local registers neither, so only true procedure-wide
  // registers pass the test.
  if ((reg->registerFlags & (VR_PROCEDURE_WIDE | VR_FIXED)) != VR_PROCEDURE_WIDE || reg->namedInBlock) return;
  reg->namedInBlock = 1;
  namedProcedureRegisters.push_back(reg);
}

// Every procedure-wide register loses its register at the block's end (counted under
// code 0); the named ones come to rest.
void releaseBlockRegisters() {
  if (!virtualRegisterPool) virtualRegisterPool = poolForSize(sizeof(VirtualRegister));
  spliceToPool(blockRegisters);
  // Fixed nodes never enter the named list, so their counts are cleared separately.
  for (VirtualRegister& node : fixedRegisterNodes) node.useCount = 0;
  for (VirtualRegister* reg : namedProcedureRegisters) {
    reg->useCount = reg->savedUseCount = 0;
    reg->currentRegister = REG_NONE;
    reg->savedClass = reg->registerClass;
    reg->namedInBlock = 0;
  }
  namedProcedureRegisters.clear();
  // This adds all procedure-wide registers, named or not: 3 of them over 4 blocks add 12.
  registerUseCounters[REG_NONE] += uint32_t(procedureRegisterCount);
}

void releaseProcedureRegisters() {
  if (!virtualRegisterPool) virtualRegisterPool = poolForSize(sizeof(VirtualRegister));
  for (void*& list : assignmentRecordLists) releaseRecordList(list);
  spliceToPool(procedureRegisters);
  procedureRegisterCount = 0;
  // The named pointers must go too, since their registers are now on the pool's free list.
  namedProcedureRegisters.clear();
  std::memset(registerUseCounters, 0, sizeof registerUseCounters);
  resetGeneratorProtocol();
}

uint32_t registerUseCount(int registerCode) {
  return registerCode >= 0 && registerCode < registerCodeCount ? registerUseCounters[registerCode] : 0;
}

void saveUseCounts() {
  forEachRegister([](VirtualRegister* reg) { reg->savedUseCount = reg->useCount; });
  // Neither list holds the fixed nodes, so their counts are saved here.
  for (VirtualRegister& node : fixedRegisterNodes) node.savedUseCount = node.useCount;
}

void saveRegisterClasses() {
  forEachRegister([](VirtualRegister* reg) { reg->savedClass = reg->registerClass; });
}

std::string formatVirtualRegister(const VirtualRegister* reg) {
  static constexpr const char* classNames[5] = {"dword", "word", "byte", "x87", "none"};
  if (!reg) return "-";
  if (isFixedRegisterNode(reg)) return registerNames[reg->requiredRegister];
  // A procedure-wide word register numbered -3 prints as "v-3.word". A class out of range prints
  // as RC_NONE does.
  std::string text = "v" + std::to_string(reg->number) + "." +
                     classNames[reg->registerClass < 5 ? reg->registerClass : RC_NONE];
  if (reg->requiredRegister && reg->requiredRegister < registerCodeCount)
    text += std::string("=") + registerNames[reg->requiredRegister];
  return text;
}

void resetVirtualRegisters() {
  // The lists are dropped, not spliced into the pool, and the pool pointer is cleared so that the
  // next allocation looks it up again. The hooks and registerPassSwitches keep their values.
  blockRegisters = procedureRegisters = {};
  procedureRegisterCount = 0;
  namedProcedureRegisters.clear();
  virtualRegisterPool = nullptr;
  assignmentRecordLists[0] = assignmentRecordLists[1] = nullptr;
  nextBlockNumber = firstBlockNumber;
  nextProcedureNumber = firstProcedureNumber;
  std::memset(registerUseCounters, 0, sizeof registerUseCounters);
  restoreFixedNodes();
}
