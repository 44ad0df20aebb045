// Multiplication by a constant: the sequences that replace REGCMUL are run on a register
// file of 32-bit values and must leave c times the source in A's register, writing no
// register but A's and the free ones; the search keeps within its registers; the IMUL stays
// where nothing is cheaper; a walked piece computes its product at levels 2 and 3.
#include "regalloc/constant_multiply.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "model/module_tables.h"
#include "regalloc/register_assignment.h"
#include "regalloc/register_test_support.h"

namespace {


// Runs physical-register code on 32-bit registers and memory cells.
struct Machine {
  // Entry 0 is only reached through a code of no register. An operand or destination left
  // unassigned therefore reads or writes a cell that no check compares.
  uint32_t regs[REG_ESP + 1] = {};
  // Cells are keyed by symbol and displacement, not by address, so the frame register's value
  // plays no part. A cell read before it is written yields 0.
  std::map<std::pair<const SymbolEntry*, int32_t>, uint32_t> memory;
  uint32_t written = 0;  // bit r: register r was written

  // Codes of narrower widths share the cell of their general register; a code for which generalOf
  // gives 0 indexes the array itself.
  uint32_t& reg(uint8_t code) { return regs[generalOf(code) ? generalOf(code) : code]; }
  uint32_t& cell(const InstructionNode* n) { return at(n->symbol, n->displacement); }
  uint32_t& at(const SymbolEntry* symbol, int32_t displacement) { return memory[{symbol, displacement}]; }
  // The value a LEA computes, in unsigned arithmetic that wraps at 32 bits as the machine's does.
  // With base and index both holding x, scale 8 and displacement 0 it gives x + 8x = 9x.
  uint32_t address(const InstructionNode* n) {
    uint32_t flags = kindFlagsOf(n->kind2);
    uint32_t sum = uint32_t(n->displacement);
    if ((flags & OKF_BASE) && n->physicalBase) sum += reg(n->physicalBase);
    if ((flags & OKF_INDEX) && n->physicalIndex) sum += reg(n->physicalIndex) * n->scale;
    return sum;
  }
  // The operand read besides register1: a register, the immediate kept in the displacement, or,
  // for any other kind, a memory cell.
  uint32_t second(const InstructionNode* n) {
    if (n->kind2 == KIND2_REGISTER) return reg(n->physicalBase);
    if (n->kind2 == OPK_IMMEDIATE) return uint32_t(n->displacement);
    return cell(n);
  }
  void write(uint8_t code, uint32_t value) {
    reg(code) = value;
    written |= 1u << generalOf(code);
  }
  void step(const InstructionNode* n) {
    uint8_t d = n->register1;
    // Only MOV looks at this, so the other opcodes are run as if their destination were a
    // register.
    bool toMemory = n->direction == 1 && (kindFlagsOf(n->kind2) & OKF_MEMORY);
    switch (n->opcode) {
      case OPC_MOV:
        if (toMemory) cell(n) = reg(d);
        else write(d, second(n));
        break;
      case OPC_XCHG:
        if (n->kind2 == KIND2_REGISTER) {
          // The first write overwrites physicalBase, so its old value has to be saved before it.
          uint32_t other = reg(n->physicalBase);
          write(n->physicalBase, reg(d));
          write(d, other);
        } else {
          std::swap(reg(d), cell(n));
          // The swap goes past write(), which would otherwise set this bit.
          written |= 1u << generalOf(d);
        }
        break;
      case OPC_ADD: write(d, reg(d) + second(n)); break;
      case OPC_SUB: write(d, reg(d) - second(n)); break;
      // Subtracting from an unsigned zero stays defined for 0x80000000, whose negation is itself.
      case OPC_NEG: write(d, 0u - reg(d)); break;
      // The processor uses only the low five bits of a shift count; the mask also keeps the C++
      // shift defined.
      case OPC_SAL: write(d, reg(d) << (second(n) & 31)); break;
      case OPC_LEA: write(d, address(n)); break;
      case OPC_IMUL:
        // With a register operand the constant stands in thirdOperand and register1 is only
        // written. The other form multiplies register1 in place. Unsigned multiplication serves
        // both signs, since the low 32 bits of the product are the same.
        if (n->kind2 == KIND2_REGISTER) write(d, reg(n->physicalBase) * uint32_t(n->thirdOperand));
        else write(d, reg(d) * second(n));
        break;
      default:
        // This failure is not fatal: the run goes on with the next instruction, so a wrong product
        // may be reported after it.
        ADD_FAILURE() << "unexpected opcode " << int(n->opcode);
    }
  }
  void run(const std::vector<const InstructionNode*>& code) {
    for (const InstructionNode* n : code) step(n);
  }
};

// One setting of an expansion: whether the product goes to A from a separate source B or replaces
// A, how many of the six registers no value holds, and which clock table applies.
struct Form {
  bool threeOperand;
  int freeRegisters;
  bool i486;
};

// What one expansion left: its code, where the source stood above it and where A's
// product must be below it, and the registers it may write.
struct Expansion {
  std::vector<const InstructionNode*> code;
  uint8_t source = REG_NONE, product = REG_NONE, kept = REG_NONE;
  uint32_t mayWrite = 0;
  int32_t score = 0;
  // An empty sequence (times 1) is not an IMUL, so its score is checked like that of any other
  // replacement.
  bool imul() const { return code.size() == 1 && code[0]->opcode == OPC_IMUL; }
};

// The level and the processor option are globals, so they are saved and put back around each test.
// Level 3 is preset because the sequences are searched for only there; a test that wants another
// level must set it after SetUp.
class ConstantMultiplyTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    savedLevel_ = optLevel;
    savedProcessor_ = optionValues[OPTION_PROCESSOR];
    optLevel = 3;
  }
  void TearDown() override {
    optLevel = savedLevel_;
    optionValues[OPTION_PROCESSOR] = savedProcessor_;
    RegisterWalkTest::TearDown();
  }

  // Without b the constant is an immediate operand, held in the displacement; with b the second
  // operand is a register and the constant moves to thirdOperand.
  static InstructionNode* multiply(VirtualRegister* a, VirtualRegister* b, int32_t c) {
    if (!b) return appendInstruction(OPC_REGCMUL, 0, KIND1_REGISTER, FirstOperand(a), OPK_IMMEDIATE, nullptr, nullptr, c);
    InstructionNode* node = twoRegisters(OPC_REGCMUL, a, b);
    node->thirdOperand = c;
    return node;
  }

  // REGCMUL on A (and B) in registers, the other registers but `freeRegisters` of them held
  // by values live across it; the registers are taken in an order that `rotation` turns.
  // Each expansion appends to the piece, between instructions of its own.
  Expansion expand(int32_t c, const Form& form, int rotation = 0) {
    // Holders left by the previous expansion would otherwise still occupy registers and falsify
    // the free count.
    for (auto& entry : registerState) entry = {};
    optionValues[OPTION_PROCESSOR] = form.i486 ? PROCESSOR_4 : PROCESSOR_3;
    VirtualRegister* a = value();
    VirtualRegister* b = form.threeOperand ? value() : nullptr;
    // This instruction and the one appended after the multiplication fence in the expansion, so
    // whatever ends up between them is its code.
    InstructionNode* above = movImmediate(value(), 0);
    currentInstruction = multiply(a, b, c);
    movImmediate(value(), 0);
    uint8_t order[6];
    // With rotation 4 the order is REG_EAX + 4, REG_EAX + 5, then REG_EAX and upwards, so A starts
    // in a different register.
    for (int i = 0; i < 6; ++i) order[i] = uint8_t(REG_EAX + (i + rotation) % 6);
    // A, and B where there is one, must be among the held registers. The three-operand form
    // therefore allows at most 4 free registers, the two-operand form at most 5.
    int held = 6 - form.freeRegisters;
    Expansion e;
    for (int i = 0; i < 6; ++i) {
      VirtualRegister* holder = i == 0 ? a : (i == 1 && b) ? b : value();
      // The count is of references still to be met going up. In the three-operand form A has only
      // this one, its definition; the other values have more above and must survive the
      // multiplication.
      holder->savedUseCount = holder == a && b ? 1 : 2;
      if (i < held) takeRegister(order[i], holder, RS_BLOCK_VALUE);
      else e.mayWrite |= 1u << order[i];
    }
    // Noted before the expansion: the code below reads the product from the register A holds now.
    e.product = order[0];
    e.mayWrite |= 1u << e.product;
    expandConstantMultiply();
    expectConsistentState();
    EXPECT_EQ(currentInstruction, above) << "the walk goes on above the multiplication";
    // The loop stops short of the piece's last instruction, which is the lower fence.
    for (const InstructionNode* n = above->next; n && n->next; n = n->next) e.code.push_back(n);
    // Read after the expansion: the walk goes upwards, so the assignment now in force is the one
    // that holds above the multiplication.
    e.source = (b ? b : a)->currentRegister;
    e.kept = b ? b->currentRegister : REG_NONE;
    e.score = multiplySearch.bestScore;
    return e;
  }

  // The product for several sources, and no register written that was not free.
  static void expectProduct(const Expansion& e, int32_t c, const char* what) {
    for (uint32_t x : {1u, 7u, 0xFFFFFFFFu, 0x12345678u, 0x80000001u}) {
      Machine m;
      // The factor is odd, so each register gets a different value and a read of the wrong
      // register shows in the product.
      for (uint8_t r = REG_EAX; r <= REG_ESP; ++r) m.regs[r] = 0x9E3779B9u * r;
      m.regs[e.source] = x;
      // Copied after the source is set, so in the three-operand form a sequence that destroys B is
      // caught as well.
      Machine before = m;
      m.run(e.code);
      ASSERT_EQ(m.regs[e.product], uint32_t(c) * x) << what << " c=" << c << " x=" << x;
      for (uint8_t r = REG_EAX; r <= REG_ESP; ++r) {
        if (e.mayWrite & (1u << r)) continue;
        ASSERT_EQ(m.regs[r], before.regs[r]) << what << " c=" << c << " writes register " << int(r);
      }
    }
    if (!e.imul()) {
      // The score is the budget left over, so it must be positive for a sequence; where the IMUL
      // stayed it says nothing about the code.
      EXPECT_GT(e.score, 0) << what << " c=" << c << ": cheaper than the IMUL";
    }
  }

  static std::vector<uint8_t> opcodes(const Expansion& e) {
    std::vector<uint8_t> list;
    for (const InstructionNode* n : e.code) list.push_back(n->opcode);
    return list;
  }

  uint8_t savedLevel_ = 3;
  int32_t savedProcessor_ = 0;
};

