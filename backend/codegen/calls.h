// Call generation: CUP (a named procedure), CFP (through a pointer) and IMG, argument
// passing by the callee's linkage convention, the argument descriptor of register
// calls, calls of 16-bit code through the thunk, tail calls, and the stack adjustment
// after calls, merged over consecutive calls of a block.
#pragma once
#include <cstdint>

struct WcodeNode;
struct InstructionNode;
struct OperandDescriptor;

// Call-generation state shared with procedure entry and exit.
struct CallState {
  int32_t pendingReservation;   // bytes to subtract from ESP before the next PUSH or CALL
  int32_t pendingPop;           // argument bytes of earlier calls still on the stack
  bool deferPops;               // removals may wait for the end of the statement run
  InstructionNode* lastCall;    // the CALL (or JMP) of the latest call
  bool tailCallMode;            // the call being generated is made as a jump
  int32_t argumentStoreOffset;  // -2 no call open, -1 pushing, else the tail-call store offset
};
extern CallState callState;
inline constexpr int32_t popLimit = 252;
// Above level 1 calls right before a return are made as jumps.
extern bool tailCallsEnabled;

void* genCup(WcodeNode* node);
void* genCfp(WcodeNode* node);
void* genImg(WcodeNode* node);
// What a CUP or CFP does: the x87 registers it leaves (what a built-in's expansion keeps,
// else what the callee's linkage keeps), the general registers it does not keep and the
// arguments a built-in's expansion writes through.
struct CallEffects;
CallEffects callEffects(const WcodeNode* call);

// Copies n bytes between two memory operands: through a register up to 12 bytes, else
// with REP MOVSD (downwards from 4097 bytes on).
void copyBlock(const OperandDescriptor& destination, const OperandDescriptor& source, int32_t n);

// Puts CUP, CFP and IMG into codegenHandlers and floatCodegenHandlers.
void registerCallGenerators();
// Back to the state at program start, for the tests.
void resetCallState();
