// The forward annotation of a piece: REGDEP before instructions whose fixed registers an
// earlier one bound, REGSPIL where a value's life ends (with its preferred register, or
// with the ranked live values when many are live), and pieces annotated and then walked,
// run on tokens.
#include "regalloc/live_values.h"

#include <gtest/gtest.h>

#include <vector>

#include "regalloc/register_assignment.h"
#include "regalloc/register_pseudo.h"
#include "regalloc/register_test_support.h"

namespace {

// The walk's handlers, counting the annotation's pseudo-instructions that reach them.
int dependenciesMet = 0, rankedSpillsMet = 0, placementsMet = 0;
// Counts, then does the walk's own work, so a counted walk assigns registers exactly as an
// uncounted one.
void countDependency() {
  ++dependenciesMet;
  applyRegisterDependencies();
}
void countSpill() {
  // The same opcode carries both requests: a register as operand 1 asks for a placement in that
  // register, and anything else is the ranked list of victims.
  ++(currentInstruction->kind1 == KIND1_REGISTER ? placementsMet : rankedSpillsMet);
  spillForPlacement();
}
// The places match those of pseudoInstructionHandlers: only entries 3 and 6 are replaced, and the
// others pass straight to the walk's handlers. A change in that table's order must be followed
// here.
const PseudoInstructionHandler countingHandlers[pseudoHandlerCount] = {
    nullptr,          pseudoInstructionHandlers[1], pseudoInstructionHandlers[2], countDependency,
    pseudoInstructionHandlers[4], pseudoInstructionHandlers[5], countSpill,   pseudoInstructionHandlers[7]};

class LiveValuesTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    optLevel = 1;
  }

  // Each call makes a new value, so two calls with the same code give two values competing for one
  // register. No instruction is appended, so positions in the piece do not move.
  static VirtualRegister* boundTo(uint8_t code, uint8_t registerClass = RC_DWORD) {
    return bindToRegister(value(registerClass), code);
  }
  // The dividend and the high half are the implicit slots 0 and 1, and only the divisor is an
  // explicit operand. EAX and EDX are demanded through the bindings of the values passed, so
  // callers bind them first.
  static InstructionNode* divide(VirtualRegister* dividend, VirtualRegister* high, VirtualRegister* divisor) {
    return withSlots(appendInstruction(OPC_IDIV, 1, KIND1_NONE, FirstOperand(), KIND2_REGISTER, nullptr, divisor, 0),
                     {dividend, high});
  }
  // Defines count values and returns them; they stay live until used.
  static std::vector<VirtualRegister*> defineValues(int count, uint8_t registerClass = RC_DWORD) {
    std::vector<VirtualRegister*> values;
    // Defined one after the other, the values are referenced in index order, which makes values[0]
    // the oldest wherever an age ranking is checked.
    for (int i = 0; i < count; ++i) {
      values.push_back(value(registerClass));
      movImmediate(values.back(), i);
    }
    return values;
  }
  static void useAll(const std::vector<VirtualRegister*>& values, VirtualRegister* into) {
    for (VirtualRegister* v : values) twoRegisters(OPC_ADD, into, v);
  }
  // A spill names the ending value as its base, whichever of the two forms it has. Null means that
  // the annotation asked for nothing at that value's end.
  static const InstructionNode* spillOf(const VirtualRegister* v) {
    for (const InstructionNode* n : withOpcode(OPC_REGSPIL))
      if (n->base == v) return n;
    return nullptr;
  }
  static const VirtualRegister* slot(const InstructionNode* n, int k) { return n->implicitOperands->slots[k]; }
  // A REGDEP holds two tables in one slot array: the value of register r (1 to 6) in slot r, and
  // in slot 6 + r the position of the instruction that bound it, an integer stored in a pointer's
  // place. 0 means that none is tracked.
  static uintptr_t position(const InstructionNode* n, uint8_t reg) {
    return reinterpret_cast<uintptr_t>(n->implicitOperands->slots[6 + reg]);
  }

  // The use counts the annotation must leave as it found them, and no entry or flag of its
  // own on any value.
  static std::vector<int32_t> useCounts() {
    // Counts are taken in list order, so the later comparison also fails if the annotation adds or
    // removes a value.
    std::vector<int32_t> counts;
    for (const VirtualRegister* v = blockRegisters.head; v; v = v->next) counts.push_back(v->useCount);
    return counts;
  }
  static void expectNothingLeftOnValues() {
    for (const VirtualRegister* v = blockRegisters.head; v; v = v->next) {
      EXPECT_EQ(v->liveEntry, nullptr) << "v" << v->number;
      EXPECT_EQ(v->registerFlags & VA_ARGUMENT, 0) << "v" << v->number;
    }
  }
  // Two calls in a row whose results are bound to EAX: the second takes it from the first.
  struct CallResults {
    VirtualRegister* first;
    VirtualRegister* second;
    InstructionNode* secondCall;
  };
  // Neither result has a use here. The caller must append uses of the first after the second call,
  // or it does not live across that call and there is nothing to carry.
  static CallResults twoCallsInARow(SymbolEntry* f) {
    CallResults r{};
    r.first = boundTo(REG_EAX);
    call(f, {r.first});
    r.second = boundTo(REG_EAX);
    r.secondCall = call(f, {r.second});
    return r;
  }
  // The full walk (annotation included) over the piece: a consistent state, none of the
  // annotation's pseudo-instructions left, every read finding its value.
  void walkAnnotated() {
    // The walk annotates the piece itself, so this takes a piece that annotate() has not been run
    // on.
    noteCopies();
    walkPieceRegisters();
    expectConsistentState();
    EXPECT_TRUE(withOpcode(OPC_REGDEP).empty());
    EXPECT_TRUE(withOpcode(OPC_REGSPIL).empty());
    expectEveryReadFindsItsValue();
  }
  // Used after annotate(), whose piece already holds pseudo-instructions. The fixture is reset and
  // the same piece built anew, so pointers from the earlier build must not be used after this; the
  // new build's result is dropped.
  template <typename Build>
  void rebuildAndWalk(Build build) {
    TearDown();
    SetUp();
    build();
    walkAnnotated();
  }
  void annotate() {
    std::vector<int32_t> before = useCounts();
    annotateLiveValues();
    EXPECT_EQ(useCounts(), before) << "the pseudo-instructions' references are no uses";
    expectNothingLeftOnValues();
  }
};

