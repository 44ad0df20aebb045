// qwopt's instruction dump names each opcode by its mnemonic.
#include "base/back_end_seam.h"
#include "codegen/instruction_table.h"

void printOpcode(FILE* out, uint8_t opcode) {
  const InstructionInfo& row = instructionTable[opcode];
  std::fprintf(out, "%-12.*s", int(row.nameLength), row.name.text);
}

std::string opcodeText(uint8_t opcode) {
  const InstructionInfo& row = instructionTable[opcode];
  return std::string(row.name.text, row.nameLength);
}
