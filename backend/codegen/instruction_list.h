// The instruction list: one node per instruction, label, data directive or register
// pseudo-instruction, bump-allocated in arena blocks, built piece by piece (one piece per
// basic block) and chained forward into the procedure list that the writers encode.
#pragma once
#include "base/back_end_seam.h"
#include <cstdint>
#include <cstdio>
#include <string>

#include "codegen/operand_kinds.h"

struct SymbolEntry;
struct VirtualRegister;

// Kinds of operand 1: the operand kinds where they agree, and a relative target symbol
// where operand 2 has its static memory (operand 2 takes every operand kind).
inline constexpr uint8_t KIND1_NONE = OPK_NONE, KIND1_IMMEDIATE = OPK_IMMEDIATE,
                         KIND1_SYMBOL_ADDRESS = OPK_SYMBOL_ADDRESS, KIND1_TARGET = 3,
                         KIND1_REGISTER = OPK_REGISTER;
// Operand-2 kinds the list itself makes: a label and a register.
inline constexpr uint8_t KIND2_LABEL = OPK_LABEL, KIND2_REGISTER = OPK_REGISTER;

// nodeFlags bits.
inline constexpr uint16_t NODE_ARGUMENT_SLOT = 0x0001, NODE_SWITCH_CODE = 0x0010,
                          NODE_BRANCH = 0x0020, NODE_CALL_MARK1 = 0x0040,
                          NODE_CALL_MARK2 = 0x0080, NODE_THUNK_MARK1 = 0x0100,
                          NODE_THUNK_MARK2 = 0x0200, NODE_THUNK_MARK3 = 0x0400,
                          NODE_THUNK = 0x0800, NODE_FLOAT_RESULT_CALL = 0x1000,
                          NODE_OPTIMIZER = 0x2000, NODE_MEMORY_BUILTIN = 0x4000;
// The bit of NODE_BRANCH on an instruction that is no jump: it acts on bits 8 to 15 of
// its register, which register assignment makes AH, BH, CH or DH.
inline constexpr uint16_t NODE_HIGH_BYTE = NODE_BRANCH;

inline constexpr int implicitSlotCount = 16;
// Implicit register operands of one node; the records of a procedure are chained in the
// order they were taken.
struct ImplicitOperands {
  VirtualRegister* slots[implicitSlotCount];
  ImplicitOperands* nextOfProcedure;
};

// Operand 1: a virtual register (kind 5), an immediate value (kind 1) or the address of
// a symbol plus thirdOperand as an immediate (kind 2).
union FirstOperand {
  VirtualRegister* reg;
  int32_t immediate;
  SymbolEntry* symbol;
  FirstOperand() : reg(nullptr) {}
  FirstOperand(VirtualRegister* r) : reg(r) {}
  FirstOperand(int32_t value) : reg(nullptr) { immediate = value; }
  static FirstOperand addressOf(SymbolEntry* s) {
    FirstOperand operand;
    operand.symbol = s;
    return operand;
  }
};

struct InstructionNode {
  InstructionNode* prev;  // null at the first node of a piece
  InstructionNode* next;  // the last node of a finished piece links the next piece
  int32_t thirdOperand;
  ImplicitOperands* implicitOperands;
  uint32_t lineIndex;
  FirstOperand operand1;
  uint8_t register1;      // physical register of operand 1
  uint8_t kind1;
  uint8_t opcode;         // row of instructionTable
  uint8_t operandSize;    // 0 (a dword), 1, 2, 4, 8 or 10
  uint8_t direction;      // 0: operand 1 is the destination; 1: operand 2 is
  SymbolEntry* symbol;
  VirtualRegister* base;  // the register itself when kind2 is 5
  VirtualRegister* index;
  int32_t displacement;   // the immediate value when kind2 is 1
  uint8_t kind2;
  uint8_t physicalBase;
  uint8_t physicalIndex;
  uint8_t scale;
  uint16_t nodeFlags;
  int8_t sizeEstimate;
};

// What the list asks of the virtual registers and the operand descriptors: one more use
// of a register; the definition bookkeeping of a node that writes a register (the first
// write of a register holding a memory copy defines it); whether an operand kind has a
// base register; a register's printed form for the dumps. initVirtualRegisters fills
// them; unset hooks are done without.
struct InstructionListHooks {
  void (*countUse)(VirtualRegister* reg) = nullptr;
  void (*noteWrite)(VirtualRegister* reg, InstructionNode* node) = nullptr;
  bool (*kindHasBase)(uint8_t kind) = nullptr;
  void (*printRegister)(FILE* out, const VirtualRegister* reg) = nullptr;
};
extern InstructionListHooks instructionListHooks;