TEST_F(LiveValuesTest, OrdinaryCodeGetsNoDependencyAndAValueUsedOnceNoSpill) {
  std::vector<VirtualRegister*> live = defineValues(8);
  VirtualRegister* once = value();
  movImmediate(once, 5);  // referenced here only, while eight values are live
  VirtualRegister* sum = value();
  movImmediate(sum, 0);
  useAll(live, sum);
  // Refers to the sum once more, so that its life does not end at the same add as the last
  // value's.
  twoRegisters(OPC_MOV, sum, sum);
  annotate();
  EXPECT_TRUE(withOpcode(OPC_REGDEP).empty());
  EXPECT_EQ(spillOf(once), nullptr);
  EXPECT_NE(spillOf(live[0]), nullptr) << "the first value ends while seven are live";
}

TEST_F(LiveValuesTest, TwoDivisionsInARowCarryTheFirstOnesRegistersToTheSecond) {
  VirtualRegister* divisor = value();
  movImmediate(divisor, 7);
  VirtualRegister* q1 = boundTo(REG_EAX);
  VirtualRegister* r1 = boundTo(REG_EDX);
  movImmediate(q1, 100);
  InstructionNode* first = divide(q1, r1, divisor);  // position 3
  VirtualRegister* q2 = boundTo(REG_EAX);
  VirtualRegister* r2 = boundTo(REG_EDX);
  movImmediate(q2, 200);
  InstructionNode* second = divide(q2, r2, divisor);
  VirtualRegister* sum = value();
  movImmediate(sum, 0);
  // These uses stand below the second division, so the first quotient and remainder live across it
  // while it demands the same two registers.
  for (VirtualRegister* v : {q1, r1, q2, r2}) twoRegisters(OPC_ADD, sum, v);
  annotate();
  std::vector<const InstructionNode*> dependencies = withOpcode(OPC_REGDEP);
  ASSERT_EQ(dependencies.size(), 1u);
  const InstructionNode* dependency = dependencies[0];
  EXPECT_EQ(dependency->next, second);
  EXPECT_NE(first->prev->opcode, OPC_REGDEP);
  EXPECT_EQ(slot(dependency, REG_EAX), q1);
  EXPECT_EQ(slot(dependency, REG_EDX), r1);
  for (uint8_t reg : {REG_EBX, REG_ECX, REG_EDI, REG_ESI}) EXPECT_EQ(slot(dependency, reg), nullptr) << int(reg);
  // Instructions count from 1: the divisor's move, the quotient's move, then the division. The
  // position is that of the division that fixed the registers, not of the move at 2 that loaded
  // EAX.
  EXPECT_EQ(position(dependency, REG_EAX), 3u);
  EXPECT_EQ(position(dependency, REG_EDX), 3u);
  EXPECT_EQ(position(dependency, REG_ECX), 0u);
  EXPECT_EQ(q1->requiredRegister, REG_NONE) << "the first quotient no longer asks for EAX below";
  EXPECT_EQ(r1->requiredRegister, REG_NONE);
  EXPECT_EQ(q2->requiredRegister, REG_EAX);
}

