// The entry of a procedure of the register convention: which leading parameters arrive
// in EAX, EDX, ECX and the x87 registers, and the stores that put them in memory.
#pragma once
#include <cstdint>

struct BasicBlock;
struct SymbolEntry;
struct WcodeNode;

struct RegisterParameterSlot {
  WcodeNode* registerValue;
  SymbolEntry* variable;
  int32_t registerCode;
};
// The registers a procedure's parameters arrive in. count: general slots in the low four
// bits, x87 slots in the high four (each adds 16).
struct ProcedureRegisterState {
  uint8_t count;
  uint16_t mask;
  RegisterParameterSlot general[6];
  RegisterParameterSlot x87[8];
};
extern ProcedureRegisterState entryRegisters;

inline constexpr int32_t firstX87RegisterCode = 29;

// Binds the leading parameters of the procedure whose blocks are given (it starts with
// ENT and has the register convention) to their registers, and stores each one to memory
// right after its PSTR.
void setupRegisterParameters(BasicBlock* blocks);
// Stores the variable of the load from register r to memory after the statement: a KGR
// for r and STR var := LGR (var, r) for a general register, the STR alone for an x87 one.
void spillRegisterVariable(BasicBlock* block, WcodeNode* statement, WcodeNode* variable,
                           int32_t registerCode);
// The x87 KGR among the run of KGR statements at or after the statement, or a new one
// after it; its third constant word takes countsAsUse, its mask bit r-29 a register r.
WcodeNode* markX87Registers(WcodeNode* statement, SymbolEntry* variable, BasicBlock* block,
                            int32_t countsAsUse, int32_t registerCode);
