// Shared fixture of the register assignment tests: hand-made pieces with virtual
// registers, a backward walk of the operand assignment with a check of the register state
// after every step, and a token simulation of the assigned code.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "reader/reader_test_support.h"

#include "regalloc/register_assignment.h"
#include "regalloc/register_pseudo.h"
#include "regalloc/register_state.h"

// The general register behind a physical code (AX 9.., AL 17..), 0 for others.
inline uint8_t generalOf(uint8_t code) { return generalRegisterOfCode(code); }

// A repair in physical registers run on tokens: a move or exchange between two registers,
// or between a register and a memory cell.
template <typename Registers, typename Memory, typename Cell>
void applyRepair(const InstructionNode* n, Registers& regs, Memory& memory, uint8_t first, uint8_t base,
                 const Cell& cell) {
  if (n->kind2 == KIND2_REGISTER) {
    if (n->opcode == OPC_XCHG) std::swap(regs[first], regs[base]);
    else regs[first] = regs[base];
  } else if (n->opcode == OPC_XCHG) {
    std::swap(regs[first], memory[cell]);
  } else if (n->direction == 0) {
    regs[first] = memory[cell];
  } else {
    memory[cell] = regs[first];
  }
}

class RegisterWalkTest : public GeneratorTest {
 protected:
  void SetUp() override {
    resetReaderFloors();
    resetCodegenHandlers();
    initSymbolTables();
    GeneratorTest::SetUp();
    initVirtualRegisters(1);  // use counting and definitions of appended instructions
    assignmentRecordPool = nullptr;  // its records went with the previous test's arena
    enterProcedure(1);
    procedure.alignment = 4;
    procedure.linkage = LINKAGE_CODE_SYSTEM;
    clearProcedureFrameTables();
    for (auto& entry : registerState) entry = {};
    currentInstruction = nullptr;
    localCount_ = 0;
    for (SymbolEntry& f : callees_) f = {};
    calleeCount_ = 0;
  }
  void TearDown() override {
    activePseudoHandlers = pseudoInstructionHandlers;
    optLevel = defaultOptLevel;
    releaseProcedureRegisters();
    clearProcedureFrameTables();
    GeneratorTest::TearDown();
    instructionListHooks = {};
    resetReaderFloors();
  }

  static VirtualRegister* value(uint8_t registerClass = RC_DWORD) { return newVirtualRegister(registerClass); }
  // A local variable of the procedure and a value that equals it.
  SymbolEntry* local(int32_t offset) {
    SymbolEntry* x = &locals_[localCount_++];
    x->storageClass = STORAGE_AUTOMATIC;
    x->related = &procedure;
    x->nestingLevel = procedure.nestingLevel;
    x->offset = offset;
    x->size = 4;
    return x;
  }
  static VirtualRegister* homed(SymbolEntry* home) {
    VirtualRegister* v = value();
    v->memorySymbol = home;
    v->registerFlags |= VR_MEMORY_VALUE;
    return v;
  }

