// Operand descriptors: where an operand's value is, reduced from a W-code subtree to one
// i386 operand (constant, symbol address, register or addressed memory), and the calling
// protocol of the code generators as far as operand evaluation goes.
#pragma once
#include <cstdint>
#include <vector>

#include "codegen/operand_kinds.h"

struct SymbolEntry;
struct WcodeNode;
struct VirtualRegister;
struct InstructionNode;

// Operand-combination matrices: 256 entries indexed by two kinds 1..16.
inline constexpr int operandMatrixSize = 256;
constexpr int operandMatrixIndex(uint8_t kindA, uint8_t kindB) {
  return (kindA - 1) * 16 + (kindB - 1);
}
// Whether both kinds can index a matrix.
constexpr bool operandMatrixKinds(uint8_t kindA, uint8_t kindB) {
  return kindA >= 1 && kindA <= 16 && kindB >= 1 && kindB <= 16;
}

struct OperandDescriptor {
  SymbolEntry* operandSymbol;
  VirtualRegister* baseRegister;  // for kind 5 the register that holds the value
  WcodeNode* baseTree;            // held reference whose result is baseRegister
  int32_t operandOffset;          // displacement; the value of kind 1
  VirtualRegister* indexRegister;
  WcodeNode* indexTree;           // held reference whose result is indexRegister
  uint8_t operandKind;
  uint8_t operandScale;           // 1, 2, 4 or 8
};

// The operand of a variable: kind 7 on the frame register (or the enclosing frame) for
// automatics and parameters, kind 2 for code symbols, kind 3 otherwise.
uint8_t operandKindOfSymbol(SymbolEntry* symbol, VirtualRegister** base, int32_t* offset);
// The memory of a variable, offset bytes into it.
OperandDescriptor variableMemory(SymbolEntry* symbol, int32_t offset = 0);

// The value of a subtree as an operand (any kind but 4).
void describeOperand(WcodeNode* node, OperandDescriptor* d);
// The memory operand whose address the subtree computes (kinds 3 and 6..16).
void describeAddress(WcodeNode* node, OperandDescriptor* d);
// The memory operand at node.secondOperand + indexTree * elementSize, with the range
// check of an IXA node. A narrow index is widened by its own data type's signedness
// (zeros for every type but the signed ones).
void describeIndexed(WcodeNode* node, WcodeNode* indexTree, int32_t elementSize,
                     OperandDescriptor* d);

// The memory operand at node.firstOperand + node's offset word.
void describeIndirectOperand(WcodeNode* node, OperandDescriptor* d);
// One more reference and use of the node and, for a computed node, of its operands; each
// node raised is appended to raised when given.
void retainSubtree(WcodeNode* node, std::vector<WcodeNode*>* raised = nullptr);

// Code generator protocol.
// The node's result register, null while it is not generated.
VirtualRegister* resultRegister(const WcodeNode* node);
// Stores the result register in the node and stamps it with the next sequence number.
void setNodeResult(WcodeNode* node, VirtualRegister* reg);
// Restarts the sequence numbers and forgets the counts that index operands retained
// (both run over one procedure).
void resetGeneratorProtocol();
// The register of a subtree: its result, or the result of generating it now.
VirtualRegister* generateSubtree(WcodeNode* node);
// One reference of the subtree less.
void dropReference(WcodeNode* node);
// Drops the references the descriptor holds and clears them.
void releaseHeldReferences(OperandDescriptor* d);
// Appends the instruction with the descriptor as its second operand (symbol, base,
// index, scale, displacement, kind) and counts the uses of its registers; operand1 null:
// no first operand.
InstructionNode* appendDescribedInstruction(uint8_t opcode, uint8_t direction,
                                            VirtualRegister* operand1, const OperandDescriptor& d);
// A check's handler that is a label of code: a failed check jumps to it.
bool isLabelHandler(const SymbolEntry* handler);
// The code of a failed check: a call of the handler procedure, or without one the
// overflow trap, raised whatever OF holds.
void appendCheckFailure(SymbolEntry* handler);
// The frame register of the procedure that owns an automatic or parameter outside the
// current lexical level; filled by the nested-procedure support (unset: the frame
// register).
extern VirtualRegister* (*enclosingFrameRegister)(SymbolEntry* procedure);
// Reports internal error 6 of the address module at the node's source line; ends the run.
[[noreturn]] void impossibleOperand(const WcodeNode* node);
