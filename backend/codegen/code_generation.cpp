/*
 * Connects instruction selection to the rest of the back end by storing function pointers, and
 * emits no instructions itself. One entry point fills the reader and optimizer hooks and then lets
 * each family of generators register its handlers; the other fills the symbol table and frame
 * layout hooks.
 */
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

// The calls of the reader's and the optimizer's floors into code generation.
void connectGeneratorHooks() {
  readerHooks.canStoreArgumentsOverParameters = canStoreArgumentsOverParameters;
  readerHooks.appendCommentRecord = appendCommentRecord;
  registerParameterHooks.newRegisterVariable = newRegisterVariable;
}

void connectSymbolHooks() {
  // Without built-in expansion both built-in hooks keep the value they had, rather than being
  // cleared; the linkage area hook is set either way.
  if (expandsBuiltins()) symbolTableHooks.findBuiltin = findBuiltin;
  if (expandsBuiltins()) symbolTableHooks.builtinWrittenArguments = builtinWrittenArguments;
  frameHooks.linkageAreaSize = linkageAreaSize;
}

void registerCodeGenerators() {
  connectGeneratorHooks();
  // Operators that no family below registers stay unsupported: generating OP_DEC or OP_DUP, for
  // example, ends in message KJT4005 and exit code 16.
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

