#include "codegen/builtin_table.h"
#include "codegen/procedure_entry.h"

#include <cstring>

#include "base/messages.h"
#include "codegen/emitters.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

// General registers by register code: bit n-1 for code n.
constexpr uint32_t EAX = 0x01, ECX = 0x04, EDX = 0x08, EDI = 0x10, ESI = 0x20;
constexpr uint32_t allRegisters = 0xFF;
constexpr uint16_t LINE_PARMDWORDS_LINKAGE = 455;

// The generator's end: the operands lose the use the expansion made of them.
VirtualRegister* finishExpansion(WcodeNode* call, VirtualRegister* result) {
  for (int i = 0; i < call->operandCount; ++i) dropReference(call->operand(i));
  setNodeResult(call, result);
  return result;
}

bool isDwordValue(const WcodeNode* node) {
  bool integer = node->type == WDT_SIGNED || node->type == WDT_UNSIGNED || node->type == WDT_POINTER;
  return integer && node->size == 4;
}

bool fitsExpansion(const BuiltinInfo& row, WcodeNode* call) {
  if (row.dwordArguments < 0) return true;
  if (call->operandCount != row.dwordArguments || !isDwordValue(call)) return false;
  for (int i = 0; i < call->operandCount; ++i)
    if (!isDwordValue(call->operand(i))) return false;
  return true;
}

}  // namespace

// The expansions are entered by instruction selection as they are built.
const BuiltinInfo builtinTable[builtinCount] = {
    {"", nullptr, 0, 0, 0, -1},
    {"__abs", inlineAbs, 8, EAX | EDX, 0, 1},
    {"__alloca", nullptr, 0, allRegisters, 0, -1},
    {"__fabs", nullptr, 7, 0, 0, -1},
    {"__labs", inlineAbs, 8, EAX | EDX, 0, 1},
    {"__lrotl", nullptr, 8, ECX, 0, -1},
    {"__lrotr", nullptr, 8, ECX, 0, -1},
    {"__memchr", nullptr, 8, EAX | ECX | EDI, 0, -1},
    {"__memcmp", nullptr, 8, ECX | EDI | ESI, 0, -1},
    {"__memcpy", nullptr, 8, ECX | EDI | ESI, 0x4, -1},
    {"__memmove", nullptr, 8, EAX | ECX | EDI | ESI, 0x6, -1},
    {"__memset", nullptr, 8, EAX | ECX | EDI, 0x4, -1},
    {"__parmdwords", inlineParmdwords, 8, 0, 0, -1},
    {"__rotl", nullptr, 8, ECX, 0, -1},
    {"__rotr", nullptr, 8, ECX, 0, -1},
    {"__srotl", nullptr, 8, ECX, 0, -1},
    {"__srotr", nullptr, 8, ECX, 0, -1},
    {"__strcat", nullptr, 8, EAX | ECX | EDI | ESI, 0x2, -1},
    {"__strchr", nullptr, 8, EAX | ECX | EDI, 0, -1},
    {"__strcmp", nullptr, 8, EAX | ECX | EDI | ESI, 0, -1},
    {"__strcpy", nullptr, 8, EAX | ECX | EDI | ESI, 0x2, -1},
    {"__strlen", nullptr, 8, EAX | ECX | EDI, 0, -1},
    {"__strncat", nullptr, 8, EAX | ECX | EDI | ESI, 0x4, -1},
    {"__strncmp", nullptr, 8, EAX | ECX | EDI | ESI, 0, -1},
    {"__strncpy", nullptr, 8, EAX | ECX | EDI | ESI, 0x4, -1},
    {"__strrchr", nullptr, 8, EAX | ECX | EDI, 0, -1},
};

int findBuiltin(const char* name) {
  int low = 0, high = builtinCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    // strcmp compares as unsigned bytes, the terminating NUL included.
    int order = std::strcmp(name, builtinTable[middle].name);
    if (order == 0) return middle;
    if (order > 0) low = middle + 1;
    else high = middle - 1;
  }
  return 0;
}

VirtualRegister* expandBuiltin(int row, WcodeNode* call) {
  const BuiltinInfo& info = builtinTable[row];
  if (!fitsExpansion(info, call)) {
    pushMessageInsert(info.name);
    reportMessage(MOD_NONE, msg::KJT4046, 0, call->line);
  }
  return info.generator(call);
}

VirtualRegister* inlineParmdwords(WcodeNode* call) {
  VirtualRegister* result = newVirtualRegister(RC_BYTE);
  SymbolEntry* saved = procedureEntryState.dwordCountTemporary;
  if (currentProcedure && currentProcedure->linkage == LINKAGE_CODE_SYSTEM && saved) {
    appendDescribedInstruction(OPC_MOV, 0, result, variableMemory(saved))->operandSize = 1;
    return finishExpansion(call, result);
  }
  appendRegisterRegister(OPC_XOR, result, result);
  if (!currentProcedure || currentProcedure->linkage != LINKAGE_CODE_SYSTEM) {
    reportMessage(MOD_QWINLIN1, msg::KJT4042, LINE_PARMDWORDS_LINKAGE, call->line);
    backEndExit(16);
  }
  return finishExpansion(call, result);
}

VirtualRegister* inlineAbs(WcodeNode* call) {
  WcodeNode* argument = call->operand(0);
  VirtualRegister* value = generateSubtree(argument);
  if (argument->refCount > 1) {
    VirtualRegister* copy = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, copy, value);
    value = copy;
  }
  VirtualRegister* a = bindToRegister(value, REG_EAX);
  VirtualRegister* d = bindToRegister(newVirtualRegister(RC_DWORD), REG_EDX);
  InstructionNode* cdq = appendBare(OPC_CDQ);
  setImplicitOperand(cdq, 0, a);
  setImplicitOperand(cdq, 1, d);
  appendRegisterRegister(OPC_XOR, a, d);
  appendRegisterRegister(OPC_SUB, a, d);
  return finishExpansion(call, a);
}

int findExpandedBuiltin(const char* name) {
  int row = findBuiltin(name);
  return builtinTable[row].generator ? row : 0;
}
