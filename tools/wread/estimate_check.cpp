#include "estimate_check.h"

#include <cstdio>

#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "model/compilation_state.h"
#include "model/symbol_table.h"
#include "output/code_sink.h"
#include "output/instruction_encoder.h"

namespace {

uint32_t encodedBytes = 0;

// Rows the procedure walk writes itself, or that produce no code.
bool encodedByTheWalk(uint8_t opcode) {
  switch (opcode) {
    case OPC_LAB: case OPC_PLAB: case OPC_PROC: case OPC_ENDP: case OPC_BEGEPIL: case OPC_ALIGN:
    case OPC_DB: case OPC_DW: case OPC_DD: case OPC_DQ: case OPC_DT:
      return true;
    default:
      return (instructionTable[opcode].kindFlags & KIND_PSEUDO) != 0;
  }
}

// The bytes of one instruction, counted by a sink that keeps nothing; every symbol is
// unplaced, so references take their widest form. A jump to a label takes the form its
// estimate chose.
uint32_t encodedSize(InstructionNode* node) {
  CodeSink saved = codeSink;
  codeSink = CodeSink{};
  codeSink.putByte = [](uint8_t) { ++encodedBytes; };
  encodedBytes = 0;
  bool shortJump = (instructionTable[node->opcode].kindFlags & KIND_JUMP) && node->sizeEstimate == 2;
  encodeInstruction(node, shortJump);
  codeSink = saved;
  return encodedBytes;
}

}  // namespace

std::string checkSizeEstimates(InstructionNode* head) {
  std::string faults;
  int number = 0;
  for (InstructionNode* node = head; node; node = node->next) {
    ++number;
    if (encodedByTheWalk(node->opcode)) continue;
    uint32_t size = encodedSize(node);
    if (size <= uint32_t(node->sizeEstimate)) continue;
    char line[200];
    std::snprintf(line, sizeof line, "check: %s: instruction %d %s: encoded %u bytes over its estimate %d\n",
                  currentProcedure ? symbolName(currentProcedure) : "(module)", number,
                  opcodeText(node->opcode).c_str(), size, int(node->sizeEstimate));
    faults += line;
  }
  return faults;
}
