// The peephole pass on hand-made pieces: each case's piece is printed before and after
// the pass into one golden file, and every value's use count must still match the
// instructions that name it.
#include "regalloc/peephole.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "golden_files.h"
#include "regalloc/register_test_support.h"

namespace {

// Fixture whose helpers append instructions to the current piece in the order they are called. A
// case hands its calls to run(), which prints the piece, runs the pass on it, prints it again and
// compares use counts with the operands left.
class PeepholeTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    // The switch is global to the pass, so TearDown turns it off again; otherwise it would stay on
    // for whatever runs next.
    enablePeephole(2);
    label_.dataType = WDT_LABEL;
  }
  void TearDown() override {
    enablePeephole(0);
    RegisterWalkTest::TearDown();
  }

  // Direction 0 writes the register and 1 writes the memory; the operands are stored alike both
  // ways.
  static InstructionNode* withMemory(uint8_t opcode, uint8_t direction, VirtualRegister* r, VirtualRegister* base,
                                     int32_t displacement) {
    return appendInstruction(opcode, direction, KIND1_REGISTER, FirstOperand(r), OPK_BASE_DISP, nullptr, base,
                             displacement);
  }
  // The default displacement is the same as in toMemory, so a load and a store on one base name
  // the same address, as the SAME rows demand.
  static InstructionNode* fromMemory(uint8_t opcode, VirtualRegister* r, VirtualRegister* base, int32_t d = 8) {
    return withMemory(opcode, 0, r, base, d);
  }
  static InstructionNode* toMemory(uint8_t opcode, VirtualRegister* r, VirtualRegister* base, int32_t d = 8) {
    return withMemory(opcode, 1, r, base, d);
  }
  // Gives [base] with no displacement, the only address form that plainBase() accepts for the use
  // of a LEA result.
  static InstructionNode* atBase(uint8_t opcode, uint8_t direction, VirtualRegister* r, VirtualRegister* base) {
    return appendInstruction(opcode, direction, KIND1_REGISTER, FirstOperand(r), OPK_BASE, nullptr, base, 0);
  }
  InstructionNode* jump(uint8_t opcode) { return appendJump(opcode, &label_); }
  // A use of the values after the sequence that keeps them alive.
  static void use(VirtualRegister* v) { appendRegisterRegister(OPC_MOV, value(), v); }

  // The piece before and after the pass, as the golden file shows them.
  std::string run(const std::string& name, const std::function<void()>& build) {
    releaseBlockRegisters();
    resetInstructionArena();
    build();
    // The text must be taken before the pass, which rewrites and unlinks the nodes in place.
    std::string text = "== " + name + "\n" + instructionListText(instructionPieceHead) + "-- after\n";
    peepholeOptimize();
    text += instructionListText(instructionPieceHead);
    expectCountsFit();
    return text;
  }

  // No value is named by more instructions than its use count says.
  static void expectCountsFit() {
    std::map<const VirtualRegister*, int> named;
    for (const InstructionNode* n : instructions()) {
      if (n->kind1 == KIND1_REGISTER && n->operand1.reg) ++named[n->operand1.reg];
      if ((kindFlagsOf(n->kind2) & OKF_BASE) && n->base) ++named[n->base];
      if ((kindFlagsOf(n->kind2) & OKF_INDEX) && n->index) ++named[n->index];
      if (n->implicitOperands)
        for (const VirtualRegister* slot : n->implicitOperands->slots)
          if (slot) ++named[slot];
    }
    // Only values still named somewhere are in the map, so a value that a fold removed altogether
    // is not compared.
    for (const auto& [reg, count] : named)
      if (!isFixedRegisterNode(reg)) {
        EXPECT_EQ(reg->useCount, count) << formatVirtualRegister(reg);
      }
  }

  SymbolEntry label_{};
};