// The current piece, the procedure list and the tail of the piece before the current one.
extern InstructionNode* instructionPieceHead;
extern InstructionNode* instructionListTail;
extern InstructionNode* instructionListHead;
extern InstructionNode* previousPieceTail;
// implicitWriteMask of the node appended or inserted last.
extern uint16_t lastImplicitMask;
// Nodes of x87 stack instructions in the current piece.
extern uint32_t x87InstructionCount;
// The slot bits of implicitWriteMask: bit k is slot k.
extern const uint16_t implicitSlotBits[implicitSlotCount];
// Set by the object writer and by the listing writer when a piece ended the procedure.
extern bool objectProcedureEnded;
extern bool listingProcedureEnded;
// The estimated code size of the procedure so far.
extern uint32_t procedureCodeSize;

// What initCodeEmission keeps for the writers: the requested paths (null: not requested).
extern const char* objectFilePath;
extern const char* asmListingPath;

inline constexpr uint32_t instructionBlockNodes = 2000;

InstructionNode* appendInstruction(uint8_t opcode, uint8_t direction, uint8_t kind1,
                                   FirstOperand operand1, uint8_t kind2, SymbolEntry* symbol,
                                   VirtualRegister* base, int32_t displacement);
InstructionNode* appendRegisterInstruction(uint8_t opcode, uint8_t kind1, FirstOperand operand1,
                                           SymbolEntry* symbol, VirtualRegister* register2,
                                           int32_t displacement);
// The short forms the generators build most: op; op label; op reg, value; op reg; op reg, reg.
inline InstructionNode* appendBare(uint8_t opcode) {
  return appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
}
inline InstructionNode* appendJump(uint8_t opcode, SymbolEntry* label) {
  return appendInstruction(opcode, 0, KIND1_NONE, FirstOperand(), KIND2_LABEL, label, nullptr, 0);
}
inline InstructionNode* appendRegisterImmediate(uint8_t opcode, VirtualRegister* target, int32_t value) {
  return appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(target), OPK_IMMEDIATE, nullptr, nullptr,
                           value);
}
// op reg with the register as operand 1 and no operand 2.
inline InstructionNode* appendOnFirstRegister(uint8_t opcode, VirtualRegister* reg) {
  return appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(reg), OPK_NONE, nullptr, nullptr, 0);
}
inline InstructionNode* appendRegisterRegister(uint8_t opcode, VirtualRegister* target, VirtualRegister* source) {
  return appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(target), KIND2_REGISTER, nullptr, source, 0);
}
// after null: at the head of the current piece.
InstructionNode* insertInstruction(InstructionNode* after, uint8_t opcode, uint8_t direction,
                                   uint8_t kind1, FirstOperand operand1, uint8_t kind2,
                                   SymbolEntry* symbol, VirtualRegister* base,
                                   int32_t displacement);
// With physical registers, for register assignment and the peephole pass: no use
// counting, no definition tracking, no x87 count.
InstructionNode* insertRawInstruction(InstructionNode* after, uint8_t opcode, uint8_t direction,
                                      uint8_t kind1, uint8_t register1, uint8_t kind2,
                                      SymbolEntry* symbol, uint8_t physicalBase,
                                      int32_t displacement);
InstructionNode* insertLabelAfter(InstructionNode* after, SymbolEntry* label);
void appendLabel(SymbolEntry* label);
// An ALIGN to the boundary (the padding the writers give it).
void appendAlign(int alignment);
// Removes the node; returns its predecessor (in the procedure list).
InstructionNode* unlinkInstruction(InstructionNode* node);
// first precedes second; they may be adjacent.
void swapInstructions(InstructionNode* first, InstructionNode* second);
// A zeroed record hung on the node.
ImplicitOperands* attachImplicitOperands(InstructionNode* node);
// Puts the register in implicit slot k of the node (a record attached when it has none),
// tracks its definition when lastImplicitMask has bit k and counts a use.
void setImplicitOperand(InstructionNode* node, int slot, VirtualRegister* reg);
// The same for a register the node writes, whatever lastImplicitMask holds: its
// definition tracked and a use counted, as for the written operand of an appended node.
void setWrittenImplicitOperand(InstructionNode* node, int slot, VirtualRegister* reg);

void refillInstructionArena();
void finishInstructionPiece();
void resetInstructionArena();

// Prints the procedure list, one instruction a line.
void printInstructionList(FILE* out, const InstructionNode* head);
// The same as text.
std::string instructionListText(const InstructionNode* head);
// An opcode's mnemonic, opcodeText, is the seam's (qwplain's dump prints "opN").

// Back to the state at program start, for the tests (blocks taken stay allocated).
void resetInstructionList();
