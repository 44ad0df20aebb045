// Instruction selection: the instruction list, virtual registers, linkage conventions,
// calls and procedure exits, as the driver starts, ends and asks them.
#pragma once
#include <cstdint>

struct SymbolEntry;
struct LinkageRecord;

// The instruction arena, the object-file path and the assembler listing (null or empty
// paths: not requested).
void initCodeEmission(const char* objectFilePath, const char* asmListingPath);
void initVirtualRegisters(uint8_t level);
void initCallGenerator(uint8_t level);

// Emits the procedure's end once; flag 0 at the end of its last block.
void genEnd(int flag);
// Ends the piece of the instruction list that the writers have taken.
void finishInstructionPiece();
void clearFrameRegisterCache();
void releaseProcedureRegisters();
void resetInstructionArena();

// The linkage convention of the procedure, and whether it preserves a general register
// (register codes 1 EAX to 6 ESI).
const LinkageRecord* linkageRecordFor(const SymbolEntry* procedure);
bool linkagePreservesRegister(const LinkageRecord* linkage, int registerCode);
// How often register assignment used the register (a register code) in the procedure.
uint32_t registerUseCount(int registerCode);