TEST_F(ConstantMultiplyTest, SmallConstantsTakeTheirShortestForms) {
  const Form two{false, 2, false}, three{true, 2, false};
  // Gives null unless the expansion is exactly one instruction of this opcode, so each use is
  // asserted before the node is read.
  auto only = [](const Expansion& e, uint8_t opcode) {
    return e.code.size() == 1 && e.code[0]->opcode == opcode ? e.code[0] : nullptr;
  };
  Expansion e = expand(2, two);
  const InstructionNode* n = only(e, OPC_ADD);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->register1, e.product);
  EXPECT_EQ(n->physicalBase, e.product);
  e = expand(8, two);
  ASSERT_NE(n = only(e, OPC_SAL), nullptr);
  EXPECT_EQ(n->displacement, 3);
  e = expand(4, three);
  ASSERT_NE(n = only(e, OPC_LEA), nullptr);
  EXPECT_EQ(n->kind2, OPK_SCALED_DISP);
  EXPECT_EQ(n->physicalIndex, e.source);
  EXPECT_EQ(n->scale, 4);
  EXPECT_EQ(n->register1, e.product);
  for (int32_t c : {3, 5, 9})
    for (const Form& form : {two, three}) {
      e = expand(c, form);
      ASSERT_NE(n = only(e, OPC_LEA), nullptr) << c;
      EXPECT_EQ(n->physicalBase, e.source);
      EXPECT_EQ(n->physicalIndex, e.source);
      // Base and index are both the source: 3x = x + 2x, 5x = x + 4x, 9x = x + 8x.
      EXPECT_EQ(n->scale, c - 1);
      expectProduct(e, c, "one LEA");
    }
  e = expand(10, two);
  std::vector<uint8_t> ops = opcodes(e);
  ASSERT_EQ(ops.size(), 2u);
  // 10x is 2 · 5x or 5 · 2x, and the doubling may be an ADD or a SAL; the test leaves the choice
  // among these four open.
  EXPECT_TRUE(ops == std::vector<uint8_t>({OPC_ADD, OPC_LEA}) || ops == std::vector<uint8_t>({OPC_LEA, OPC_ADD}) ||
              ops == std::vector<uint8_t>({OPC_LEA, OPC_SAL}) || ops == std::vector<uint8_t>({OPC_SAL, OPC_LEA}));
  expectProduct(e, 10, "ten");
  EXPECT_EQ(opcodes(expand(-1, two)), std::vector<uint8_t>({OPC_NEG}));
  // B has to survive, so it is copied to A before the NEG.
  EXPECT_EQ(opcodes(expand(-1, three)), std::vector<uint8_t>({OPC_MOV, OPC_NEG}));
  EXPECT_TRUE(expand(1, two).code.empty()) << "times 1 leaves the value as it is";
  EXPECT_EQ(opcodes(expand(1, three)), std::vector<uint8_t>({OPC_MOV}));
}

