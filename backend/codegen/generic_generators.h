// The code generators that every operator shares: the table the statements are
// dispatched through (codegenHandlers), the generic generators, the per-block loop and
// the generator of POP, where tail calls are recognised.
#pragma once
#include <array>
#include <cstdint>

#include "wcode_format.h"

struct WcodeNode;

// Returns the code generator's result for the node (null for statements).
using CodegenHandler = void* (*)(WcodeNode* node);
using CodegenHandlerTable = std::array<CodegenHandler, wcodeOperatorCount>;
extern CodegenHandlerTable codegenHandlers;

// The code generators take their entries here at start-up.
void registerCodegenHandler(uint8_t op, CodegenHandler handler);

// The generic code generators.
void* genDeclaration(WcodeNode* node);  // BGN, DEF, SRC
void* genUnsupported(WcodeNode* node);  // message 6 with the statement's line
void* genNothing(WcodeNode* node);      // EOF, KILL, INFO, ENV, VFPAR, NOP
void* genOption(WcodeNode* node);       // OPTN
void* genLineNumber(WcodeNode* node);   // LOC
void* genLabel(WcodeNode* node);        // LAB

// The code-generator entries of program start, for the tests.
void resetCodegenHandlers();

// Code generation of a block's statements from its first one; true when the last
// statement was EOF.
bool generateBlockCode(WcodeNode* first);
// The code generator of POP, where tail calls are recognised.
void* genPop(WcodeNode* node);
// The statement after this one, LAB, LOC and KGR skipped, on into the following blocks
// (sameBlock: it is in the current block); running off the last block is message 6.
WcodeNode* nextRealStatement(WcodeNode* statement, bool* sameBlock);
// A RET, or a jump to the procedure's exit.
bool returnsNext(const WcodeNode* statement);
// After a tail call made in this statement, the return that follows it in its block and
// the KGR statements behind it are not generated.
void dropReturnAfterTailCall(WcodeNode* statement, WcodeNode* following, bool sameBlock);
