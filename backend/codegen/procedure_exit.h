// Procedure exit and the frame operators: RET (the epilogue and the return), RSTR (the
// value of a return statement), END (the procedure's end), SNEW (stack allocation), LEX
// (the display of enclosing frames) and PSTR/PAR (no code).
#pragma once
#include <cstdint>

struct WcodeNode;
struct SymbolEntry;
struct LinkageRecord;

void* genRet(WcodeNode* node);
void* genRstr(WcodeNode* node);
// END: the ENDP of the procedure, once (also declared as the driver's genEnd(int)).
void* genEnd(WcodeNode* node);
void* genSnew(WcodeNode* node);
void* genLex(WcodeNode* node);
void* genPar(WcodeNode* node);

// The static 8-byte floating value through which a procedure called from 16-bit code
// returns a floating result; made on first use.
SymbolEntry* facSymbol();

// The convention of the procedure being compiled: its linkage record, or, while none is
// known, one that saves nothing and returns in EAX and ST(0).
const LinkageRecord& exitLinkage();

// The epilogue and return of a RET, and the epilogue of a tail call, under the given
// convention (genRet and emitTailCallEpilogue use exitLinkage()).
void emitReturn(const LinkageRecord& record);
void emitEpilogue(const LinkageRecord& record);

// Puts RET, RSTR, END, SNEW, LEX, PSTR and PAR into codegenHandlers.
void registerProcedureExitGenerators();
// Back to the state at program start, for the tests.
void resetProcedureExit();
