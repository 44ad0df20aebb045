// The instruction list as text, one instruction a line, for the tools and the tests.
#include <cinttypes>
#include <cstdlib>

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_table.h"

namespace {

// An operand kind by its word; a kind out of range (a corrupt field) by its number.
void printKind(FILE* out, const char* label, uint8_t kind, bool first) {
  // The bounds test guards the table read; a kind in range that has no word also falls back to its
  // number.
  const char* word = kind < operandKindCount ? operandKindWords[kind] : nullptr;
  // Both operands share one word table, while KIND1_TARGET is a kind of the first operand, so its
  // word is put in only when first is set.
  if (first && kind == KIND1_TARGET) word = "target";
  if (word) std::fprintf(out, " %s=%s", label, word);
  else std::fprintf(out, " %s=%u", label, unsigned(kind));
}

void printRegister(FILE* out, const char* label, const VirtualRegister* reg) {
  if (!reg) return;
  std::fprintf(out, " %s=", label);
  if (instructionListHooks.printRegister) instructionListHooks.printRegister(out, reg);
  else std::fputs("vreg", out);
}

// A zero field is left out, so a name missing from the line means zero.
void printField(FILE* out, const char* label, int64_t value) {
  if (value) std::fprintf(out, " %s=%" PRId64, label, value);
}

// A physical register field by its register name; a code without one (an unassigned or
// corrupt field) shows as "?".
void printPhysicalRegister(FILE* out, const char* label, uint8_t code) {
  if (!code) return;
  const char* name = code < registerCodeCount ? registerNames[code] : "";
  std::fprintf(out, " %s=%s", label, *name ? name : "?");
}

// Printed with at least four digits: 0x20 shows as 0x0020.
void printHexField(FILE* out, const char* label, unsigned value) {
  if (value) std::fprintf(out, " %s=0x%04X", label, value);
}

void printImplicitSlots(FILE* out, const ImplicitOperands* record) {
  if (!record) return;
  std::fputs(" implicit[", out);
  // Empty before the first filled slot and a space after it: with slots 0 and 2 filled and no
  // register hook, the text is implicit[0:vreg 2:vreg].
  const char* separator = "";
  for (int slot = 0; slot < implicitSlotCount; ++slot) {
    if (!record->slots[slot]) continue;
    std::fprintf(out, "%s%d:", separator, slot);
    if (instructionListHooks.printRegister) instructionListHooks.printRegister(out, record->slots[slot]);
    else std::fputs("vreg", out);
    separator = " ";
  }
  std::fputs("]", out);
}

void printNode(FILE* out, const InstructionNode* node) {
  printOpcode(out, node->opcode);
  std::fprintf(out, " dir=%u", unsigned(node->direction));
  printKind(out, "k1", node->kind1, true);
  // kind1 says which member of operand1 holds the value, so just that member is read. An immediate
  // is printed even when it is 0, unlike the fields that go through printField().
  if (node->kind1 == KIND1_REGISTER) printRegister(out, "op1", node->operand1.reg);
  else if (node->kind1 == KIND1_IMMEDIATE) std::fprintf(out, " op1=%" PRId32, node->operand1.immediate);
  else if (node->kind1 == KIND1_SYMBOL_ADDRESS && node->operand1.symbol)
    std::fprintf(out, " op1=offset %s", symbolName(node->operand1.symbol));
  printPhysicalRegister(out, "r1", node->register1);
  printKind(out, "k2", node->kind2, false);
  if (node->symbol) std::fprintf(out, " sym=%s", symbolName(node->symbol));
  printRegister(out, "base", node->base);
  printPhysicalRegister(out, "pbase", node->physicalBase);
  printRegister(out, "index", node->index);
  printPhysicalRegister(out, "pindex", node->physicalIndex);
  printField(out, "scale", node->scale);
  printField(out, "disp", node->displacement);
  printField(out, "size", node->operandSize);
  printField(out, "third", node->thirdOperand);
  printHexField(out, "flags", node->nodeFlags);
  printField(out, "est", node->sizeEstimate);
  printImplicitSlots(out, node->implicitOperands);
  std::fprintf(out, " line=%" PRId32, int32_t(node->lineIndex));
  std::fputc('\n', out);
}

}  // namespace

// Follows next to the end of the list. The tail of one piece links on to the next piece, so
// starting at an earlier piece prints the later ones too.
void printInstructionList(FILE* out, const InstructionNode* head) {
  for (const InstructionNode* node = head; node; node = node->next) printNode(out, node);
}

std::string instructionListText(const InstructionNode* head) {
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  // A stream that cannot be opened gives the same empty string as an empty list.
  if (!out) return {};
  printInstructionList(out, head);
  // The stream is closed before text and length are read, because open_memstream settles them only
  // on a flush or close. The buffer then belongs to the caller, hence the free below.
  std::fclose(out);
  std::string result(text, length);
  std::free(text);
  return result;
}