TEST_F(LiveValuesTest, ACallBetweenTwoDivisionsEndsTheFirstOnesClaimOnEaxAndEdx) {
  SymbolEntry* f = callee(LINKAGE_CODE_SYSTEM);
  VirtualRegister* divisor = value();
  movImmediate(divisor, 7);
  VirtualRegister* q1 = boundTo(REG_EAX);
  movImmediate(q1, 100);
  divide(q1, boundTo(REG_EDX), divisor);
  call(f, {});
  VirtualRegister* q2 = boundTo(REG_EAX);
  movImmediate(q2, 200);
  divide(q2, boundTo(REG_EDX), divisor);
  // Keeps the first quotient live across the call and the second division, so the missing
  // dependency is due to the call and not to a value that had already ended.
  twoRegisters(OPC_ADD, q2, q1);
  annotate();
  // This covers the call as well: it gets no dependency for the first division's registers, and
  // the quotient therefore keeps its demand for EAX.
  EXPECT_TRUE(withOpcode(OPC_REGDEP).empty());
  EXPECT_EQ(q1->requiredRegister, REG_EAX);
}

TEST_F(LiveValuesTest, ARangeEndRanksTheLiveValuesFromSixOrFourBytesOn) {
  struct Case {
    int values;  // live beside the ending value and the dword sum
    uint8_t registerClass;
    int filler;  // instructions between the values' definitions and the end
    bool spill;
    int32_t old;
  };
  // The sum counts too: four dwords and the sum make five, one short, and five make six. With
  // bytes, four are enough although only five values are live. After 30 instructions in between,
  // the listed values count as old: all 5 of five, and 16 of twenty because the list is full.
  const Case cases[] = {
      {4, RC_DWORD, 0, false, 0}, {5, RC_DWORD, 0, true, 0},  {3, RC_BYTE, 0, false, 0},
      {4, RC_BYTE, 0, true, 0},   {5, RC_DWORD, 30, true, 5}, {20, RC_DWORD, 30, true, 16},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    VirtualRegister* sum = value();
    movImmediate(sum, 0);
    std::vector<VirtualRegister*> values = defineValues(c.values, c.registerClass);
    VirtualRegister* ending = value();
    movImmediate(ending, 1);
    // Redefined by every filler instruction and not used afterwards, it has ended before the range
    // end under test and is not among the ranked values. With no filler it is never referenced.
    VirtualRegister* filler = value();
    for (int i = 0; i < c.filler; ++i) movImmediate(filler, i);
    // The second and last reference of the ending value. It also refreshes the sum, which is why
    // the sum ranks behind the older values.
    InstructionNode* end = twoRegisters(OPC_ADD, sum, ending);
    useAll(values, sum);
    annotate();
    const InstructionNode* spill = spillOf(ending);
    ASSERT_EQ(spill != nullptr, c.spill) << c.values << " values";
    if (!spill) continue;
    EXPECT_EQ(end->next, spill);
    EXPECT_EQ(spill->kind1, KIND1_NONE);
    EXPECT_EQ(spill->displacement, c.old) << c.values << " values, " << c.filler << " between";
    // Oldest reference first, up to 16; the sum, referenced at the end, comes last.
    int listed = 0;
    while (listed < implicitSlotCount && slot(spill, listed)) ++listed;
    // With 4 bytes five entries are listed, with 5 dwords six. With 20 values the 21 candidates
    // are cut to 16, and the sum, being the most recent, is among those left out.
    EXPECT_EQ(listed, std::min(c.values + 1, implicitSlotCount));
    for (int i = 0; i < std::min(c.values, implicitSlotCount); ++i) EXPECT_EQ(slot(spill, i), values[i]) << i;
    if (c.values < implicitSlotCount) {
      EXPECT_EQ(slot(spill, c.values), sum);
    }
  }
}