TEST_F(ConstantMultiplyTest, BelowLevelThreeTheImulStays) {
  for (uint8_t level : {0, 1, 2}) {
    for (bool threeOperand : {false, true}) {
      // Each case needs a fresh piece. Tearing down first and setting up again keeps the calls
      // paired with those the test framework makes around the test.
      TearDown();
      SetUp();
      optLevel = level;
      VirtualRegister* a = value();
      VirtualRegister* b = threeOperand ? value() : nullptr;
      if (b) movImmediate(b, 6);
      else movImmediate(a, 6);
      InstructionNode* node = multiply(a, b, 10);
      // The store gives the product a use below the multiplication and a cell to check it in.
      appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(a), OPK_BASE_DISP, local(-8), frameRegisterNode, -8);
      walkPieceRegisters();
      EXPECT_EQ(node->opcode, OPC_IMUL);
      EXPECT_NE(node->register1, REG_NONE) << "the IMUL is assigned";
      Machine m;
      m.run(instructions());
      EXPECT_EQ(m.at(&locals_[0], -8), 60u) << int(level);
    }
  }
}

// The constants of a sweep: the edge cases and those from -300 to 300 in every setting,
// those up to 2000 and random ones (which search long) each in one setting in turn.
template <typename Setting, typename Check>
void sweep(const std::vector<Setting>& settings, int randomCount, const Check& check) {
  // The extremes matter because negative constants are negated, and INT32_MIN is its own negation
  // in 32 bits.
  std::vector<int32_t> everywhere = {INT32_MIN, INT32_MAX, 0x40000000, -0x40000000, 0x12345679, 0x7654321F};
  for (int k = 2; k < 31; ++k) everywhere.push_back(1 << k);
  for (int32_t c = -300; c <= 300; ++c) everywhere.push_back(c);
  for (int32_t c : everywhere)
    for (const Setting& s : settings) {
      check(c, s);
      // A failed ASSERT returns only from the function it stands in, so the sweep has to look for
      // it to stop.
      if (testing::Test::HasFatalFailure()) return;
    }
  std::vector<int32_t> inTurn;
  for (int32_t c = 301; c <= 2000; ++c) inTurn.push_back(c), inTurn.push_back(-c);
  // The fixed seed gives the same constants on every run, so a failure can be repeated.
  std::mt19937 random(2027);
  for (int i = 0; i < randomCount; ++i) inTurn.push_back(int32_t(random()));
  for (size_t i = 0; i < inTurn.size(); ++i) {
    // 301 gets setting 0, -301 setting 1, 302 setting 2, and so on round the list.
    check(inTurn[i], settings[i % settings.size()]);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Both forms, both processors, 0 to 4 free registers.
TEST_F(ConstantMultiplyTest, EveryConstantComputesItsProductInFreeRegistersOnly) {
  // Two forms, two processors and four free counts make 16 settings. The 636 constants tried
  // everywhere give 10176 expansions, and the 3500 taken in turn add one each.
  std::vector<Form> forms;
  for (bool threeOperand : {false, true})
    for (bool i486 : {false, true})
      for (int freeRegisters : {0, 1, 2, 4}) forms.push_back({threeOperand, freeRegisters, i486});
  // Passed as the rotation, so successive expansions start from different registers.
  int caseNumber = 0;
  sweep(forms, 100, [&](int32_t c, const Form& form) {
    char what[64];
    std::snprintf(what, sizeof what, "%s-operand, %s, %d free", form.threeOperand ? "three" : "two",
                  form.i486 ? "i486" : "i386", form.freeRegisters);
    expectProduct(expand(c, form, caseNumber++), c, what);
  });
}

// Whatever the search finds fits the registers it was given and gets a slot for every step.
TEST_F(ConstantMultiplyTest, SearchedSequencesFitTheirRegisters) {
  struct Setting {
    bool i486;
    int registers;
    bool keep;
  };
  // A kept source fills slot 1 throughout and leaves no room for a result in a single register, so
  // that pair is left out. This makes 9 settings for each processor.
  std::vector<Setting> settings;
  for (bool i486 : {false, true})
    for (int registers = 1; registers <= 5; ++registers)
      for (bool keep : {false, true})
        if (!keep || registers >= 2) settings.push_back({i486, registers, keep});
  sweep(settings, 100, [](int32_t c, const Setting& s) {
    // c & -c isolates the lowest set bit and equals c just for zero and the powers of two, which
    // the search does not take: 12 gives 4 and stays, 8 gives 8 and is skipped.
    if (c == 0 || c == 1 || (uint32_t(c) & (0u - uint32_t(c))) == uint32_t(c)) return;
    optionValues[OPTION_PROCESSOR] = s.i486 ? PROCESSOR_4 : 0;
    // Must follow the option, which selects the clock table, and precede each search, which would
    // otherwise compete with the previous best score.
    startMultiplySearch();
    // Finding nothing within the registers is a valid outcome; only sequences that were written
    // are checked.
    if (!searchSignedMultiplySequence(c, multiplyBudget(c) - 2, s.registers, 1, s.keep)) return;
    int used = 0;
    ASSERT_NE(countSequenceRegisters(s.keep, &used), 0) << c << " in " << s.registers << " keep " << s.keep;
    ASSERT_LE(used, s.registers) << c << " keep " << s.keep;
    ASSERT_GT(multiplySearch.bestScore, 0);
  });
}

TEST_F(ConstantMultiplyTest, TheImulStaysWhereNothingIsCheaper) {
  // 23 on the i386: every sequence costs the budget or more (one exactly the budget), so
  // the IMUL stays; the i486 table finds one.
  for (bool threeOperand : {false, true}) {
    EXPECT_TRUE(expand(23, {threeOperand, 4, false}).imul());
    Expansion e = expand(23, {threeOperand, 4, true});
    EXPECT_FALSE(e.imul());
    expectProduct(e, 23, "i486");
  }
  // Without a free register no sequence for 7 fits.
  EXPECT_TRUE(expand(7, {false, 0, false}).imul());
  // 7x as 8x - x needs x and its multiple at the same time, hence one register besides A's.
  EXPECT_FALSE(expand(7, {false, 1, false}).imul());
}

TEST_F(ConstantMultiplyTest, ASequenceCostingTheWholeBudgetIsNotTaken) {
  optionValues[OPTION_PROCESSOR] = 0;
  startMultiplySearch();
  int32_t budget = multiplyBudget(23) - 2;
  EXPECT_FALSE(searchMultiplySequence(23, budget, 5, 1, false));
  // The first search has used up part of its allowance of calls, so the second starts afresh.
  startMultiplySearch();
  // One clock more in the budget turns the tie into a sequence with 1 left over, which shows that
  // the refusal above was due to the strict comparison.
  ASSERT_TRUE(searchMultiplySequence(23, budget + 1, 5, 1, false));
  EXPECT_EQ(multiplySearch.bestScore, 1) << "the cheapest sequence costs the budget exactly";
}

// MOV v,[x]; REGCMUL v,c; MOV [y],v (or REGCMUL w,v,c; MOV [y],w; MOV [z],v) with values
// live across it, walked: y holds c·x and z x.
TEST_F(ConstantMultiplyTest, AWalkedPieceStoresItsProduct) {
  for (uint8_t level : {2, 3})
    for (bool threeOperand : {false, true})
      for (int live : {0, 3, 5})
        for (int32_t c : {10, 37, -6, 1000, 0x7FFF}) {
          TearDown();
          SetUp();
          optLevel = level;
          SymbolEntry* x = local(-4);
          SymbolEntry* y = local(-8);
          SymbolEntry* z = local(-12);
          std::vector<VirtualRegister*> others;
          // These values are set before the multiplication and stored after it. With five of them,
          // v and w make seven values for six registers in the three-operand form, so the walk has
          // to use memory too.
          for (int i = 0; i < live; ++i) movImmediate(others.emplace_back(value()), 100 + i);
          VirtualRegister* v = value();
          VirtualRegister* w = threeOperand ? value() : v;
          load(v, x);
          multiply(w, threeOperand ? v : nullptr, c);
          auto store = [](VirtualRegister* r, SymbolEntry* home) {
            appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(r), OPK_BASE_DISP, home, frameRegisterNode,
                              home->offset);
          };
          store(w, y);
          // Storing v below the multiplication keeps the source alive across it.
          if (threeOperand) store(v, z);
          for (int i = 0; i < live; ++i) store(others[i], local(-16 - 4 * i));
          walkPieceRegisters();
          expectConsistentState();
          // With other values live the search may lack registers and leave the IMUL at level 3 as
          // well, so the opcode is checked only without them.
          if (live == 0) {
            EXPECT_EQ(withOpcode(OPC_IMUL).empty(), level == 3) << c;
          }
          Machine m;
          m.at(x, x->offset) = 123457;
          m.run(instructions());
          EXPECT_EQ(m.at(y, y->offset), uint32_t(c) * 123457u) << "c=" << c << " level " << int(level);
          if (threeOperand) {
            EXPECT_EQ(m.at(z, z->offset), 123457u);
          }
          for (int i = 0; i < live; ++i) {
            // x, y and z took the first three locals, so the home of value i is entry 3 + i.
            EXPECT_EQ(m.at(&locals_[3 + i], -16 - 4 * i), uint32_t(100 + i)) << "a value live across";
          }
        }
}

}  // namespace

