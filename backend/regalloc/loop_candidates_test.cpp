// Loop register candidates over hand-made procedures of several pieces: the write-back
// store at the end of an inner loop's preheader and the reload after the loop, each
// under its REGLOOP, assigned piece by piece as the driver does; the procedures after
// assignment are golden dumps. Also the REGLOOP handler's record, the loop demand of
// REGDEP and the register snapshots of the walk.
#include "regalloc/loop_candidates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "golden_files.h"
#include "regalloc/register_snapshots.h"
#include "regalloc/register_test_support.h"

namespace {

class LoopCandidateTest : public RegisterWalkTest {
 protected:
  void SetUp() override {
    RegisterWalkTest::SetUp();
    resetLoopCandidates();
    clearRegisterSnapshots();
    optLevel = 3;
    activePseudoHandlers = pseudoInstructionHandlers;
  }
  void TearDown() override {
    resetLoopCandidates();
    clearRegisterSnapshots();
    RegisterWalkTest::TearDown();
  }

  // A loop variable's procedure-wide register, bound to its register.
  static VirtualRegister* loopVariable(uint8_t code, uint8_t registerClass = RC_DWORD) {
    VirtualRegister* w = newGlobalVirtualRegister(registerClass);
    return bindToRegister(w, code);
  }
  static InstructionNode* marker(int32_t depth, int32_t changed, int32_t mask = 0) {
    InstructionNode* n = appendInstruction(OPC_REGLOOP, 0, KIND1_IMMEDIATE, FirstOperand(depth), OPK_NONE,
                                           nullptr, nullptr, changed);
    n->thirdOperand = mask;
    return n;
  }
  // REGLOOP; MOV [v],w at the end of the inner loop's preheader.
  static InstructionNode* writeBack(VirtualRegister* w, SymbolEntry* v, int32_t depth, int32_t mask = 0) {
    marker(depth, 1, mask);
    return appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(w), OPK_BASE_DISP, v, frameRegisterNode,
                             v->offset);
  }
  // REGLOOP; MOV w,[v] after the loop.
  static InstructionNode* reload(VirtualRegister* w, SymbolEntry* v, int32_t depth) {
    marker(depth, 1);
    return load(w, v);
  }
  // The variable's register is kept at the piece's end, as its KGR does.
  static void keep(std::initializer_list<VirtualRegister*> values) {
    InstructionNode* n = appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
    int slot = 0;
    for (VirtualRegister* v : values) setWrittenImplicitOperand(n, slot++, v);
  }
  // A value the loop's body keeps in the register.
  static void useRegister(uint8_t code) {
    VirtualRegister* v = value();
    v->requiredRegister = code;
    movImmediate(v, 1);
    twoRegisters(OPC_ADD, v, v);
  }
  static void endPiece() {
    assignRegisters();
    finishInstructionPiece();
  }
  static std::string procedureText(const std::string& name) {
    return "== " + name + "\n" + instructionListText(instructionListHead);
  }
};

struct ProcedureCase {
  const char* name;
  std::function<void(LoopCandidateTest&)> build;
};

}  // namespace

class LoopCandidateCases : public LoopCandidateTest {
 public:
  SymbolEntry* v(int32_t offset) { return local(offset); }
  // A call of a routine that clobbers EAX, ECX and EDX; in a list of body registers.
  static constexpr uint8_t callInBody = 0xFF;
  void callSomething() { call(callee(LINKAGE_CODE_SYSTEM), {}); }

 protected:
  std::string runCases(const std::vector<ProcedureCase>& cases) {
    std::string got;
    for (const ProcedureCase& c : cases) {
      TearDown();
      SetUp();
      c.build(*this);
      got += procedureText(c.name);
      EXPECT_EQ(loopRegisterRecords(), nullptr) << c.name << ": every completed record is released";
    }
    return got;
  }
};

