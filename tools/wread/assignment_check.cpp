#include "assignment_check.h"

#include <cstdarg>
#include <cstdio>
#include <unordered_set>

#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "regalloc/loop_candidates.h"
#include "regalloc/register_assignment.h"

namespace {

// Bit r for the general register r (EAX 1 .. ESP 8).
using RegisterSet = uint16_t;
constexpr uint8_t lastTracked = REG_ESP;

RegisterSet bit(uint8_t reg) { return reg ? RegisterSet(1u << reg) : 0; }

// The general register behind a physical code of any width (AX, AL and AH are EAX); 0 for
// the x87 and segment registers, which are not tracked.
uint8_t generalOf(uint8_t code) {
  if (code >= REG_EAX && code <= REG_ESP) return code;
  if (code >= REG_AX && code <= REG_SP) return uint8_t(code - 8);
  if (code >= REG_AL && code <= REG_DL) return uint8_t(code - 16);
  if (code >= REG_AH && code <= REG_DH) return uint8_t(code - 24);
  return REG_NONE;
}
bool isByteCode(uint8_t code) { return (code >= REG_AL && code <= REG_DL) || (code >= REG_AH && code <= REG_DH); }

// What one instruction does to the general registers: reads them, then leaves only those
// in survives defined, then defines writes.
struct Effects {
  RegisterSet reads = 0;
  RegisterSet writes = 0;
  RegisterSet survives = RegisterSet(~0u);
};

// The instruction table's implicit register use, without the registers named in the
// word left out.
void addTableUse(const InstructionNode* node, Effects& e, RegisterSet leftOut = 0) {
  uint16_t useDef = instructionTable[node->opcode].registerUseDef;
  for (uint8_t reg = REG_EAX; reg <= lastTracked; ++reg) {
    if (bit(reg) & leftOut) continue;
    if (useDef & (1u << (2 * (reg - 1)))) e.reads |= bit(reg);
    if (useDef & (1u << (2 * (reg - 1) + 1))) e.writes |= bit(reg);
  }
}

bool isSetByte(uint8_t opcode) { return opcode >= OPC_SETA && opcode <= OPC_SETS; }

// XOR/SUB/SBB of a register with itself: its result does not depend on the register.
bool isClearingIdiom(const InstructionNode* node, uint8_t first, uint8_t second) {
  bool clears = node->opcode == OPC_XOR || node->opcode == OPC_SUB || node->opcode == OPC_SBB;
  return clears && node->kind2 == KIND2_REGISTER && first && first == second;
}

// A written destination whose old value does not matter: loads, LEA, SETcc, POP and the
// three-operand IMUL.
bool overwritesDestination(const InstructionNode* node) {
  switch (node->opcode) {
    case OPC_MOV: case OPC_MOVSX: case OPC_MOVZX: case OPC_LEA: case OPC_POP: case OPC_LSS:
      return true;
    case OPC_IMUL:
      return node->thirdOperand != 0 && node->kind2 != OPK_IMMEDIATE;
    default:
      return isSetByte(node->opcode);
  }
}

void addExplicitUse(const InstructionNode* node, Effects& e) {
  bool registerFirst = node->kind1 == KIND1_REGISTER;
  uint8_t first = registerFirst ? generalOf(node->register1) : REG_NONE;
  uint8_t second = REG_NONE;
  uint32_t flags = kindFlagsOf(node->kind2);
  if (node->kind2 == KIND2_REGISTER) {
    second = generalOf(node->physicalBase);
  } else {
    if (flags & OKF_BASE) e.reads |= bit(generalOf(node->physicalBase));
    if (flags & OKF_INDEX) e.reads |= bit(generalOf(node->physicalIndex));
  }
  uint8_t destination = node->direction == 0 ? first : second;
  uint8_t source = node->direction == 0 ? second : first;
  if (isClearingIdiom(node, first, second)) {
    e.writes |= bit(destination);
    return;
  }
  e.reads |= bit(source);
  if (!(instructionTable[node->opcode].effectFlags & EFFECT_WRITES)) {
    e.reads |= bit(destination);
    return;
  }
  e.writes |= bit(destination);
  if (node->opcode == OPC_XCHG) {
    e.reads |= bit(destination);
    e.writes |= bit(source);
  } else if (!overwritesDestination(node)) {
    e.reads |= bit(destination);
  }
}

// One-operand multiplication and division: the byte forms work in AX only; the others in
// EDX:EAX, which the divisions read and the multiplications only write.
void addAccumulatorUse(const InstructionNode* node, Effects& e) {
  uint8_t factor = node->kind2 == KIND2_REGISTER ? node->physicalBase : REG_NONE;
  bool byteForm = node->operandSize == 1 || isByteCode(factor);
  bool division = node->opcode == OPC_DIV || node->opcode == OPC_IDIV;
  e.reads |= bit(REG_EAX) | (division && !byteForm ? bit(REG_EDX) : 0);
  e.writes |= bit(REG_EAX) | (byteForm ? 0 : bit(REG_EDX));
}

// A call (or a jump with linkage) reads the argument registers that its arguments fill,
// leaves undefined every register its callee does not preserve and defines its result's.
void addCallUse(const InstructionNode* node, Effects& e) {
  CallLinkage linkage = callLinkageInUse(node);
  const LinkageRecord& record = linkage.record;
  const ImplicitOperands* implicit = node->implicitOperands;
  for (int n = 0; n < 6 && record.argumentRegisters[n]; ++n)
    if (implicit && n + 1 < implicitSlotCount && implicit->slots[n + 1])
      e.reads |= bit(generalOf(record.argumentRegisters[n]));
  e.survives = bit(REG_EBP) | bit(REG_ESP);
  for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg)
    if (record.preserved[reg - 1]) e.survives |= bit(reg);
  if (implicit && implicit->slots[0]) e.writes |= bit(generalOf(record.returnRegister));
}