TEST_F(LiveValuesTest, AValueDefinedWhereAnotherEndsSuppressesItsSpillOnlyThere) {
  struct Case {
    bool defines;
    bool spill;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    TearDown();
    SetUp();
    // Six others already reach the limit without the sum, so a missing spill can only come from
    // the definition at that instruction.
    std::vector<VirtualRegister*> others = defineValues(6);
    VirtualRegister* ending = value();
    movImmediate(ending, 1);
    VirtualRegister* sum = value();
    if (!c.defines) movImmediate(sum, 0);
    // With MOV the sum is first written where the other value ends; with ADD it exists already and
    // is only updated.
    twoRegisters(c.defines ? OPC_MOV : OPC_ADD, sum, ending);
    useAll(others, sum);
    annotate();
    EXPECT_EQ(spillOf(ending) != nullptr, c.spill) << (c.defines ? "defined here" : "not defined here");
    // At this later end five others and the sum are live, six in all and just enough for a ranked
    // spill.
    EXPECT_NE(spillOf(others[0]), nullptr) << "the flag does not outlive its instruction";
  }
}

TEST_F(LiveValuesTest, APreferredRegisterIsAskedForWhereTheValueEndsButNotForCallArguments) {
  SymbolEntry* f = callee(LINKAGE_CODE_SYSTEM);
  VirtualRegister* preferring = boundTo(REG_ECX);
  VirtualRegister* byte = boundTo(REG_AL, RC_BYTE);
  VirtualRegister* argument = boundTo(REG_EDX);
  movImmediate(preferring, 1);
  movImmediate(byte, 2);
  movImmediate(argument, 3);
  VirtualRegister* sum = value();
  movImmediate(sum, 0);
  InstructionNode* end = twoRegisters(OPC_ADD, sum, preferring);
  twoRegisters(OPC_ADD, sum, byte);
  twoRegisters(OPC_ADD, sum, argument);
  // Slot 0 is the result, here absent, so the argument goes in slot 1. The call is its last
  // reference, where a request for EDX would otherwise be expected.
  call(f, {nullptr, argument});
  twoRegisters(OPC_MOV, sum, sum);
  annotate();
  const InstructionNode* spill = spillOf(preferring);
  ASSERT_NE(spill, nullptr);
  EXPECT_EQ(end->next, spill);
  EXPECT_EQ(spill->kind1, KIND1_REGISTER);
  EXPECT_EQ(spill->operand1.reg, preferring);
  EXPECT_EQ(spill->register1, REG_ECX);
  ASSERT_NE(spillOf(byte), nullptr);
  // The request keeps the byte register's own code and does not widen it to EAX.
  EXPECT_EQ(spillOf(byte)->register1, REG_AL);
  EXPECT_EQ(spillOf(argument), nullptr);
}