// One variable in EBX given up around an inner loop: its store ends the first piece, the
// loop's body fills the pieces between, and its reload comes after the registers the
// last piece uses before it.
TEST_F(LoopCandidateCases, AllocationGoldenDumps) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> bodies;  // the registers each body piece uses
    std::vector<uint8_t> beforeReload;
    int32_t mask;
    uint8_t registerClass;
  };
  const std::vector<uint8_t> all{REG_EAX, REG_EBX, REG_ECX, REG_EDX, REG_EDI, REG_ESI};
  const Case cases[] = {
      {"the body leaves EBX: the loop keeps the variable there, the store goes, the reload moves EBX to itself",
       {{REG_EAX}}, {}, 0, RC_DWORD},
      {"the body uses EBX: the highest register it leaves, ESI, holds the variable across it",
       {{REG_EBX}}, {}, 0, RC_DWORD},
      {"the store's call mask has ESI: EDI", {{REG_EBX}}, {}, 0x20, RC_DWORD},
      {"a body that uses every general register: the store and the reload stay", {all}, {}, 0, RC_DWORD},
      {"the loop spans two body pieces: ESI in one, EDI in the other, EBX before the reload: EDX",
       {{REG_ESI}, {REG_EDI}}, {REG_EBX}, 0, RC_DWORD},
      {"a byte variable in BL: the moves are widened to EBX", {{REG_EBX}}, {}, 0, RC_BYTE},
      {"a call in the body that no mask names: EAX, ECX and EDX are lost to it, EBX, EDI and ESI used: none",
       {{REG_EBX, REG_EDI, REG_ESI, callInBody}}, {}, 0, RC_DWORD},
  };
  std::vector<ProcedureCase> procedures;
  for (const Case& c : cases)
    procedures.push_back({c.name, [&c](LoopCandidateTest& t) {
                            SymbolEntry* v = static_cast<LoopCandidateCases&>(t).v(-4);
                            VirtualRegister* w = loopVariable(REG_EBX, c.registerClass);
                            uint8_t size = c.registerClass == RC_BYTE ? 1 : 4;
                            writeBack(w, v, 1, c.mask)->operandSize = size;
                            endPiece();
                            for (const auto& body : c.bodies) {
                              for (uint8_t reg : body) reg == callInBody ? static_cast<LoopCandidateCases&>(t).callSomething() : useRegister(reg);
                              endPiece();
                            }
                            for (uint8_t reg : c.beforeReload) useRegister(reg);
                            reload(w, v, 1)->operandSize = size;
                            keep({w});
                            endPiece();
                          }});
  procedures.push_back(
      {"an outer and an inner record completed together: the outer one's ESI counts as used for the inner, which takes EDI",
       [](LoopCandidateTest& t) {
         auto& self = static_cast<LoopCandidateCases&>(t);
         SymbolEntry* outer = self.v(-4);
         SymbolEntry* inner = self.v(-8);
         VirtualRegister* wo = loopVariable(REG_EBX);
         VirtualRegister* wi = loopVariable(REG_ECX);
         writeBack(wo, outer, 1);
         writeBack(wi, inner, 2);
         endPiece();
         useRegister(REG_EBX);
         useRegister(REG_ECX);
         endPiece();
         reload(wi, inner, 2);
         reload(wo, outer, 1);
         keep({wo, wi});
         endPiece();
       }});
  std::string got = runCases(procedures);
  EXPECT_EQ(got, goldenText(LOOP_CASES "/allocation.txt", got));
}

namespace {
// Counts a test gives the records of its variables: the REGLOOP handler records as usual,
// then each record takes the test's counts and the counters of now as its snapshot, as
// for loops that leave just those registers free.
struct ForcedCounts {
  const SymbolEntry* symbol;
  uint32_t counts[lastGeneral + 1];
};
std::vector<ForcedCounts> forcedCounts;
void recordWithForcedCounts() {
  noteLoopCandidate();
  for (LoopRegisterRecord* record = loopRegisterRecords(); record; record = record->next) {
    for (const ForcedCounts& forced : forcedCounts)
      if (record->symbol == forced.symbol)
        for (int reg = firstGeneral; reg <= lastGeneral; ++reg) record->counts[reg] = forced.counts[reg];
    for (int reg = 0; reg <= lastGeneral; ++reg) record->counterSnapshot[reg] = registerUseCounters[reg];
  }
}
PseudoInstructionHandler forcingHandlers[pseudoHandlerCount];
void forceCounts(std::vector<ForcedCounts> counts) {
  for (int i = 0; i < pseudoHandlerCount; ++i) forcingHandlers[i] = pseudoInstructionHandlers[i];
  forcingHandlers[OPC_REGLOOP - pseudoHandlerBase] = recordWithForcedCounts;
  forcedCounts = std::move(counts);
  activePseudoHandlers = forcingHandlers;
}
}  // namespace

