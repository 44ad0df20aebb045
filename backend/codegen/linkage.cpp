/*
 * Turns a linkage code, a procedure symbol or a CALL instruction into the record that says which
 * registers survive, where arguments go and who removes them. Named callees go through their
 * symbol, whose recorded register use can refine the convention's record. Calls through a pointer
 * rely on what keepCallLinkage stored in the instruction beforehand. The refined record lives in
 * one shared buffer, so it holds only until the next such lookup.
 */
#include "codegen/linkage.h"

#include <bitset>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"

namespace {

constexpr uint8_t EAX = REG_EAX, EBX = REG_EBX, ECX = REG_ECX, EDX = REG_EDX, EDI = REG_EDI,
                  ESI = REG_ESI;
constexpr uint8_t ST0 = REG_ST0, ST1 = REG_ST0 + 1, ST2 = REG_ST0 + 2, ST3 = REG_ST0 + 3;
constexpr int OPTLINK_RECORD = 3;
constexpr uint16_t LINE_UNSUPPORTED_LINKAGE = 97;

// The copy a call to a procedure compiled earlier gets.
LinkageRecord compiledCallee{};

// The unsupported codes already reported: each is told once in a unit, however often
// its procedures are looked up.
std::bitset<256> reportedLinkageCodes;

}  // namespace

// Rows are found by position: linkageRecordIndex returns literal indexes, so a row moved or
// inserted needs the same change there and in OPTLINK_RECORD. Register lists shorter than their
// array are filled with 0, which ends them.
const LinkageRecord linkageRecords[linkageRecordCount] = {
    // _System: the caller loads the argument dwords into AL.
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {}, {}, EAX, ST0, ST1, 1, 1, 1, 0, 1,
     {0, 0x800, 0, 0, 0x2000, 0x1000}},
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {}, {}, EAX, ST0, ST1, 1, 1, 1, 0, 0, {}},
    // Linkage code 6: removed after each call.
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {}, {}, EAX, ST0, ST1, 1, 1, 1, 1, 0,
     {0, 0x800, 0, 0, 0x2000, 0x1000}},
    // _Optlink: three general and four x87 argument registers.
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {EAX, EDX, ECX}, {ST0, ST1, ST2, ST3}, EAX, ST0,
     ST1, 1, 1, 1, 0, 0, {}},
    // _Far16 _Cdecl, _Far16 _Pascal, _Far16 _Fastcall: through the thunk.
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {}, {}, EAX, ST0, ST1, 1, 0, 1, 0, 0, {}},
    {{0, 1, 0, 0, 1, 1}, {EBX, ESI, EDI}, 3, 0, {}, {}, EAX, ST0, ST1, 0, 0, 0, 0, 0, {}},
    {{0, 0, 0, 0, 1, 1}, {ESI, EDI}, 3, 0, {EAX, EDX, EBX}, {}, EAX, ST0, ST1, 0, 0, 0, 0, 0, {}},
    // Linkage code 11: everything but EAX survives, x87 included.
    {{0, 1, 1, 1, 1, 1}, {EBX, ECX, EDX, ESI, EDI}, 5, 8, {EAX}, {}, EAX, 0, 0, 1, 1, 1, 0, 0, {}},
};

int linkageRecordIndex(uint8_t code, uint16_t sourceLine) {
  switch (code) {
    case LINKAGE_CODE_OPTLINK: return 3;
    case LINKAGE_CODE_SYSTEM: return 0;
    case LINKAGE_CODE_6: return 2;
    case LINKAGE_CODE_FAR16_CDECL: return 4;
    case LINKAGE_CODE_FAR16_PASCAL: return 5;
    case LINKAGE_CODE_FAR16_FASTCALL: return 6;
    case LINKAGE_CODE_11: return 7;
    default:
      // The code is a byte, so 256 bits cover every value and test and set stay in range.
      if (!reportedLinkageCodes.test(code))
        reportMessageWithSeverity(MOD_QWCALL1, msg::KJT4005, errorSeverity, LINE_UNSUPPORTED_LINKAGE, sourceLine);
      reportedLinkageCodes.set(code);
      return OPTLINK_RECORD;
  }
}

void resetLinkageReports() { reportedLinkageCodes.reset(); }

