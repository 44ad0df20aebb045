// What sets qwopt and qwplain apart. Every floor's shared code is built once and calls
// these functions; each has two definitions, the optimizing one that qwopt links and the
// plain one that qwplain links, in the files listed as OPTIMIZING and PLAIN beside the
// folder's shared SOURCES (backend/*/CMakeLists.txt). The constant answers sit in base/,
// every other definition in the folder of its step, so that each floor's tests link the
// side they test and nothing above it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

// ---- base: the back end's name in its own messages --------------------------------------
extern const char backEndName[];

// ---- base: what the plain back end leaves out (a constant in each back end) --------------
// Procedures wait in the queue at level 3 until their callees' register use is known, and
// their tail recursion becomes a jump.
bool queuesProcedures();
// An 'O' option record changes the level for the rest of the procedure.
bool optionRecordsSetLevel();
// The walk's handlers do all they do without optimization: a NOT or CONV leaves a jump's
// condition, a shared condition settles the jumps on it, an unconditional transfer drops
// the rest of its block and __strcat chains onto the string call before it (the plain
// back end's handlers only fold constant jumps, POPs, self-assignments and STO).
bool walksWithFullHandlers();
// Calls of built-in routines are expanded inline (the plain back end expands only
// __parmdwords).
bool expandsBuiltins();
// A register move of a loop candidate leaves a loop marker for register assignment.
bool marksLoops();
// Register assignment annotates live values from level 1.
bool annotatesLiveValues();
// At level 3 each piece's assigned code is cleaned of the moves the assignment made redundant.
bool cleansAssignedCode();
// A store of a value computed from its own destination operates on the memory in place.
bool storesReadModifyWrite();
// A store whose value nobody uses generates only the value's side effects.
bool evaluatesDiscardedValues();
// The frame finisher may omit the frame set-up, remove the locals' allocation or join the
// home area to it, and lower zero displacements.
bool finishesFramesFully();
// Switch cases are sorted from level 2.
bool sortsSwitchCases();
// The x87 stack allocation follows its grouping switches (operands exchanged for a compare).
bool groupsX87Operations();
// The cheapest instruction sequence for a multiplication by a constant is searched at level 3.
bool searchesMultiplySequences();
// The ZOL segment model is written.
bool writesZolModel();

// ---- model -------------------------------------------------------------------------------
// Whether the frame packs this level's locals and temporaries by alignment class after
// optimization instead of placing each where it is made.
bool packsFrameByAlignment();
// Whether an ordinary call of a built-in candidate drops the reserved "__" of its name.
bool dropsReservedPrefix();

// ---- folding: a floating-point node folded, or null when the integer folder takes it ------
// A binary operation or comparison of floating operands.
WcodeNode* foldFloatingTree(WcodeNode* node);
// NEG, ABS or CONV with a floating result or operand.
WcodeNode* foldFloatingUnary(WcodeNode* node);

// ---- optimizer: the passes of a procedure after its entry (the plain back end: one walk
// without optimization) -------------------------------------------------------------------
BasicBlock* runProcedurePasses(BasicBlock* blocks, bool isEntry);

// ---- codegen: an opcode in the instruction dump (the plain back end prints "opN") ---------
void printOpcode(FILE* out, uint8_t opcode);
std::string opcodeText(uint8_t opcode);

// ---- driver: the passes around code generation --------------------------------------------
// The level from the command line, for the passes that follow it.
void setPassLevel(uint8_t level);
// Before the procedure's blocks: its frame laid out.
void prepareProcedureFrame(SymbolEntry* procedure);
// Between code generation and register assignment of a block.
void optimizeBlockCode();
// After the block's object code: the assembler listing.
void listBlockCode();
// Opens the assembler listing of option A (the plain back end writes none).
void startAsmListing(const char* path);
