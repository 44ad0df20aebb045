// Instruction selection: the instruction list, virtual registers, linkage conventions,
// calls and procedure exits, as the driver starts, ends and asks them.
#pragma once
#include <cstdint>

struct SymbolEntry;
struct LinkageRecord;

// The instruction arena, the object-file path and the assembler listing (null or empty
// paths: not requested).
void initCodeEmission(const char* objectFilePath, const char* asmListingPath);
// Enters every code generator of instruction selection in codegenHandlers, and points the
// lower floors' hooks into code generation at it.
void registerCodeGenerators();
// The symbol table's built-in lookup (not in qwplain) and the frame layout's linkage area.
void connectSymbolHooks();
void initVirtualRegisters(uint8_t level);
// Tail calls from level 2; no unsupported linkage code reported yet.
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

struct WcodeNode;
// Whether a call whose value is discarded right before the procedure returns may be made
// a tail call (a jump to the callee over the caller's own frame).
bool isTailCall(WcodeNode* call);
// Whether the call's arguments can be stored over the current procedure's parameters
// without overwriting a parameter an argument still reads (quiet 0: a conflict is
// reported).
bool canStoreArgumentsOverParameters(WcodeNode* call, int quiet);
// The bytes the call's arguments take, in units of the given size.
uint32_t argumentAreaSize(const WcodeNode* call, uint32_t unit);
// Emits the stack adjustment deferred after calls.
void flushStackAdjustment();
// The statement about to be generated: its calls may defer their argument removal.
void beginStatement(WcodeNode* statement);
