// What the induction-variable pass learns about one loop for the loop register
// allocation that it calls at its end: each variable's accesses, the registers the loop's
// code demands (in the LoopRecord), what may change memory, and the address values that
// stay live in registers. The facts hold for the loop being worked on.
#pragma once
#include <cstdint>

#include "model/list_cell.h"

struct InductionRecord;
struct LoopRecord;
struct SymbolEntry;
struct WcodeNode;

// One per variable that the loop loads or stores.
struct LoopVariableUse {
  LoopVariableUse* chainNext;
  SymbolEntry* variable;
  // Each load or store node of the variable (item) with its block (cellBlock), entered
  // once, the latest access first.
  ListCell* nodes;
  LoopVariableUse* floatNext;  // the floating list: variables of data type 11
  LoopVariableUse* floatPrevious;
  // The integer list: variables of data types 2, 4, 5 and 6 whose access nodes name the
  // variable itself as their alias symbol.
  LoopVariableUse* integerPrevious;
  LoopVariableUse* integerNext;
  int32_t storeCount;
  int32_t loadCount;  // each load adds its node's use count
  int32_t registerStoreCount;  // SGR
  int32_t registerLoadCount;   // LGR
  bool hasRegister;  // the loop register allocation gave it one
};

// The kinds of the effects list.
enum LoopEffectKind : int32_t { EFFECT_STO, EFFECT_FILL, EFFECT_CUP, EFFECT_CFP, EFFECT_IND };

inline constexpr int loopVariableChainCount = 11;

struct LoopFacts {
  LoopVariableUse* chains[loopVariableChainCount];  // by the SymbolEntry's address
  LoopVariableUse* integerList;
  LoopVariableUse* floatList;
  ListCell* effects;           // item the node, key its LoopEffectKind
  ListCell* variables;         // item the SymbolEntry of each variable the loop touches
  ListCell* outsideVariables;  // item the SymbolEntry, key 1 when the loop stores it
  ListCell* sharedAddresses;   // IXA and IND nodes used more than once, each once
  int32_t sharedAddressCount;
  bool memoryAccess;  // the loop has an IND or a STO
};
// The facts of the loop being worked on; the induction-variable pass fills and clears them.
extern LoopFacts loopFacts;

// Gives the loop's most used integer variables a general register for the whole loop,
// from the facts above; back jump is the loop's jump to its header. The records are the
// induction-variable pass's own.
void allocateLoopRegisters(InductionRecord* records, WcodeNode* backJump, LoopRecord* loop);
// Set by default; the tests of the facts and the reduction alone clear it, and the
// allocation then leaves every loop as it is.
extern bool loopRegisterAllocationOn;