TEST_F(PeepholeTest, RewritesMatchAndStayWhereAUseAFlagOrALabelForbidsThem) {
  std::string got;
  auto r = [] { return value(); };
  auto b = [] { return value(RC_BYTE); };
  // ADD then store back to the same address.
  got += run("add stored back", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    fromMemory(OPC_ADD, r1, r2), toMemory(OPC_MOV, r1, r2), jump(OPC_JMP);
  });
  // r1 has three uses but only two lie in the sequence and none before it, so checkFinalUses sees
  // a later use and the pair stays.
  got += run("add stored back, later use of r1", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    fromMemory(OPC_ADD, r1, r2), toMemory(OPC_MOV, r1, r2), use(r1), jump(OPC_JMP);
  });
  // The count test passes here (four uses, all inside), so the action itself must refuse: the ADD
  // changes r1, and the store then goes to another address than the load.
  got += run("add stored back, r1 is the base", [&] {
    VirtualRegister* r1 = r();
    fromMemory(OPC_ADD, r1, r1), toMemory(OPC_MOV, r1, r1), jump(OPC_JMP);
  });
  // Swapping the operands is harmless for an addition, but SUB [m], r1 would compute m - r1
  // instead of r1 - m.
  got += run("sub stored back (row 0 admits add and adc only)", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    fromMemory(OPC_SUB, r1, r2), toMemory(OPC_MOV, r1, r2), jump(OPC_JMP);
  });
  // The search steps to a following instruction even for a final condition row, so with nothing
  // after the store it gives up. The other cases therefore end in a jump.
  got += run("add stored back at the end of the piece", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    fromMemory(OPC_ADD, r1, r2), toMemory(OPC_MOV, r1, r2);
  });
  // LEA folded into its use, which then folds with the store after it.
  got += run("lea into add, then add stored back", [&] {
    VirtualRegister *r1 = r(), *r2 = r(), *r4 = r();
    fromMemory(OPC_LEA, r1, r2), atBase(OPC_ADD, 0, r4, r1), toMemory(OPC_MOV, r4, r2), jump(OPC_JMP);
  });
  // Row 4 wants a memory source and fails, but does not reset, so row 6 tests the same instruction
  // with the LEA's bindings intact.
  got += run("lea into sub to memory", [&] {
    VirtualRegister *r1 = r(), *r2 = r(), *r4 = r();
    fromMemory(OPC_LEA, r1, r2), atBase(OPC_SUB, 1, r4, r1), jump(OPC_JMP);
  });
  got += run("lea into add, address used again", [&] {
    VirtualRegister *r1 = r(), *r2 = r(), *r4 = r();
    fromMemory(OPC_LEA, r1, r2), atBase(OPC_ADD, 0, r4, r1), use(r1), jump(OPC_JMP);
  });
  // NEG before ADD.
  got += run("neg before add of registers", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    appendOnFirstRegister(OPC_NEG, r1), twoRegisters(OPC_ADD, r2, r1), jump(OPC_JMP);
  });
  got += run("neg before add to memory", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    appendOnFirstRegister(OPC_NEG, r1), toMemory(OPC_ADD, r1, r2), jump(OPC_JMP);
  });
  // With r2 = 5 and r1 = 3, adding -3 sets CF while 5 - 3 leaves it clear, though both give 2. So
  // a reader of CF or OF blocks the merge, and JE, which reads ZF, does not.
  for (uint8_t reader : {OPC_JB, OPC_JO, OPC_JE})
    got += run(std::string("neg before add, then ") + instructionTable[reader].name.text, [&] {
      VirtualRegister *r1 = r(), *r2 = r();
      appendOnFirstRegister(OPC_NEG, r1), twoRegisters(OPC_ADD, r2, r1), jump(reader);
    });
  // Constant loads.
  got += run("mov 0 and mov -1 without a flag reader", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    movImmediate(r1, 0), movImmediate(r2, -1), use(r1), use(r2), jump(OPC_JMP);
  });
  // XOR would overwrite the flags that the CMP leaves for the JE, whereas MOV preserves them.
  got += run("mov 0 before a flag reader", [&] {
    VirtualRegister* r1 = r();
    twoRegisters(OPC_CMP, r1, r1), movImmediate(r1, 0), jump(OPC_JE);
  });
  // An _Optlink call, marked as one whose arguments travel in registers.
  got += run("mov 0 with the flag reader past a call", [&] {
    VirtualRegister *r1 = r(), *argument = r();
    movImmediate(r1, 0);
    call(callee(LINKAGE_CODE_OPTLINK), {nullptr, argument})->nodeFlags |= NODE_CALL_MARK1;
    twoRegisters(OPC_CMP, r1, r1), jump(OPC_JE);
  });
  // Load, unary operation and store.
  got += run("load, inc, store", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    fromMemory(OPC_MOV, r1, r2), appendOnFirstRegister(OPC_INC, r1), toMemory(OPC_MOV, r1, r2), jump(OPC_JMP);
  });
  // The load overwrites its own base, so the store addresses different memory and the action
  // leaves all three.
  got += run("load, neg, store, r1 is the base", [&] {
    VirtualRegister* r1 = r();
    fromMemory(OPC_MOV, r1, r1), appendOnFirstRegister(OPC_NEG, r1), toMemory(OPC_MOV, r1, r1), jump(OPC_JMP);
  });
  // OR r, r after the instruction that computed r.
  for (uint8_t reader : {OPC_JE, OPC_JS, OPC_JB, OPC_JO})
    got += run(std::string("add, or r r, ") + instructionTable[reader].name.text, [&] {
      VirtualRegister *r1 = r(), *r2 = r();
      twoRegisters(OPC_ADD, r1, r2), twoRegisters(OPC_OR, r1, r1), jump(reader);
    });
  // A jump to the label could arrive without the ADD's flags, so the backward search stops there.
  got += run("add, label, or r r, je", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    twoRegisters(OPC_ADD, r1, r2), appendLabel(&label_), twoRegisters(OPC_OR, r1, r1), jump(OPC_JE);
  });
  // A count of 0 in CL leaves the flags untouched, so the shift cannot stand in for the OR.
  got += run("shift by cl, or r r, je", [&] {
    VirtualRegister *r1 = r(), *c = b();
    c->requiredRegister = REG_CL;
    twoRegisters(OPC_SHR, r1, c), twoRegisters(OPC_OR, r1, r1), jump(OPC_JE);
  });
  // 3 & 31 is not 0, so this shift is known to write its flags.
  got += run("shift by 3, or r r, je", [&] {
    VirtualRegister* r1 = r();
    appendRegisterImmediate(OPC_SHR, r1, 3), twoRegisters(OPC_OR, r1, r1), jump(OPC_JE);
  });
  got += run("or r r marked by a memory built-in", [&] {
    VirtualRegister *r1 = r(), *r2 = r();
    twoRegisters(OPC_ADD, r1, r2), twoRegisters(OPC_OR, r1, r1)->nodeFlags |= NODE_MEMORY_BUILTIN, jump(OPC_JE);
  });
  // The walk resumes before the deleted OR. The ADD writes the flags ahead of the JE, so the MOV
  // is free to become an XOR.
  got += run("or r r removed, the mov 0 before it shortened", [&] {
    VirtualRegister *r1 = r(), *r2 = r(), *r3 = r();
    movImmediate(r3, 0), twoRegisters(OPC_ADD, r1, r2), twoRegisters(OPC_OR, r1, r1), jump(OPC_JE), use(r3);
  });
  EXPECT_EQ(got, goldenText(PEEPHOLE_CASES "/rules.txt", got));
}

