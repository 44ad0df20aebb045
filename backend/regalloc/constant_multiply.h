// REGCMUL, a multiplication by a constant, as the register walk meets it: an IMUL, or at
// level 3 the cheapest sequence of ADD, SUB, NEG, MOV, SAL and LEA found for the constant.
#pragma once
#include <cstdint>

// Works on the walk's current instruction and leaves the walk on the instruction above it.
void expandConstantMultiply();

// The sequence under construction. Step i (from 1) makes value i; value 0 is the source of
// the multiplication. A step reads value `source` (r) and, for the kinds that combine two
// values, value `combine` (x); it writes register slot `slot` (numbered from 1).
struct MultiplyStep {
  uint8_t kind;
  uint8_t source;
  uint8_t combine;
  uint8_t slot;
  uint8_t shift;
};
inline constexpr int maxMultiplySteps = 24;
struct MultiplySequence {
  int length;
  MultiplyStep steps[maxMultiplySteps + 1];
};
extern MultiplySequence multiplySequence;

// The search's state: the best score so far (budget left over), the calls it may still
// make, the clock counts in use (i386, or i486 under processor option 4).
struct MultiplySearch {
  int32_t bestScore;
  int32_t nodesLeft;
  const int32_t* costs;
};
extern MultiplySearch multiplySearch;

// Clears the sequence and restarts the search with the clock table of the processor option.
void startMultiplySearch();
// The clocks an IMUL by c is estimated at: c's highest set bit + 7, at least 9 (i386) or
// 13 (i486).
int32_t multiplyBudget(int32_t c);

// The search for c (as an unsigned 32-bit factor) from step `position`, multiplying value
// position - 1 within `registers` slots, its own slot counted; with needNewRegister that
// value must survive. True when a sequence better than the best so far was written.
bool searchMultiplySequence(uint32_t c, int32_t budget, int registers, int position, bool needNewRegister);
// The same for a signed constant that is not a power of two: a negative one is negated.
bool searchSignedMultiplySequence(int32_t c, int32_t budget, int registers, int position,
                                  bool needNewRegister);
// Gives every step its slot (the source in slot 1, kept throughout when keepSource) and
// returns the slot of the final value; slotsUsed receives the number of slots. 0 when a
// step would overwrite a value that is read later.
int countSequenceRegisters(bool keepSource, int* slotsUsed);
// Inserts the sequence after the instruction, slot k in registers[k]; returns the last
// instruction inserted.
struct InstructionNode;
InstructionNode* emitMultiplySequence(InstructionNode* after, const uint8_t* registers);
