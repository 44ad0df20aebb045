// The entry of a procedure of the register convention: which leading parameters arrive
// in EAX, EDX, ECX and the x87 registers, and the stores that put them in memory.
#pragma once
#include <cstdint>

#include "model/register_codes.h"
#include "model/wcode_node.h"

struct BasicBlock;
struct SymbolEntry;
struct VirtualRegister;
struct WcodeNode;

// What the register parameters ask of code generation: a procedure-wide value of the
// register class of size bytes (an x87 value for an x87 register code) that must be in
// the register. The driver fills it; not set, a block's register slots get no value.
struct RegisterParameterHooks {
  VirtualRegister* (*newRegisterVariable)(int32_t registerCode, uint32_t size) = nullptr;
};
extern RegisterParameterHooks registerParameterHooks;

struct RegisterParameterSlot {
  WcodeNode* registerValue;
  SymbolEntry* variable;
  int32_t registerCode;
  // The parameter's PSTR while the parameter is still only in its register: no store has
  // put it in memory yet; null once it has been stored.
  WcodeNode* declaration = nullptr;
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
// The bit of a register code in a register mask (of a block or of the entry state):
// 1 << (r - 1) for the general registers EAX to ESI, 0x100 << k for the x87 register k;
// 0 for any other code.
uint16_t registerMaskBit(int32_t registerCode);

// A node of op with the symbol, alias symbol, type, size and line of the pattern, the
// register code in its second constant word, held once, of height 1.
WcodeNode* nodeLike(const WcodeNode* pattern, uint8_t op, int32_t registerCode);

// Binds the leading parameters of the procedure whose blocks are given (it starts with
// ENT and has the register convention) to their registers. Below level 3 each one is
// stored to memory right after its PSTR at once; at level 3 they stay in their registers
// for the register candidates pass, which decides once per procedure.
void setupRegisterParameters(BasicBlock* blocks);
// Stores every parameter that is still only in its register to memory right after its
// PSTR (an x87 one with the x87 marker after the procedure's entry). The optimizer calls
// it before it hands the procedure on, so that no parameter is left unplaced whatever
// level the passes ran at.
void spillPendingRegisterParameters(BasicBlock* blocks);
// Whether a parameter is still only in its register.
bool registerParameterPending(const SymbolEntry* parameter);
// The block's slot for register r binds r to the variable: its value is kept when the
// slot holds the variable already, else it is a new one required in r of size bytes.
void bindBlockSlot(BasicBlock* block, SymbolEntry* variable, int32_t registerCode, uint32_t size);
// Stores the variable of the load from register r to memory after the statement: a KGR
// for r and STR var := LGR (var, r) for a general register, the STR alone for an x87 one.
// The block's slot for r binds r to the variable: its value is kept when the slot holds
// the variable already, else it is a new one required in r.
void spillRegisterVariable(BasicBlock* block, WcodeNode* statement, WcodeNode* variable,
                           int32_t registerCode);
// A KGR for the load's variable and register r before or after the statement; its third
// constant word takes countsAsUse.
WcodeNode* insertRegisterMarker(const WcodeNode* load, WcodeNode* statement, BasicBlock* block, int32_t countsAsUse,
                                bool before, int32_t registerCode);
// The x87 KGR among the run of KGR statements at or after the statement, or a new one
// after it; its third constant word takes countsAsUse, its mask bit r-29 a register r.
WcodeNode* markX87Registers(WcodeNode* statement, SymbolEntry* variable, BasicBlock* block,
                            int32_t countsAsUse, int32_t registerCode);