// The result points into the constant table or at compiledCallee. A caller that needs two refined
// records at once must copy the first, since the second lookup overwrites it.
const LinkageRecord* linkageRecordFor(const SymbolEntry* procedure) {
  uint8_t code = procedure->linkage;
  // A 16-bit procedure's own frame follows the 32-bit convention; its thunk does the rest.
  if ((code == LINKAGE_CODE_FAR16_CDECL || code == LINKAGE_CODE_FAR16_PASCAL) && procedure == currentProcedure)
    code = LINKAGE_CODE_SYSTEM;
  const LinkageRecord& record = linkageRecords[linkageRecordIndex(code, 0)];
  uint8_t use = procedure->registerUseFlags;
  if (!exposesRegisterUse(procedure) || !(use & REGISTER_USE_RECORDED)) return &record;
  // Only the preserved registers, their count and the x87 count are replaced below; argument,
  // return and cleanup rules stay those of the convention.
  compiledCallee = record;
  compiledCallee.savedCount = 0;
  for (int r = 0; r < 6; ++r) {
    // A set bit means the register survives the call. The loop needs the codes from REG_EAX on to
    // be consecutive in the order of preserved; with just the EBX and ESI bits set, savedCount
    // ends at 2.
    compiledCallee.preserved[r] = uint8_t(use & registerFacts[REG_EAX + r].useBit);
    compiledCallee.savedCount += compiledCallee.preserved[r] ? 1 : 0;
  }
  compiledCallee.x87Preserved = procedure->freeFloatRegisterCount;
  return &compiledCallee;
}

bool linkagePreservesRegister(const LinkageRecord* linkage, int registerCode) {
  // The range test comes first because the code less 1 is the array index; any code outside EAX to
  // ESI counts as not preserved.
  return registerCode >= REG_EAX && registerCode <= REG_ESI && linkage->preserved[registerCode - 1] != 0;
}

bool passesArgumentsInMemory(const SymbolEntry* procedure) {
  return procedure->linkage == LINKAGE_CODE_OPTLINK && (procedure->symbolFlags & SYM_ARGUMENTS_IN_MEMORY);
}

SymbolEntry* calledProcedure(const InstructionNode* call) {
  // A direct target sits in the second operand; otherwise the first operand is read as a symbol
  // only when its kind says it holds one.
  if (call->kind2 == OPK_LABEL || call->kind2 == OPK_SYMBOL_ADDRESS) return call->symbol;
  return call->kind1 == KIND1_SYMBOL_ADDRESS ? call->operand1.symbol : nullptr;
}

// A built-in without its expansion is called as a register-convention routine.
uint8_t calledLinkageCode(const InstructionNode* call) {
  if (const SymbolEntry* procedure = calledProcedure(call))
    return procedure->linkage == LINKAGE_BUILTIN_CODE ? LINKAGE_CODE_OPTLINK : procedure->linkage;
  // The cast drops the 0x100 mark and leaves the code byte. A stored 0 means no code was kept, and
  // the call is treated as _System.
  uint8_t code = call->kind1 == KIND1_NONE ? uint8_t(call->operand1.immediate) : 0;
  return code ? code : LINKAGE_CODE_SYSTEM;
}

const LinkageRecord* calledLinkage(const InstructionNode* call) {
  const SymbolEntry* procedure = calledProcedure(call);
  // Built-ins are kept out of linkageRecordFor so that calledLinkageCode can first map them to
  // _Optlink. They and pointer calls get the plain convention record, without recorded register
  // use.
  if (procedure && procedure->linkage != LINKAGE_BUILTIN_CODE) return linkageRecordFor(procedure);
  return &linkageRecords[linkageRecordIndex(calledLinkageCode(call), 0)];
}

namespace {
constexpr int32_t ARGUMENTS_IN_MEMORY_MARK = 0x100;  // above the linkage code's byte
}

void keepCallLinkage(InstructionNode* call, uint8_t linkageCode, const SymbolEntry* declaration) {
  // A first operand already in use must not be overwritten, so such a call is left unchanged.
  if (call->kind1 != KIND1_NONE) return;
  bool inMemory = linkageCode == LINKAGE_CODE_OPTLINK && declaration &&
                  (declaration->symbolFlags & SYM_ARGUMENTS_IN_MEMORY);
  call->operand1.immediate = linkageCode | (inMemory ? ARGUMENTS_IN_MEMORY_MARK : 0);
}

bool calleePassesArgumentsInMemory(const InstructionNode* call) {
  // A named callee is judged by its symbol alone; the mark counts only for a call through a
  // pointer.
  if (const SymbolEntry* procedure = calledProcedure(call)) return passesArgumentsInMemory(procedure);
  return call->kind1 == KIND1_NONE && (call->operand1.immediate & ARGUMENTS_IN_MEMORY_MARK);
}
