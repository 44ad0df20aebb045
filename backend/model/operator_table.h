// What the back end knows of each operator: the tree builder's shape of it, the block
// boundaries it makes, its flags and its optimizer handler (operatorTable). The code
// generator of each operator is in codegenHandlers (codegen/generic_generators.h).
#pragma once
#include <cstdint>

#include "wcode_format.h"

struct WcodeNode;

using OptimizerHandler = WcodeNode* (*)(WcodeNode* node);

inline constexpr uint8_t OPF_COMMUTATIVE = 0x01;
inline constexpr uint8_t OPF_ASSOCIATIVE = 0x02;
inline constexpr uint8_t OPF_COMPARISON = 0x04;
inline constexpr uint8_t OPF_CONDITIONAL_JUMP = 0x08;
inline constexpr uint8_t OPF_DECLARATIVE = 0x10;  // produces no code; the optimizer skips it
inline constexpr uint8_t OPF_JUMP = 0x20;
inline constexpr uint8_t OPF_CONTROL_FLOW_POINT = 0x40;  // the pending stack adjustment follows it

struct OperatorInfo {
  uint8_t pops;
  uint8_t pushes;
  uint8_t treeCase;
  uint8_t endsBlock;    // a block ends after this operator
  uint8_t startsBlock;  // a block starts before this operator
  uint8_t flags;
  char name[6];         // 5 characters, NUL-padded
  OptimizerHandler optimizerHandler;  // filled by the optimizer and the folders
};

extern OperatorInfo operatorTable[wcodeOperatorCount];
// The node's row.
const OperatorInfo& infoOf(const WcodeNode* node);

void registerOptimizerHandler(uint8_t op, OptimizerHandler handler);