TEST_F(LiveValuesTest, ACallCarriesTheResultsOfEarlierCallsInRegistersItClobbers) {
  SymbolEntry* f = callee(LINKAGE_CODE_SYSTEM);
  // The test depends on this linkage clobbering EAX; a call that preserved it would have no reason
  // to displace the first result.
  ASSERT_FALSE(linkageRecordFor(f)->preserved[REG_EAX - 1]);
  auto [first, second, later] = twoCallsInARow(f);  // the first at position 1
  VirtualRegister* sum = value();
  movImmediate(sum, 0);
  twoRegisters(OPC_ADD, sum, second);
  twoRegisters(OPC_ADD, sum, first);
  twoRegisters(OPC_MOV, sum, sum);
  annotate();
  std::vector<const InstructionNode*> dependencies = withOpcode(OPC_REGDEP);
  ASSERT_EQ(dependencies.size(), 1u);
  EXPECT_EQ(dependencies[0]->next, later);
  EXPECT_EQ(slot(dependencies[0], REG_EAX), first);
  EXPECT_EQ(position(dependencies[0], REG_EAX), 1u);
  EXPECT_EQ(first->requiredRegister, REG_NONE);
  EXPECT_EQ(second->requiredRegister, REG_EAX);
}

TEST_F(LiveValuesTest, ACallsRegisterArgumentsKeepTheirRegisters) {
  // The walk reads a register-convention call's argument registers from its arguments.
  auto build = [&] {
    // The callee is made inside the builder because the builder runs twice, the second time after
    // the fixture has been reset.
    SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
    CallResults r = twoCallsInARow(f);  // the first gives EAX up at the second
    VirtualRegister* third = boundTo(REG_EAX);
    call(f, {third, r.first});  // and takes it again as the argument
    twoRegisters(OPC_ADD, third, r.second);
    twoRegisters(OPC_MOV, third, third);
    return r.first;
  };
  VirtualRegister* first = build();
  annotate();
  EXPECT_EQ(first->requiredRegister, REG_EAX);
  rebuildAndWalk(build);
}

TEST_F(LiveValuesTest, ARegisterConventionCallTracksAPreservedRegisterValueLiveAcrossIt) {
  SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
  ASSERT_TRUE(linkageRecordFor(f)->preserved[REG_EBX - 1]);
  VirtualRegister* wide = bindToRegister(newGlobalVirtualRegister(RC_DWORD), REG_EBX);
  movImmediate(wide, 1);
  auto [first, second, later] = twoCallsInARow(f);  // the first at position 2
  twoRegisters(OPC_ADD, wide, first);
  twoRegisters(OPC_ADD, wide, second);
  annotate();
  const InstructionNode* dependency = later->prev;
  ASSERT_EQ(dependency->opcode, OPC_REGDEP);
  EXPECT_EQ(slot(dependency, REG_EAX), first);
  EXPECT_EQ(slot(dependency, REG_EBX), nullptr) << "preserved and live: it stays";
  // Position 2 is the first call, not the move at 1 that set the value. The register is tracked
  // from that call on, although the value itself is left out of the slots.
  EXPECT_EQ(position(dependency, REG_EBX), 2u);
  EXPECT_EQ(wide->requiredRegister, REG_EBX);
}

TEST_F(LiveValuesTest, ARequiredRegisterJoinCarriesTheValueTrackedThereAndTakesItsRegisterBack) {
  auto build = [&] {
    CallResults r = twoCallsInARow(callee(LINKAGE_CODE_SYSTEM));  // the first gives EAX up
    InstructionNode* join = withSlots(
        appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0), {r.first});
    VirtualRegister* sum = value();
    movImmediate(sum, 0);
    twoRegisters(OPC_ADD, sum, r.first);
    twoRegisters(OPC_ADD, sum, r.second);
    twoRegisters(OPC_MOV, sum, sum);
    return std::pair(join, r);
  };
  auto [join, r] = build();
  annotate();
  // One stands before the second call and carries the first result, the other before the join and
  // carries the second result, which holds EAX by then.
  ASSERT_EQ(withOpcode(OPC_REGDEP).size(), 2u);
  const InstructionNode* dependency = join->prev;
  ASSERT_EQ(dependency->opcode, OPC_REGDEP);
  EXPECT_EQ(slot(dependency, REG_EAX), r.second);
  EXPECT_EQ(r.first->requiredRegister, REG_EAX) << "the join demands it in EAX again";
  rebuildAndWalk(build);
}

