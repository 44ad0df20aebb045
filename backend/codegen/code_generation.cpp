#include "codegen/code_generation.h"
#include "codegen/virtual_registers.h"

#include "codegen/builtin_table.h"
#include "codegen/calls.h"
#include "codegen/comment_records.h"
#include "codegen/compares_and_jumps.h"
#include "codegen/conversions.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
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
#include "model/compilation_state.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "optimizer/register_parameters.h"
#include "reader/statement_trees.h"
#include "wcode_format.h"

namespace {

// The debug-information operators, whose generators come with the debug information:
// until then they generate nothing (none gives a value). Every other operator without a
// generator stays unsupported W-code (message 6), so that a missing generator never
// compiles to nothing.
constexpr uint8_t debugOperators[] = {OP_ENDP, OP_ARRY, OP_REC,  OP_PTR,  OP_PRIM, OP_ENDR, OP_TAG,  OP_BSCP,
                                      OP_ESCP, OP_TEST, OP_ENUM, OP_VREC, OP_TDEF, OP_FUNC, OP_RMEM, OP_ECON};

void* generateNothingYet(WcodeNode*) { return nullptr; }
}  // namespace

// The calls of the reader's and the optimizer's floors into code generation.
void connectGeneratorHooks() {
  readerHooks.canStoreArgumentsOverParameters = canStoreArgumentsOverParameters;
  readerHooks.appendCommentRecord = appendCommentRecord;
  registerParameterHooks.newRegisterVariable = newRegisterVariable;
}

void connectSymbolHooks() {
  if (expandsBuiltins()) symbolTableHooks.findBuiltin = findExpandedBuiltin;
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
  for (uint8_t op : debugOperators) {
    if (codegenHandlers[op] == genUnsupported) registerCodegenHandler(op, generateNothingYet);
    if (floatCodegenHandlers[op] == genFloatUnsupported) registerFloatCodegenHandler(op, generateNothingYet);
  }
}