  static InstructionNode* movImmediate(VirtualRegister* v, int32_t immediate) {
    return appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(v), OPK_IMMEDIATE, nullptr, nullptr, immediate);
  }
  static InstructionNode* twoRegisters(uint8_t opcode, VirtualRegister* a, VirtualRegister* b) {
    return appendRegisterInstruction(opcode, KIND1_REGISTER, FirstOperand(a), nullptr, b, 0);
  }
  static InstructionNode* load(VirtualRegister* v, SymbolEntry* home) {
    return appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(v), OPK_BASE_DISP, home,
                             frameRegisterNode, home->offset);
  }
  static InstructionNode* lea(VirtualRegister* r, VirtualRegister* b, int32_t displacement) {
    return appendInstruction(OPC_LEA, 0, KIND1_REGISTER, FirstOperand(r), OPK_BASE_DISP, nullptr, b, displacement);
  }

  // The node with the values in its implicit slots 0, 1, ... (null leaves a slot empty),
  // and a record even when all are empty.
  static InstructionNode* withSlots(InstructionNode* node, std::initializer_list<VirtualRegister*> slots) {
    int slot = 0;
    for (VirtualRegister* v : slots) {
      if (v) setImplicitOperand(node, slot, v);
      ++slot;
    }
    if (!node->implicitOperands) attachImplicitOperands(node);
    return node;
  }

  SymbolEntry* callee(uint8_t linkage, uint32_t symbolFlags = 0) {
    SymbolEntry* f = &callees_[calleeCount_++];
    f->linkage = linkage;
    f->symbolFlags = symbolFlags;
    f->storageClass = STORAGE_EXTERNAL_REFERENCE;
    return f;
  }
  static InstructionNode* call(SymbolEntry* f, std::initializer_list<VirtualRegister*> slots) {
    return withSlots(appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, f, nullptr, 0),
                     slots);
  }

  static InstructionNode* lastInstruction() {
    InstructionNode* last = instructionPieceHead;
    while (last && last->next) last = last->next;
    return last;
  }

  // The backward walk over the piece, with a check of the state after every step and an
  // optional action right after an instruction was assigned.
  void walk(const std::function<void(InstructionNode*)>& afterStep = {}) {
    noteCopies();
    saveUseCounts();
    resetRegisterState();
    for (currentInstruction = lastInstruction(); currentInstruction;
         currentInstruction = currentInstruction->prev) {
      InstructionNode* assigned = currentInstruction;
      assignOperandRegisters();
      expectConsistentState();
      if (afterStep && currentInstruction == assigned) afterStep(assigned);
    }
  }

  // One holder per register, one register per value, no lock or block left behind.
  static void expectConsistentState() {
    std::map<const VirtualRegister*, int> held;
    for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg) {
      const RegisterStateEntry& entry = registerState[reg];
      EXPECT_NE(entry.state, RS_LOCKED) << int(reg);
      EXPECT_NE(entry.state, RS_BLOCKED) << int(reg);
      if (!entry.holder) {
        EXPECT_EQ(entry.state, RS_FREE) << int(reg);
        continue;
      }
      EXPECT_EQ(entry.holder->currentRegister, reg);
      EXPECT_EQ(++held[entry.holder], 1) << "a value in two registers";
    }
  }

  // The register copies MOV a,b of the piece before assignment: one that becomes a store of
  // b into a's slot still defines a.
  void noteCopies() {
    copies_.clear();
    for (const InstructionNode* n : instructions())
      if (n->opcode == OPC_MOV && n->kind1 == KIND1_REGISTER && n->kind2 == KIND2_REGISTER && n->base)
        copies_[n] = n->operand1.reg;
  }

  // Runs the assigned piece on tokens: registers and memory hold which value (and which
  // write of it) they contain; every operand that the piece's own instructions read must
  // find the latest write of its value in the physical register given to it.
  void expectEveryReadFindsItsValue() const {
    using Token = std::pair<const VirtualRegister*, int>;
    std::map<Token, Token> sameAs;  // a copy's write and the token it copied
    auto expected = [&](const VirtualRegister* v, int write) {
      auto it = sameAs.find(Token(v, write));
      return it == sameAs.end() ? Token(v, write) : it->second;
    };
    std::map<uint8_t, Token> regs;
    std::map<std::pair<const SymbolEntry*, int32_t>, Token> memory;
    std::map<const VirtualRegister*, int> writes;
    for (const VirtualRegister* v = blockRegisters.head; v; v = v->next)
      if (v->memorySymbol) memory[{v->memorySymbol, v->memorySymbol->offset + v->memoryOffset}] = {v, 0};
    int step = 0;
    for (const InstructionNode* n = instructionPieceHead; n; n = n->next, ++step) {
      uint8_t first = generalOf(n->register1), base = generalOf(n->physicalBase);
      std::pair<const SymbolEntry*, int32_t> cell{n->symbol, n->displacement};
      bool memoryOperand = kindFlagsOf(n->kind2) & OKF_MEMORY;
      if (n->kind1 == KIND1_REGISTER && n->operand1.reg) {  // an instruction of the piece
        const VirtualRegister* v = n->operand1.reg;
        ASSERT_NE(first, 0) << "step " << step;
        if (n->kind2 == KIND2_REGISTER && n->base) {
          EXPECT_EQ(regs[base], expected(n->base, writes[n->base])) << "step " << step << " reads its second operand, v" << n->base->number << " finds v" << (regs[base].first ? regs[base].first->number : 0);
        }
        if (n->opcode != OPC_MOV || n->direction == 1) {
          EXPECT_EQ(regs[first], expected(v, writes[v])) << "step " << step << " reads its first operand";
        }
        if (n->direction == 1) {
          if (memoryOperand) memory[cell] = regs[first];
          if (auto copy = copies_.find(n); copy != copies_.end() && copy->second != v)
            sameAs[{copy->second, ++writes[copy->second]}] = regs[first];
        } else if (n->opcode == OPC_MOV && memoryOperand && n->symbol == v->memorySymbol) {
          regs[first] = {v, 0};  // the value loaded from its home
        } else {
          regs[first] = {v, ++writes[v]};
        }
        continue;
      }
      if (instructionTable[n->opcode].kindFlags & KIND_CALL) {
        simulateCall(n, regs, writes, step);
        continue;
      }
      if ((n->opcode == OPC_DIV || n->opcode == OPC_IDIV) && n->implicitOperands) {
        // Reads its divisor and EDX:EAX (the extension above it is not followed), writes
        // the quotient into EAX and the remainder into EDX.
        VirtualRegister* const* slots = n->implicitOperands->slots;
        if (n->kind2 == KIND2_REGISTER && n->base) {
          EXPECT_EQ(regs[base], expected(n->base, writes[n->base])) << "step " << step << " divides by its divisor";
        }
        EXPECT_EQ(regs[REG_EAX], expected(slots[0], writes[slots[0]])) << "step " << step << " divides EAX";
        regs[REG_EAX] = {slots[0], ++writes[slots[0]]};
        if (slots[1]) regs[REG_EDX] = {slots[1], ++writes[slots[1]]};
        continue;
      }
      if (n->opcode == OPC_TEST) continue;
      // A repair in physical registers.
      applyRepair(n, regs, memory, first, base, cell);
    }
  }

  // A call reads its register arguments, leaves only the preserved registers as they
  // were and writes its result into the return register.
  template <typename Registers, typename Writes>
  static void simulateCall(const InstructionNode* n, Registers& regs, Writes& writes, int step) {
    const LinkageRecord* record = linkageRecordFor(n->symbol);
    const ImplicitOperands* implicit = n->implicitOperands;
    if ((kindFlagsOf(n->kind2) & OKF_BASE) && n->base && !(n->base->registerFlags & VR_FIXED)) {
      EXPECT_EQ(regs[generalOf(n->physicalBase)].first, n->base) << "step " << step << " calls through its base";
    }
    uint8_t argumentRegisters[6] = {};
    for (int i = 0; i < 6; ++i) argumentRegisters[i] = record->argumentRegisters[i];
    if (record->dwordCountInAL) argumentRegisters[0] = REG_EAX, argumentRegisters[1] = 0;
    for (int i = 0; implicit && i < 5 && argumentRegisters[i]; ++i)
      if (const VirtualRegister* argument = implicit->slots[i + 1]) {
        EXPECT_EQ(regs[argumentRegisters[i]].first, argument) << "step " << step << " argument " << i;
      }
    for (uint8_t reg = REG_EAX; reg <= REG_ESI; ++reg)
      if (!record->preserved[reg - 1]) regs[reg] = {nullptr, -1};
    if (implicit && implicit->slots[0]) {
      const VirtualRegister* result = implicit->slots[0];
      regs[record->returnRegister] = {result, ++writes[result]};
    }
  }

  static std::vector<const InstructionNode*> withOpcode(uint8_t opcode) {
    std::vector<const InstructionNode*> found;
    for (const InstructionNode* n : instructions())
      if (n->opcode == opcode) found.push_back(n);
    return found;
  }

  std::map<const InstructionNode*, const VirtualRegister*> copies_;
  SymbolEntry locals_[8]{};
  int localCount_ = 0;
  SymbolEntry callees_[4]{};
  int calleeCount_ = 0;
};