// Two variables given up around one inner loop with the counts the test gives them: a in
// EBX, b in ECX, a's store and reload above b's. The store pair and the reload pair are
// each one parallel assignment.
TEST_F(LoopCandidateCases, ParallelAssignmentGoldenDumps) {
  struct Case {
    const char* name;
    uint32_t a[lastGeneral + 1], b[lastGeneral + 1];
    uint8_t betweenReloads;  // a register the code between the two reloads uses (0 none)
  };
  const Case cases[] = {
      {"each variable in the other's register: one XCHG for the stores, one for the reloads (the other reload a self-move)",
       {0, 1, 1, 0, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 1}, 0},
      {"b kept in a's EBX, a in EDX: b's reload, which reads EBX, goes before a's, which writes it",
       {0, 1, 1, 1, 0, 1, 1}, {0, 1, 0, 1, 1, 1, 1}, 0},
      {"the same with EDX used between the reloads, which cannot be reordered across it: both loops keep memory",
       {0, 1, 1, 1, 0, 1, 1}, {0, 1, 0, 1, 1, 1, 1}, REG_EDX},
  };
  std::vector<ProcedureCase> procedures;
  for (const Case& c : cases)
    procedures.push_back({c.name, [&c](LoopCandidateTest& t) {
                            auto& self = static_cast<LoopCandidateCases&>(t);
                            SymbolEntry* a = self.v(-4);
                            SymbolEntry* b = self.v(-8);
                            ForcedCounts fa{a, {}}, fb{b, {}};
                            for (int reg = 0; reg <= lastGeneral; ++reg) fa.counts[reg] = c.a[reg], fb.counts[reg] = c.b[reg];
                            forceCounts({fa, fb});
                            VirtualRegister* wa = loopVariable(REG_EBX);
                            VirtualRegister* wb = loopVariable(REG_ECX);
                            writeBack(wa, a, 1);
                            writeBack(wb, b, 1);
                            endPiece();
                            reload(wa, a, 1);
                            if (c.betweenReloads) useRegister(c.betweenReloads);
                            reload(wb, b, 1);
                            keep({wa, wb});
                            endPiece();
                          }});
  std::string got = runCases(procedures);
  EXPECT_EQ(got, goldenText(LOOP_CASES "/parallel_assignment.txt", got));
}

// The REGLOOP handler on a hand-made marker pair: the store's marker makes the record,
// with the counters' growth in the piece so far (less the store's own register), the
// mask's registers and the kind; the reload's marker completes it.
TEST_F(LoopCandidateTest, TheMarkersRecordTheLoopWithItsCountsMaskKindAndLevel) {
  struct Case {
    int32_t changed;
    uint8_t kind;
  } cases[] = {{1, LR_CHANGED}, {0, LR_UNCHANGED}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SymbolEntry* v = local(-4);
    VirtualRegister* w = value();
    notePieceStartCounters();
    registerUseCounters[REG_EAX] += 2;
    registerUseCounters[REG_EBX] += 1;  // the store's own
    InstructionNode* above = movImmediate(value(), 0);
    InstructionNode* storeMarker = marker(3, c.changed, 0x10);  // EDI
    InstructionNode* store = appendInstruction(OPC_MOV, 1, KIND1_REGISTER, FirstOperand(w), OPK_BASE_DISP, v,
                                               frameRegisterNode, v->offset);
    store->register1 = REG_BL;
    currentInstruction = storeMarker;
    noteLoopCandidate();
    EXPECT_EQ(currentInstruction, above);
    EXPECT_EQ(above->next, store);
    LoopRegisterRecord* record = loopRegisterRecords();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->next, nullptr);
    const uint32_t expected[] = {0, 2, 0, 0, 0, 1, 0};
    for (int reg = firstGeneral; reg <= lastGeneral; ++reg) EXPECT_EQ(record->counts[reg], expected[reg]) << reg;
    EXPECT_EQ(record->flags, LR_NEW_IN_PIECE | c.kind);
    EXPECT_EQ(record->level, 3);
    EXPECT_EQ(record->symbol, v);
    EXPECT_EQ(record->backEdge, store);

    // The reload in a later piece: what stands in a register there counts.
    finishInstructionPiece();
    registerState[REG_ECX].holder = w;
    registerState[REG_ECX].state = RS_BLOCK_VALUE;
    InstructionNode* reloadMarker = marker(3, c.changed);
    InstructionNode* reloaded = load(w, v);
    currentInstruction = reloadMarker;
    noteLoopCandidate();
    EXPECT_EQ(currentInstruction, nullptr);
    EXPECT_EQ(record->entry, reloaded);
    EXPECT_TRUE(record->flags & LR_ENTRY_SEEN);
    EXPECT_EQ(record->counts[REG_ECX], 1u);
    for (int reg = 0; reg <= lastGeneral; ++reg) EXPECT_EQ(record->counterSnapshot[reg], registerUseCounters[reg]);
    registerState[REG_ECX] = {};
  }
}