bool isCall(const InstructionNode* node) {
  return node->opcode == OPC_CALL || node->opcode == OPC_CALL_FAR ||
         (node->opcode == OPC_JMP && node->implicitOperands);
}

Effects effectsOf(const InstructionNode* node) {
  Effects e;
  addExplicitUse(node, e);
  const RegisterSet count = bit(REG_ECX);
  switch (node->opcode) {
    case OPC_CALL: case OPC_CALL_FAR: case OPC_JMP:
      if (isCall(node)) addCallUse(node, e);
      addTableUse(node, e);
      break;
    case OPC_MUL: case OPC_IMUL: case OPC_DIV: case OPC_IDIV:
      if (node->kind1 == KIND1_NONE) addAccumulatorUse(node, e);
      break;
    // The count of a shift is its operand (CL); that of a string instruction is read by
    // its REP prefix.
    case OPC_RCL: case OPC_RCR: case OPC_ROL: case OPC_ROR: case OPC_SAL: case OPC_SAR: case OPC_SHR:
    case OPC_SHLD: case OPC_SHRD:
    case OPC_CMPSB: case OPC_CMPSW: case OPC_CMPSD: case OPC_MOVSB: case OPC_MOVSW: case OPC_MOVSD:
    case OPC_SCASB: case OPC_SCASW: case OPC_SCASD: case OPC_STOSB: case OPC_STOSW: case OPC_STOSD:
    case OPC_LODSB: case OPC_LODSW: case OPC_LODSD:
      addTableUse(node, e, count);
      break;
    case OPC_RET: case OPC_RETF:
      if (node->implicitOperands && node->implicitOperands->slots[0]) e.reads |= bit(REG_EAX);
      addTableUse(node, e);
      break;
    default:
      addTableUse(node, e);
  }
  return e;
}

// What the procedure's entry leaves defined for its first piece.
RegisterSet definedAtEntry() {
  RegisterSet defined = bit(REG_EBP) | bit(REG_ESP);
  if (!currentProcedure) return defined;
  const LinkageRecord* linkage = linkageRecordFor(currentProcedure);
  for (uint8_t reg : linkage->argumentRegisters) defined |= bit(generalOf(reg));
  for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg)
    if (linkagePreservesRegister(linkage, reg)) defined |= bit(reg);
  return defined;
}

// A later piece begins with what the frame registers hold, with the general registers
// that its block binds to variables, which hold them from the blocks before, and with
// those in which loops that end here kept a variable across an inner loop.
RegisterSet definedAtBlockStart() {
  RegisterSet defined = RegisterSet(bit(REG_EBP) | bit(REG_ESP) | loopRegistersCarriedIn());
  if (!currentBlock) return defined;
  for (const BlockRegisterSlot& slot : currentBlock->generalRegisters)
    if (slot.variable) defined |= bit(generalOf(uint8_t(slot.registerCode)));
  return defined;
}

bool isRegisterPseudo(uint8_t opcode) { return opcode >= OPC_REGASGP && opcode <= OPC_REGRSZ; }
bool isListingOnly(uint8_t opcode) {
  return !isRegisterPseudo(opcode) && (instructionTable[opcode].kindFlags & KIND_PSEUDO);
}
// The TEST with the descriptor of a variadic call's arguments that follows the call: data
// for the callee, not a use of the register.
bool isCallDescriptor(const InstructionNode* node, const InstructionNode* before) {
  return node->opcode == OPC_TEST && node->kind2 == OPK_IMMEDIATE && before && isCall(before);
}

