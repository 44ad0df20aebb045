// Linkage conventions: one fixed record per supported calling convention, and the
// record that applies to a procedure symbol.
#pragma once
#include <cstdint>

struct SymbolEntry;

struct LinkageRecord {
  uint8_t preserved[6];             // EAX EBX ECX EDX EDI ESI: non-zero when it survives a call
  uint8_t saveOrder[6];             // register codes the prologue pushes, in order; 0 ends
  uint32_t savedCount;              // the save list's length as the prologue counts it
  uint32_t x87Preserved;            // x87 stack registers that survive a call
  uint8_t argumentRegisters[6];     // register codes of the first general arguments; 0 none
  uint8_t x87ArgumentRegisters[8];  // register codes of the first floating arguments; 0 none
  uint8_t returnRegister;
  uint8_t x87ReturnRegister;
  uint8_t x87SecondReturnRegister;
  uint8_t rightToLeft;     // arguments pushed last first
  uint8_t flat;            // 0: a call to 16-bit code through the thunk
  uint8_t callerPops;      // the caller removes the arguments
  uint8_t popAtOnce;       // removed right after each call, never deferred
  uint8_t dwordCountInAL;  // EAX carries the argument dwords (its low byte counts)
  uint32_t debugSaveMask[6];  // EAX EBX ECX EDX EDI ESI
};

inline constexpr int linkageRecordCount = 8;
extern const LinkageRecord linkageRecords[linkageRecordCount];

// The record index of a linkage code; an unsupported code is message 6 (severity 12),
// once per code in a unit, and gives the register convention's record.
int linkageRecordIndex(uint8_t code, uint16_t sourceLine);
// Forgets which unsupported codes were reported (at the start of a unit).
void resetLinkageReports();
struct InstructionNode;

// An _Optlink procedure whose callers find its register arguments through the descriptor
// behind the call: flag 0x20 of its flag word, set for an open parameter list (with the
// prototype bit 0x08) and for an unprototyped procedure that may take one.
bool passesArgumentsInMemory(const SymbolEntry* procedure);

// The procedure a CALL or JMP names (null for a call through a pointer) and the linkage
// that applies to it; a call through a pointer keeps its linkage code in the
// instruction's first operand, with a mark when its callee's declaration (the procedure
// type the pointer calls) passes arguments in memory.
SymbolEntry* calledProcedure(const InstructionNode* call);
uint8_t calledLinkageCode(const InstructionNode* call);
const LinkageRecord* calledLinkage(const InstructionNode* call);
void keepCallLinkage(InstructionNode* call, uint8_t linkageCode, const SymbolEntry* declaration);
// Whether the callee of a CALL or JMP, named or through a pointer, passes arguments in
// memory: the descriptor TEST goes behind the call.
bool calleePassesArgumentsInMemory(const InstructionNode* call);

// Declared with the driver's entry points (codegen/code_generation.h): linkageRecordFor,
// linkagePreservesRegister, initCallGenerator.