// Markers that name nothing the walk can keep go without a record: one at the piece's
// end, one above an instruction without a variable, and a reload whose store was never
// seen.
TEST_F(LoopCandidateTest, AMarkerWithoutItsPairLeavesNoRecord) {
  SymbolEntry* v = local(-4);
  VirtualRegister* w = value();
  const std::function<void()> builds[] = {
      [&] { marker(1, 1); },
      [&] {
        marker(1, 1);
        movImmediate(w, 1)->direction = 1;
      },
      [&] {
        marker(1, 1);
        load(w, v);
      },
  };
  for (const auto& build : builds) {
    resetInstructionList();
    build();
    currentInstruction = instructionPieceHead;
    noteLoopCandidate();
    EXPECT_EQ(loopRegisterRecords(), nullptr);
  }
}

// A store whose reload the procedure never reached: its record goes at the procedure's
// end, or at the latest when the next procedure's first marker or piece comes.
TEST_F(LoopCandidateTest, AnOpenRecordGoesWithItsProcedure) {
  for (bool endp : {true, false}) {
    TearDown();
    SetUp();
    SymbolEntry* v = local(-4);
    writeBack(loopVariable(REG_EBX), v, 1);
    endPiece();
    ASSERT_NE(loopRegisterRecords(), nullptr);
    SymbolEntry next{};
    if (endp) {
      appendBare(OPC_ENDP);
    } else {
      currentProcedure = &next;
    }
    allocateLoopCandidates();
    EXPECT_EQ(loopRegisterRecords(), nullptr) << endp;
    currentProcedure = &procedure;
  }
}