// Below level 2 the pass leaves every piece as it is.
TEST_F(PeepholeTest, LevelsZeroAndOneChangeNothing) {
  for (uint8_t level : {0, 1}) {
    enablePeephole(level);
    EXPECT_FALSE(peepholeEnabled());
    // The piece offers both a store fold and a zero load, so a pass that ran would show.
    std::string text = run("levels", [&] {
      VirtualRegister *r1 = value(), *r2 = value();
      fromMemory(OPC_ADD, r1, r2), toMemory(OPC_MOV, r1, r2), movImmediate(r2, 0), jump(OPC_JMP);
    });
    size_t after = text.find("-- after\n");
    // Compares the text between the title line and the marker with the text after it; 9 is the
    // marker's length with its newline.
    EXPECT_EQ(text.substr(text.find('\n') + 1, after - text.find('\n') - 1), text.substr(after + 9)) << int(level);
  }
}

// The ALU opcodes that enter at row 0 reach its fold only as ADD and ADC.
TEST_F(PeepholeTest, OnlyAddAndAdcFoldIntoAMemoryDestination) {
  std::vector<std::string> folded;
  for (int op = 0; op < instructionCount; ++op) {
    // Takes only opcodes whose entry is row 0 itself, not those that fall through to it from
    // another row.
    if (instructionTable[op].peepholeRule != 0) continue;
    std::string text = run("entry", [&] {
      VirtualRegister *r1 = value(), *r2 = value();
      fromMemory(uint8_t(op), r1, r2), toMemory(OPC_MOV, r1, r2), jump(OPC_JMP);
    });
    // Three instructions were built, so two left means the store was folded away. Names are
    // collected in table order, which the expected list follows.
    if (instructions().size() == 2) folded.push_back(instructionTable[op].name.text);
  }
  EXPECT_EQ(folded, (std::vector<std::string>{"ADC", "ADD"}));
}

}  // namespace