// Pieces as the generators make them: values bound to the registers of divisions, calls
// and shifts, many of them live, annotated and then walked; the assigned code is run on
// tokens.
TEST_F(LiveValuesTest, AnnotatedPiecesWalkConsistentlyAndLeaveNoPseudoInstruction) {
  // Twice as many values as the six general registers, so the walk cannot keep them all in
  // registers.
  constexpr int count = 12;
  dependenciesMet = rankedSpillsMet = placementsMet = 0;
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    TearDown();
    SetUp();
    activePseudoHandlers = countingHandlers;
    SymbolEntry* f = callee(LINKAGE_CODE_OPTLINK);
    SymbolEntry* g = callee(LINKAGE_CODE_SYSTEM);
    uint32_t state = seed;
    // A fixed generator, so a failing seed can be run again. The product wraps at 32 bits and the
    // upper half is used: seed 1 gives state 1103527590 and the number 16838, so a start value of
    // 38.
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
    VirtualRegister* v[count];
    for (auto*& each : v) movImmediate(each = value(), int32_t(next() % 50));
    for (int round = 0; round < 8; ++round) {
      switch (next() % 4) {
        case 0: {
          VirtualRegister* dividend = boundTo(REG_EAX);
          twoRegisters(OPC_MOV, dividend, v[next() % count]);
          divide(dividend, boundTo(REG_EDX), v[next() % count]);
          twoRegisters(OPC_ADD, v[next() % count], dividend);
          break;
        }
        case 3: {  // a divisor whose life ends at the division
          VirtualRegister* dividend = boundTo(REG_EAX);
          VirtualRegister* divisor = value();
          twoRegisters(OPC_MOV, dividend, v[next() % count]);
          twoRegisters(OPC_MOV, divisor, v[next() % count]);
          divide(dividend, boundTo(REG_EDX), divisor);
          twoRegisters(OPC_ADD, v[next() % count], dividend);
          break;
        }
        case 1: {
          VirtualRegister* argument = boundTo(REG_EAX);
          // Argument and result are separate values bound to the same register: one ends at the
          // call where the other begins.
          VirtualRegister* result = boundTo(REG_EAX);
          twoRegisters(OPC_MOV, argument, v[next() % count]);
          call(round % 2 ? f : g, {result, argument});
          twoRegisters(OPC_ADD, v[next() % count], result);
          break;
        }
        default: {
          VirtualRegister* shiftCount = boundTo(REG_ECX);
          twoRegisters(OPC_MOV, shiftCount, v[next() % count]);
          withSlots(twoRegisters(OPC_SAL, v[next() % count], shiftCount), {shiftCount});
        }
      }
      for (int i = 0; i < 3; ++i) twoRegisters(OPC_ADD, v[next() % count], v[next() % count]);
    }
    // A ring of adds, v[0] += v[1] up to v[11] += v[0], refers to every value after the last
    // round, so all twelve stay live through the rounds.
    for (int i = 0; i < count; ++i) twoRegisters(OPC_ADD, v[i], v[(i + 1) % count]);
    VirtualRegister* last = boundTo(REG_EAX);  // a preferred register ending with the piece
    call(g, {last});
    twoRegisters(OPC_ADD, v[0], last);
    walkAnnotated();
    // Stops at the first failing seed and names it, since the checks inside the walk do not know
    // it.
    if (HasFailure()) {
      ADD_FAILURE() << "seed " << seed;
      break;
    }
  }
  // Guards against an empty success: without these, pieces that never received one of the three
  // kinds of annotation would still pass.
  EXPECT_GT(dependenciesMet, 0);
  EXPECT_GT(rankedSpillsMet, 0);
  EXPECT_GT(placementsMet, 0);
}

}  // namespace
