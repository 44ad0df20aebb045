#include "codegen/float_codegen.h"

#include "base/messages.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/wcode_node.h"

namespace {
CodegenHandlerTable unsupportedFloatHandlers() {
  CodegenHandlerTable table;
  for (CodegenHandler& handler : table) handler = genFloatUnsupported;
  return table;
}

[[noreturn]] void notGeneratedYet(const WcodeNode* node) {
  reportMessage(MOD_QWFLOAT, msg::KJT4005, 16, __LINE__, node->line);
  backEndExit(16);
}
}  // namespace

CodegenHandlerTable floatCodegenHandlers = unsupportedFloatHandlers();

void registerFloatCodegenHandler(uint8_t op, CodegenHandler handler) { floatCodegenHandlers[op] = handler; }

void resetFloatCodegenHandlers() { floatCodegenHandlers = unsupportedFloatHandlers(); }

void* genFloatUnsupported(WcodeNode* node) {
  reportMessage(MOD_QWFLOAT, msg::KJT4005, 16, __LINE__, node->line);
  return nullptr;
}

VirtualRegister* generateFloatSubtree(WcodeNode* node) {
  if (VirtualRegister* reg = resultRegister(node)) return reg;
  void* generated = floatCodegenHandlers[node->op](node);
  if (!node->result && generated) setNodeResult(node, static_cast<VirtualRegister*>(generated));
  if (!node->result) notGeneratedYet(node);
  return resultRegister(node);
}

// Stand-ins until the x87 loads, conversions and stores exist.
void registerFloatCodeGenerators() {}
SymbolEntry* floatZeroSymbol() { return nullptr; }
VirtualRegister* prepareFloatOperand(WcodeNode* node) { return generateFloatSubtree(node); }
VirtualRegister* convertFloatToInteger(WcodeNode* node, bool) { notGeneratedYet(node); }
// Until the x87 stores exist a floating store stores nothing, so that units with floating
// variables go through the whole loop.
void storeFloat(WcodeNode*) {}
void storeFloatConverted(WcodeNode*) {}
