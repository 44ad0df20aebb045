// The built-in functions: library routines that calls under their reserved names expand
// inline, one row each, sorted by name for findBuiltin.
#pragma once
#include <cstdint>

struct WcodeNode;
struct VirtualRegister;
struct SymbolEntry;

// The expansion of a call of the built-in: takes the CUP node, returns the result.
using BuiltinGenerator = VirtualRegister* (*)(WcodeNode* call);

struct BuiltinInfo {
  const char* name;
  BuiltinGenerator generator;    // null until the expansion exists
  uint32_t x87Preserved;         // x87 stack registers that survive the expansion
  uint32_t clobberMask;          // bit n-1: the expansion destroys register code n
  uint32_t writtenArgumentMask;  // bit k: it writes through operand k+1 of the call
  // The expansion is written for this many arguments, each a 4-byte integer, and gives a
  // 4-byte integer; -1: it takes the call as it comes (and checks it itself);
  // floatingArgument: one floating argument and a floating result.
  int8_t dwordArguments;
};
inline constexpr int8_t floatingArgument = -2;

inline constexpr int builtinCount = 26;
// Row 0 is the empty row, the answer for a name that is not found.
extern const BuiltinInfo builtinTable[builtinCount];

// The row of a name, 1 to 25, or 0 when the table lacks it.
int findBuiltin(const char* name);
// The operands that the row's expansion writes through (bit k: operand k of the call),
// or 0xFFFFFFFF for a row without an expansion, whose calls stay calls.
uint32_t builtinWrittenArguments(int row);

// The expansion of a call of the built-in in the row. A call that the expansion is not
// written for (the built-in declared with other parameter or result types) ends the run
// with message 47.
VirtualRegister* expandBuiltin(int row, WcodeNode* call);

// Message 47 for a call of the built-in that its expansion is not written for.
void rejectBuiltinCall(WcodeNode* call);

// The dwords of arguments the caller of the procedure passed (a _System procedure's
// saved AL); in any other procedure message 43 ends the compilation.
VirtualRegister* inlineParmdwords(WcodeNode* call);
// The absolute value of a 32-bit integer: CDQ, XOR EAX,EDX, SUB EAX,EDX.
VirtualRegister* inlineAbs(WcodeNode* call);

// The rotates of a 32-bit value (the width from the call's size), and of a 16-bit one.
VirtualRegister* inlineRotateLeft(WcodeNode* call);
VirtualRegister* inlineRotateRight(WcodeNode* call);
VirtualRegister* inlineShortRotateLeft(WcodeNode* call);
VirtualRegister* inlineShortRotateRight(WcodeNode* call);

// Copies the byte count in ECX (and in saved) from ESI to EDI: REP MOVSD of the dwords,
// REP MOVSB of the rest.
void emitVariableMove(VirtualRegister* count, VirtualRegister* destination, VirtualRegister* source,
                      VirtualRegister* saved);
// The same with the dword count in ECX already: REP MOVSD, then REP MOVSB of saved & 3.
void emitDwordsThenBytes(VirtualRegister* count, VirtualRegister* destination, VirtualRegister* source,
                         VirtualRegister* saved);
// Copies dwords * 4 + tail bytes from ESI to EDI: REP MOVSD from 3 dwords on, single
// MOVSDs below, then MOVSW and MOVSB for the tail.
void emitConstantMove(int32_t dwords, int32_t tail, VirtualRegister* destination, VirtualRegister* source);

// The byte count of a string: count (ECX) the length + 1, zero (EAX) 0, the string's
// register (bound to EDI) just past its NUL.
struct LengthScan {
  VirtualRegister* count;
  VirtualRegister* zero;
};
LengthScan emitLengthScan(VirtualRegister* string);

VirtualRegister* inlineStrlen(WcodeNode* call);
VirtualRegister* inlineStrcpy(WcodeNode* call);
VirtualRegister* inlineStrcat(WcodeNode* call);
VirtualRegister* inlineStrchr(WcodeNode* call);
VirtualRegister* inlineStrrchr(WcodeNode* call);
VirtualRegister* inlineStrcmp(WcodeNode* call);
VirtualRegister* inlineMemmove(WcodeNode* call);

VirtualRegister* inlineMemchr(WcodeNode* call);
VirtualRegister* inlineMemcmp(WcodeNode* call);
VirtualRegister* inlineMemcpy(WcodeNode* call);
VirtualRegister* inlineMemset(WcodeNode* call);
VirtualRegister* inlineStrncpy(WcodeNode* call);
VirtualRegister* inlineStrncat(WcodeNode* call);
VirtualRegister* inlineStrncmp(WcodeNode* call);

struct OperandDescriptor;
// A constant-length area stored with MOVs of the register (or, without one, of the
// immediate): dwords from the start, then a byte for tail 1, a word for 2, a byte and the
// word after it for 3.
void emitConstantStores(int32_t dwords, int32_t tail, VirtualRegister* value, int32_t immediate,
                        const OperandDescriptor& destination);
// REP STOSD of the dwords from EAX at EDI (the count in a new ECX register), then STOSW
// and STOSB for the tail.
void emitConstantFill(int32_t dwords, int32_t tail, VirtualRegister* value, VirtualRegister* destination);