struct Reporter {
  std::string* out;
  int pieceNumber;
  int instructionNumber = 0;
  const InstructionNode* node = nullptr;

  void fault(const char* format, ...) {
    char what[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(what, sizeof what, format, arguments);
    va_end(arguments);
    char line[320];
    const char* procedure = currentProcedure ? symbolName(currentProcedure) : nullptr;
    std::snprintf(line, sizeof line, "check: %s: piece %d instruction %d %s: %s\n",
                  procedure ? procedure : "(module)", pieceNumber, instructionNumber, opcodeName().c_str(), what);
    *out += line;
  }
  std::string opcodeName() const { return opcodeText(node->opcode); }
};

// The register operands of an encoded instruction.
void checkVirtualRegistersLeft(const InstructionNode* node, Reporter& report) {
  uint32_t flags = kindFlagsOf(node->kind2);
  struct Operand {
    const char* name;
    const VirtualRegister* value;
    uint8_t physical;
  };
  const Operand operands[] = {
      {"first operand", node->kind1 == KIND1_REGISTER ? node->operand1.reg : nullptr, node->register1},
      {"base", node->kind2 == KIND2_REGISTER || (flags & OKF_BASE) ? node->base : nullptr, node->physicalBase},
      {"index", flags & OKF_INDEX ? node->index : nullptr, node->physicalIndex},
  };
  for (const Operand& o : operands)
    if (o.value && !o.physical)
      report.fault("the %s %s has no register", o.name, formatVirtualRegister(o.value).c_str());
}

// The values an instruction names: its register operands and its implicit slots.
template <typename Visit>
void forEachValue(const InstructionNode* node, Visit visit) {
  uint32_t flags = kindFlagsOf(node->kind2);
  if (node->kind1 == KIND1_REGISTER && node->operand1.reg) visit(node->operand1.reg);
  if ((node->kind2 == KIND2_REGISTER || (flags & OKF_BASE)) && node->base) visit(node->base);
  if ((flags & OKF_INDEX) && node->index) visit(node->index);
  if (const ImplicitOperands* implicit = node->implicitOperands)
    for (const VirtualRegister* value : implicit->slots)
      if (value) visit(value);
}

// A value that code generation bound to a register and that the piece reads before it
// names it otherwise comes from another piece in that register (a switch's selector, the
// result at the epilogue).
bool carriedIn(const InstructionNode* node, uint8_t reg, const std::unordered_set<const VirtualRegister*>& seen) {
  bool carried = false;
  forEachValue(node, [&](const VirtualRegister* value) {
    carried |= !isFixedRegisterNode(value) && generalOf(value->requiredRegister) == reg && !seen.count(value);
  });
  return carried;
}

void checkReads(const InstructionNode* node, RegisterSet reads, RegisterSet& defined,
                const std::unordered_set<const VirtualRegister*>& seen, Reporter& report) {
  for (uint8_t reg = REG_EAX; reg <= lastTracked; ++reg) {
    if (!(reads & bit(reg)) || (defined & bit(reg))) continue;
    if (carriedIn(node, reg, seen)) defined |= bit(reg);
    else report.fault("reads %s, which nothing before it defines", registerNames[reg]);
  }
}

}  // namespace

std::string checkAssignedPiece(const InstructionNode* first, const InstructionNode* last, int pieceNumber) {
  std::string out;
  Reporter report{&out, pieceNumber};
  RegisterSet defined = pieceNumber == 1 ? definedAtEntry() : definedAtBlockStart();
  std::unordered_set<const VirtualRegister*> seen;
  const InstructionNode* before = nullptr;
  for (const InstructionNode* node = first; node; before = node, node = node == last ? nullptr : node->next) {
    ++report.instructionNumber;
    report.node = node;
    if (isRegisterPseudo(node->opcode)) {
      report.fault("a register pseudo-instruction is left");
      continue;
    }
    if (isListingOnly(node->opcode)) continue;
    checkVirtualRegistersLeft(node, report);
    Effects e = effectsOf(node);
    if (!isCallDescriptor(node, before)) checkReads(node, e.reads, defined, seen, report);
    defined = RegisterSet((defined & e.survives) | e.writes);
    forEachValue(node, [&](const VirtualRegister* value) { seen.insert(value); });
  }
  return out;
}