// An open record whose loop has not used the store's register asks the walk to keep
// values out of it: REGDEP raises that register's cost by the loop demand.
TEST_F(LoopCandidateTest, AnOpenLoopRaisesTheCostOfItsRegister) {
  for (uint32_t used : {0u, 1u}) {
    TearDown();
    SetUp();
    SymbolEntry* v = local(-4);
    writeBack(loopVariable(REG_EBX), v, 1);
    endPiece();
    LoopRegisterRecord* record = loopRegisterRecords();
    ASSERT_NE(record, nullptr);
    record->counts[REG_EBX] = used;
    InstructionNode* dependencies =
        appendInstruction(OPC_REGDEP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
    attachImplicitOperands(dependencies);
    currentInstruction = dependencies;
    applyRegisterDependencies();
    if (used) {
      EXPECT_LT(registerState[REG_EBX].preferenceCost, 0x8000);
    } else {
      EXPECT_EQ(registerState[REG_EBX].preferenceCost, 0x8000);
    }
    resetLoopCandidates();
  }
}

// The snapshots of one piece's walk: the REGASGP run at the tail before the walk, a
// REGASGP run below a jump (the jump then takes none of its own), an indirect JMP over a
// REGASGP run (merged into that run's entry), a plain jump and a dispatch jump (a copy of
// the last entry).
TEST_F(LoopCandidateTest, SnapshotsAtRequiredRegistersAndJumps) {
  SymbolEntry label{};
  auto required = [](uint8_t code) {
    VirtualRegister* v = value();
    v->requiredRegister = code;
    return v;
  };
  auto regasgp = [](VirtualRegister* v) {
    InstructionNode* n = appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
    setImplicitOperand(n, 0, v);
    return n;
  };
  using Entry = std::vector<int>;
  auto entries = [] {
    std::vector<Entry> got;
    for (int32_t i = 0; i < registerSnapshotCount(); ++i) {
      const RegisterSnapshot& s = registerSnapshotAt(i);
      got.push_back(Entry(s.reg, s.reg + snapshotRegisterCount));
    }
    return got;
  };
  {  // the tail: all registers free, ECX required
    VirtualRegister* c = required(REG_ECX);
    movImmediate(c, 1);
    InstructionNode* tail = regasgp(c);
    walkPieceRegisters();
    EXPECT_EQ(entries(), (std::vector<Entry>{{0, 0, 2, 0, 0, 0}}));
    EXPECT_TRUE(tail->nodeFlags & NODE_SNAPSHOT_TAKEN);
  }
  clearRegisterSnapshots();
  resetInstructionList();
  {  // JNE over a REGASGP run that keeps EDX; the run's values are in use there
    VirtualRegister* d = required(REG_EDX);
    VirtualRegister* t = value();
    movImmediate(d, 1);
    InstructionNode* jne = appendJump(OPC_JNE, &label);
    regasgp(d);
    movImmediate(t, 2);
    twoRegisters(OPC_ADD, t, t);
    walkPieceRegisters();
    EXPECT_EQ(entries(), (std::vector<Entry>{{0, 0, 0, 2, 0, 0}}));
    EXPECT_TRUE(jne->nodeFlags & NODE_SNAPSHOT_TAKEN);
  }
  clearRegisterSnapshots();
  resetInstructionList();
  {  // JMP through a register over a run: the register it jumps through merges in
    VirtualRegister* d = required(REG_EDX);
    VirtualRegister* target = value();
    movImmediate(d, 1);
    InstructionNode* load = movImmediate(target, 0x1000);
    appendRegisterInstruction(OPC_JMP, KIND1_NONE, FirstOperand(), nullptr, target, 0);
    regasgp(d);
    movImmediate(value(), 2);
    walkPieceRegisters();
    Entry expected{0, 0, 0, 2, 0, 0};
    expected[generalOf(load->register1) - 1] = RS_BLOCK_VALUE;
    EXPECT_EQ(entries(), (std::vector<Entry>{expected}));
  }
  clearRegisterSnapshots();
  resetInstructionList();
  {  // a dispatch jump above a plain one repeats the plain one's entry
    VirtualRegister* a = value();
    VirtualRegister* b = value();
    InstructionNode* first = movImmediate(a, 1);
    appendJump(OPC_JE, &label)->nodeFlags |= NODE_REPEATS_SNAPSHOT;
    InstructionNode* second = movImmediate(b, 2);
    appendJump(OPC_JNE, &label);
    twoRegisters(OPC_ADD, a, b);
    walkPieceRegisters();
    Entry plain(snapshotRegisterCount, 0);
    plain[generalOf(first->register1) - 1] = 1;
    plain[generalOf(second->register1) - 1] = 1;
    EXPECT_EQ(entries(), (std::vector<Entry>{plain, plain}));
  }
}

// The reload of a loop kept in ESI reads ESI at the start of its piece: the assignment
// check takes it as defined there.
TEST_F(LoopCandidateTest, TheRegisterOfACompletedLoopIsCarriedIntoItsPiece) {
  SymbolEntry* v = local(-4);
  VirtualRegister* w = loopVariable(REG_EBX);
  writeBack(w, v, 1);
  endPiece();
  EXPECT_EQ(loopRegistersCarriedIn(), 0);
  useRegister(REG_EBX);
  endPiece();
  reload(w, v, 1);
  keep({w});
  endPiece();
  EXPECT_EQ(loopRegistersCarriedIn(), 1 << REG_ESI);
}
