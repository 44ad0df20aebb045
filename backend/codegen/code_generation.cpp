#include "codegen/code_generation.h"
#include "codegen/virtual_registers.h"

#include "codegen/compares_and_jumps.h"
#include "codegen/float_codegen.h"
#include "codegen/conversions.h"
#include "codegen/integer_operators.h"
#include "codegen/loads.h"
#include "codegen/multiplication.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_exit.h"
#include "codegen/procedure_frame.h"
#include "codegen/register_operators.h"
#include "codegen/stores.h"
#include "codegen/switch_statements.h"
#include "model/symbol_entry.h"
#include "model/wcode_node.h"
#include "reader/compilation_state.h"
#include "reader/operator_table.h"
#include "reader/statement_trees.h"
#include "reader/symbol_table.h"
#include "wcode_format.h"

namespace {
// Tail calls are made above level 1.
bool tailCallsEnabled = false;

constexpr uint8_t LINKAGE_OPTLINK = 1;
constexpr uint8_t LINKAGE_FAR16_CDECL = 7, LINKAGE_FAR16_PASCAL = 8, LINKAGE_FAR16_FASTCALL = 9;
// Procedure flags of the definition: arguments in memory, prototype.
constexpr uint32_t SYM_ARGS_IN_MEMORY = 0x20, SYM_PROTOTYPE = 0x08;

bool sixteenBit(uint8_t linkage) {
  return linkage == LINKAGE_FAR16_CDECL || linkage == LINKAGE_FAR16_PASCAL ||
         linkage == LINKAGE_FAR16_FASTCALL;
}

// Until the linkage records exist: a flat callee is one of a 32-bit convention.
bool flatCallee(const SymbolEntry* callee) { return !sixteenBit(callee->linkage); }

bool prototypedVariadicOptlink(const SymbolEntry* callee) {
  return callee->linkage == LINKAGE_OPTLINK && (callee->symbolFlags & SYM_ARGS_IN_MEMORY) &&
         !(callee->symbolFlags & SYM_PROTOTYPE);
}

// A register-convention callee whose callers rely on the registers it leaves intact.
bool exposedRegisterCallee(const SymbolEntry* callee) {
  return callee->linkage == LINKAGE_OPTLINK && exposesRegisterUse(callee);
}


// Until instruction selection exists an operator without its generator generates
// nothing, so that a unit's procedures go through the whole loop; a value it would
// produce is an empty register, so that the generators of its users go through too.
void* generateNothingYet(WcodeNode* node) {
  if (operatorTable[node->op].pushes == 0) return nullptr;
  if (node->type == WDT_FLOATING) return newVirtualRegister(RC_X87);
  uint8_t registerClass = registerClassBySize(uint32_t(node->size));
  return newVirtualRegister(registerClass == RC_NONE ? RC_DWORD : registerClass);
}
}  // namespace

void registerCodeGenerators() {
  registerLoadGenerators();
  registerCompareAndJumpGenerators();
  registerIntegerOperatorGenerators();
  registerMultiplicationGenerators();
  registerSwitchGenerators();
  registerConversionGenerators();
  registerStoreGenerators();
  registerFloatCodeGenerators();
  registerFloatArithGenerators();
  registerProcedureEntryGenerators();
  registerProcedureExitGenerators();
  registerRegisterOperatorGenerators();
}

void registerStandInGenerators() {
  for (int op = 0; op < wcodeOperatorCount; ++op) {
    if (codegenHandlers[size_t(op)] == genUnsupported) registerCodegenHandler(uint8_t(op), generateNothingYet);
    if (floatCodegenHandlers[size_t(op)] == genFloatUnsupported)
      registerFloatCodegenHandler(uint8_t(op), generateNothingYet);
  }
}
// Stand-ins until instruction selection exists: nothing to set up, emit or release.
void initCallGenerator(uint8_t level) { tailCallsEnabled = level > 1; }
const LinkageRecord* linkageRecordFor(const SymbolEntry*) { return nullptr; }
bool linkagePreservesRegister(const LinkageRecord*, int) { return false; }
void flushStackAdjustment() {}
int32_t pendingPop = 0;

uint32_t argumentAreaSize(const WcodeNode* call, uint32_t unit) {
  uint32_t bytes = argumentBytes(call);
  return unit ? (bytes + unit - 1) / unit * unit : bytes;
}

bool isTailCall(WcodeNode* call) {
  const SymbolEntry* caller = currentProcedure;
  const SymbolEntry* callee = call->symbol;
  if (!tailCallsEnabled || !caller || !callee || call->op != OP_CUP || call->result) return false;
  if (caller->attribute1 != 0 || caller->linkage == LINKAGE_FAR16_CDECL ||
      caller->linkage == LINKAGE_FAR16_PASCAL || (caller->procFlags & PROC_NO_TAIL_CALLS))
    return false;
  if (callee->linkage == LINKAGE_BUILTIN_CODE || !flatCallee(callee) ||
      prototypedVariadicOptlink(callee) || exposedRegisterCallee(callee))
    return false;
  if (argumentAreaSize(call, 4) > caller->parameterAreaSize) return false;
  return canStoreArgumentsOverParameters(call, 1);
}
