#include "codegen/code_generation.h"
#include "codegen/virtual_registers.h"

#include "codegen/builtin_table.h"
#include "codegen/calls.h"
#include "codegen/comment_records.h"
#include "codegen/compares_and_jumps.h"
#include "codegen/conversions.h"
#include "codegen/float_codegen.h"
#include "codegen/instruction_list.h"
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
#include "optimizer/register_parameters.h"
#include "reader/frame_layout.h"
#include "reader/module_tables.h"
#include "model/wcode_node.h"
#include "reader/compilation_state.h"
#include "reader/operator_table.h"
#include "reader/statement_trees.h"
#include "reader/symbol_table.h"
#include "wcode_format.h"

namespace {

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

// The calls of the reader's and the optimizer's floors into code generation.
void connectGeneratorHooks() {
  readerHooks.isTailCall = isTailCall;
  readerHooks.canStoreArgumentsOverParameters = canStoreArgumentsOverParameters;
  readerHooks.flushStackAdjustment = flushStackAdjustment;
  readerHooks.beginStatement = beginStatement;
  readerHooks.appendAlign = appendAlign;
  readerHooks.appendLabel = appendLabel;
  readerHooks.appendCommentRecord = appendCommentRecord;
  registerParameterHooks.newRegisterVariable = newRegisterVariable;
}

void connectSymbolHooks() {
#ifndef QW_PLAIN
  symbolTableHooks.findBuiltin = findExpandedBuiltin;
#endif
  frameHooks.linkageAreaSize = linkageAreaSize;
}

void registerCodeGenerators() {
  connectGeneratorHooks();
  registerLoadGenerators();
  registerCompareAndJumpGenerators();
  registerIntegerOperatorGenerators();
  registerMultiplicationGenerators();
  registerSwitchGenerators();
  registerConversionGenerators();
  registerStoreGenerators();
  registerFloatCodeGenerators();
  registerFloatArithGenerators();
  registerCallGenerators();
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
