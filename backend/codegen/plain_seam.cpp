// qwplain's instruction dump names each opcode by its number, "opN".
#include "base/back_end_seam.h"

void printOpcode(FILE* out, uint8_t opcode) { std::fprintf(out, "op%-9u", unsigned(opcode)); }

std::string opcodeText(uint8_t opcode) { return "op" + std::to_string(opcode); }
