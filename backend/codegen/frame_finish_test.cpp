// The frame finisher on instruction lists written by hand as register assignment leaves
// them (physical registers, the prologue and epilogue tables filled as entry and exit
// fill them): dropped saves, frame size, omission with operands rebased on ESP, the home
// area, merged adjustments, locals moved under the saves, and the size estimates.
#include "codegen/frame_finish.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "codegen/code_generation.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_frame.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"

namespace {

using Listing = std::vector<std::string>;

std::string registerText(uint8_t code) { return registerNames[code]; }

// A non-negative displacement gets an explicit plus and a negative one brings its own minus, so 8
// prints as [EBP+8], -4 as [EBP-4] and 0 as [EBP+0]. OPK_BASE_INDEX prints no displacement,
// whatever the node holds.
std::string memoryText(const InstructionNode* n) {
  std::string text = "[" + registerText(n->physicalBase);
  if (n->kind2 == OPK_BASE_INDEX || n->kind2 == OPK_BASE_INDEX_DISP) text += "+" + registerText(n->physicalIndex);
  if (n->kind2 != OPK_BASE_INDEX && n->displacement >= 0) text += "+" + std::to_string(n->displacement);
  else if (n->kind2 != OPK_BASE_INDEX) text += std::to_string(n->displacement);
  return text + "]";
}

// A symbol that is missing or has no name prints as "sym", so a test that wants to tell labels
// apart has to name them. Kinds without a case of their own fall to memoryText and are read as
// base register plus displacement or index.
std::string operand2Text(const InstructionNode* n) {
  switch (n->kind2) {
    case OPK_NONE: return "";
    case OPK_IMMEDIATE: return std::to_string(n->displacement);
    case OPK_SYMBOL_ADDRESS: case OPK_LABEL: return n->symbol && n->symbol->name ? n->symbol->name : "sym";
    case OPK_REGISTER: return registerText(n->physicalBase);
    default: return memoryText(n);
  }
}

// One instruction as a line: mnemonic, operand 1, operand 2.
std::string line(const InstructionNode* n) {
  const InstructionInfo& row = instructionTable[n->opcode];
  // The length comes from the table row, so the name need not end in a null character.
  std::string text(row.name.text, row.nameLength);
  std::string first = n->kind1 == KIND1_REGISTER    ? registerText(n->register1)
                      : n->kind1 == KIND1_IMMEDIATE ? std::to_string(n->operand1.immediate)
                                                    : "";
  std::string second = operand2Text(n);
  if (!first.empty()) text += " " + first;
  // The comma belongs between two operands; an instruction with operand 2 alone takes a blank, as
  // in "CALL 0" or "JMP L".
  if (!second.empty()) text += (first.empty() ? " " : ",") + second;
  return text;
}

Listing listing() {
  Listing lines;
  for (const InstructionNode* n = instructionListHead; n; n = n->next) lines.push_back(line(n));
  return lines;
}

// Builds a procedure in the order its instructions would run: prologue, body, epilogue, then
// onlySaved, then finishProcedureFrame. The order matters because every helper appends to the one
// global list, epilogue pops what prologue remembered in saves_, and onlySaved reads the prologue
// and epilogue counts.
class FrameFinishTest : public testing::Test {
 protected:
  // The finisher works on globals, so each test starts from an empty list, empty tables and a zero
  // home area. Severity goes back to 0 so that a test can tell which level its own run raised.
  void SetUp() override {
    resetInstructionList();
    resetVirtualRegisters();
    clearProcedureFrameTables();
    resetModuleTables();
    maxHomeArea = 0;
    codeSegmentOffset = 0;
    highestSeverity = 0;
    optLevel = 1;
    procedure.storageClass = STORAGE_EXTERNAL_DEFINITION;
    procedure.linkage = LINKAGE_CODE_OPTLINK;
    currentProcedure = &procedure;
  }
  // currentProcedure points into the fixture object and has to be cleared before that object is
  // destroyed.
  void TearDown() override {
    currentProcedure = nullptr;
    clearProcedureFrameTables();
    resetModuleTables();
    resetInstructionList();
    resetVirtualRegisters();
    maxHomeArea = 0;
    optLevel = 0;
  }

  // Inserts after instructionListTail, so the order of the calls is the order of the listing. The
  // node is returned for fields without a parameter here, such as symbol or operand1.immediate.
  static InstructionNode* emit(uint8_t opcode, uint8_t kind1, uint8_t reg1, uint8_t kind2 = OPK_NONE,
                               uint8_t base = REG_NONE, int32_t displacement = 0) {
    return insertRawInstruction(instructionListTail, opcode, 0, kind1, reg1, kind2, nullptr, base, displacement);
  }
  static InstructionNode* onRegister(uint8_t opcode, uint8_t reg) { return emit(opcode, KIND1_REGISTER, reg); }
  // The amount is given without a sign: the opcode says whether ESP moves down (SUB) or up (ADD).
  static InstructionNode* espBy(uint8_t opcode, int32_t amount) {
    return emit(opcode, KIND1_REGISTER, REG_ESP, OPK_IMMEDIATE, REG_NONE, amount);
  }
  // MOV EAX, [base + displacement]
  static InstructionNode* load(uint8_t base, int32_t displacement) {
    // With EBP as base, a negative displacement is a local and +8 the first parameter, which lies
    // above the saved EBP at +0 and the return address at +4.
    return emit(OPC_MOV, KIND1_REGISTER, REG_EAX, OPK_BASE_DISP, base, displacement);
  }
  static void call() { emit(OPC_CALL, KIND1_NONE, REG_NONE, OPK_IMMEDIATE, REG_NONE, 0); }

  // PROC; PUSH EBP; MOV EBP, ESP; SUB ESP, frame; PUSH of each save. With a thunk-prolog
  // argument the call of the thunk prolog comes before PUSH EBP.
  void prologue(const std::vector<uint8_t>& saves, uint32_t frame, int32_t thunkArgument = -1) {
    // The table entry keeps pointers to the list nodes themselves, so the nodes recorded here must
    // be the ones linked into the list.
    procedure.tempFrameSize = frame;
    procedureFrame.savedRegisterCount = int(saves.size());
    procedureFrame.frameSetupCount = 2;
    emit(OPC_PROC, KIND1_NONE, REG_NONE);
    if (thunkArgument >= 0) {
      // emit has no parameter for an immediate first operand, so it is stored in the returned
      // node. The frame argument is the second push, next to the call.
      emit(OPC_PUSH, KIND1_IMMEDIATE, REG_NONE)->operand1.immediate = 12;
      emit(OPC_PUSH, KIND1_IMMEDIATE, REG_NONE)->operand1.immediate = thunkArgument;
      call();
    }
    PrologueEntry* entry = newPrologueEntry();
    entry->pushFrame = onRegister(OPC_PUSH, REG_EBP);
    emit(OPC_MOV, KIND1_REGISTER, REG_EBP, OPK_REGISTER, REG_ESP);
    entry->allocateFrame = espBy(OPC_SUB, int32_t(frame));
    for (size_t i = 0; i < saves.size(); ++i) {
      InstructionNode* push = onRegister(OPC_PUSH, saves[i]);
      if (i == 0) entry->firstSave = push;
    }
    // The segment registers go on the stack last, so epilogue takes them off first, ES before DS.
    if (optionValues[OPTION_SAVE_SEGMENTS]) {
      onRegister(OPC_PUSH, REG_DS);
      onRegister(OPC_PUSH, REG_ES);
    }
    // Kept for epilogue and onlySaved, both of which must therefore run after prologue.
    saves_ = saves;
  }
  // BEGEPIL; POP ES and POP DS under option 'o'; the POPs in reverse order; MOV ESP, EBP;
  // POP EBP; RET. An argument pop may be left between the marker and the restores.
  void epilogue(int32_t leftPop = 0) {
    procedureFrame.teardownCount = 2;
    emit(OPC_BEGEPIL, KIND1_NONE, REG_NONE);
    if (leftPop) espBy(OPC_ADD, leftPop);
    if (optionValues[OPTION_SAVE_SEGMENTS]) {
      onRegister(OPC_POP, REG_ES);
      onRegister(OPC_POP, REG_DS);
    }
    EpilogueEntry* entry = newEpilogueEntry();
    // Counts down with the test before the decrement, because an unsigned index cannot go below
    // zero. The first POP emitted, that of the register saved last, becomes firstRestore.
    for (size_t i = saves_.size(); i-- > 0;) {
      InstructionNode* pop = onRegister(OPC_POP, saves_[i]);
      if (!entry->firstRestore) entry->firstRestore = pop;
    }
    entry->firstTeardown = emit(OPC_MOV, KIND1_REGISTER, REG_ESP, OPK_REGISTER, REG_EBP);
    onRegister(OPC_POP, REG_EBP);
    emit(OPC_RET, KIND1_NONE, REG_NONE);
  }
  // Registers that only their save and restore placed values in; the others were used.
  void onlySaved(const std::vector<uint8_t>& unused) {
    // 5 stands for real use. A register in unused gets one use per prologue and one per epilogue,
    // 1 + 1 = 2 in these tests, which is what its PUSH and POP alone account for. Must follow
    // prologue and epilogue, since their counts are read here.
    for (uint8_t reg : saves_) registerUseCounters[reg] = 5;
    for (uint8_t reg : unused)
      registerUseCounters[reg] = uint32_t(procedureFrame.prologueCount + procedureFrame.epilogueCount);
  }
  // A leaf whose callers rely on its register use.
  void leaf() { procedure.symbolFlags |= SYM_NO_CALLS; }

  // Zeroed for each test, since googletest builds a new fixture object every time; a direct call
  // of SetUp does not clear it.
  SymbolEntry procedure{};
  std::vector<uint8_t> saves_;
};

// EBX loses both its PUSH and its POP, while ESI keeps them. The one EBP operand is a parameter at
// +8, so nothing refers to the 8 allocated bytes: the SUB disappears and tempFrameSize ends at 0.
TEST_F(FrameFinishTest, UnusedSavesGoAndAProcedureWithoutLocalsAllocatesNone) {
  optionValues[OPTION_SEGMENT_MODEL] = 'd';  // the frame stays
  prologue({REG_EBX, REG_ESI}, 8);
  load(REG_EBP, 8);  // a parameter, no local
  epilogue();
  onlySaved({REG_EBX});
  finishProcedureFrame();
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBP", "MOV EBP,ESP", "PUSH ESI", "MOV EAX,[EBP+8]", "BEGEPIL",
                                "POP ESI", "MOV ESP,EBP", "POP EBP", "RET"}));
  EXPECT_EQ(procedure.tempFrameSize, 0u);
  const LinkageRecord* linkage = linkageRecordFor(&procedure);
  // The mask table is indexed from EAX. Without a linkage record the expected mask is 0.
  EXPECT_EQ(debugRegisterSaveMask, linkage ? linkage->debugSaveMask[REG_ESI - REG_EAX] : 0u);
}

// PUSH EBX takes the stack slot that PUSH EBP had, so ESP ends where EBP would have pointed and +8
// still reaches the parameter. The local at [ESP-4] lies below the stack pointer, which works
// because no call or push follows that could overwrite it.
TEST_F(FrameFinishTest, ASmallLeafLosesItsFrameAndKeepsItsLocalsBelowTheStackPointer) {
  leaf();
  prologue({REG_EBX}, 20);
  load(REG_EBP, 8);
  load(REG_EBP, -4);
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBX", "MOV EAX,[ESP+8]", "MOV EAX,[ESP-4]", "BEGEPIL", "POP EBX",
                                "RET"}));
}

// From ESP the saved EBX takes 4 bytes and the frame 200. The local at -4 becomes 4 + 200 - 4 =
// 200. The parameter at +8 loses the 4 bytes of the absent EBP and becomes 8 - 4 + 204 = 208. The
// ADD follows POP EBX because the SUB came before its PUSH.
TEST_F(FrameFinishTest, AnOmittedFrameAbove128BytesIsAllocatedAndAddressedFromTheStackPointer) {
  leaf();
  prologue({REG_EBX}, 200);
  load(REG_EBP, -4);
  load(REG_EBP, 8);
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  EXPECT_EQ(listing(), (Listing{"PROC", "SUB ESP,200", "PUSH EBX", "MOV EAX,[ESP+200]", "MOV EAX,[ESP+208]",
                                "BEGEPIL", "POP EBX", "ADD ESP,200", "RET"}));
}

// The same frame needs different displacements as ESP moves: -4 becomes 16 - 4 = 12 before the
// pushes, and -8 becomes 16 + 8 - 8 = 16 after two of them. The caller's pop of 8 then merges with
// the release of 16 into ADD ESP,24 behind the marker.
TEST_F(FrameFinishTest, TheDepthFollowsPushesAndAnArgumentPopJoinsTheEpiloguesAdjustment) {
  prologue({REG_EBX}, 16);
  load(REG_EBP, -4);
  onRegister(OPC_PUSH, REG_EAX);
  onRegister(OPC_PUSH, REG_EAX);
  load(REG_EBP, -8);
  call();
  espBy(OPC_ADD, 8);
  epilogue();
  onlySaved({REG_EBX});
  finishProcedureFrame();
  EXPECT_EQ(listing(), (Listing{"PROC", "SUB ESP,16", "MOV EAX,[ESP+12]", "PUSH EAX", "PUSH EAX",
                                "MOV EAX,[ESP+16]", "CALL 0", "BEGEPIL", "ADD ESP,24", "RET"}));
}

// An early return jumps to a label in front of the epilogue with no argument on the
// stack; the ADD of the path that falls into the label stays on that path.
TEST_F(FrameFinishTest, AnArgumentPopAboveALabelStaysOutOfTheEpilogue) {
  SymbolEntry exit{};
  exit.name = "L";
  prologue({REG_EBX}, 16);
  emit(OPC_JMP, KIND1_NONE, REG_NONE, OPK_LABEL)->symbol = &exit;
  onRegister(OPC_PUSH, REG_EAX);
  onRegister(OPC_PUSH, REG_EAX);
  call();
  espBy(OPC_ADD, 8);
  // The pop has brought ESP back to its depth after the SUB, so -4 is again 16 - 4 = 12.
  load(REG_EBP, -4);
  emit(OPC_LAB, KIND1_NONE, REG_NONE, OPK_LABEL)->symbol = &exit;
  epilogue();
  onlySaved({REG_EBX});
  finishProcedureFrame();
  // Folding the 8 into the epilogue would give ADD ESP,24 on both paths, and the jump, which
  // pushed nothing, would release 8 bytes too many.
  EXPECT_EQ(listing(), (Listing{"PROC", "SUB ESP,16", "JMP L", "PUSH EAX", "PUSH EAX", "CALL 0", "ADD ESP,8",
                                "MOV EAX,[ESP+12]", "LAB L", "BEGEPIL", "ADD ESP,16", "RET"}));
}

// The allocation moves behind the saves and grows to 16 + 12 = 28, which leaves the home area at
// ESP when the call is made. Two saves now lie between EBP and the locals, so -4 becomes -12,
// while the parameter at +8 stays. The epilogue must add the 28 back before its POPs, or they
// would read the wrong slots.
TEST_F(FrameFinishTest, TheHomeAreaTakesTheLocalsBelowTheSavesOfAKeptFrame) {
  optionValues[OPTION_SEGMENT_MODEL] = 'd';
  maxHomeArea = 12;
  prologue({REG_EBX, REG_ESI}, 16);
  load(REG_EBP, -4);
  load(REG_EBP, 8);
  call();
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBP", "MOV EBP,ESP", "PUSH EBX", "PUSH ESI", "SUB ESP,28",
                                "MOV EAX,[EBP-12]", "MOV EAX,[EBP+8]", "CALL 0", "BEGEPIL", "ADD ESP,28",
                                "POP ESI", "POP EBX", "MOV ESP,EBP", "POP EBP", "RET"}));
}

TEST_F(FrameFinishTest, ThunkPrologArgumentTakesTheFrameAndAHandlerFrameNeedsNoMoveOfESP) {
  // A procedure that calls 16-bit code passes its frame size to the thunk prolog; with
  // a handler and a home area ESP is EBP already after the home area's ADD.
  optionValues[OPTION_SEGMENT_MODEL] = 'e';
  procedure.argumentArea16 = 8;
  procedure.attribute1 = 1;
  maxHomeArea = 4;
  prologue({REG_EBX}, 16, 100);
  load(REG_EBP, -4);
  call();
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  // The thunk argument grows by the frame alone, 100 + 16 = 116, while the SUB also holds the home
  // area, 16 + 4 = 20. The local moves under one save, from -4 to -8. After ADD ESP,20 and POP
  // EBX, ESP equals EBP, so MOV ESP,EBP is gone.
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH 12", "PUSH 116", "CALL 0", "PUSH EBP", "MOV EBP,ESP", "PUSH EBX",
                                "SUB ESP,20", "MOV EAX,[EBP-8]", "CALL 0", "BEGEPIL", "ADD ESP,20", "POP EBX",
                                "POP EBP", "RET"}));
  // The procedure starts zeroed, so this bit was set during the run.
  EXPECT_EQ(procedure.attribute2 & 0x200, 0x200);
}

// Apart from attribute1 this is a leaf with a 20-byte frame like the one that loses its frame
// above, so the handler alone decides the outcome here.
TEST_F(FrameFinishTest, AProcedureThatRegistersAHandlerKeepsItsFrame) {
  leaf();
  procedure.attribute1 = 1;
  prologue({REG_EBX}, 20);
  load(REG_EBP, -4);
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  Listing list = listing();
  // Stops the test before the indexing below if the listing is too short.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[1], "PUSH EBP");
  EXPECT_EQ(list[2], "MOV EBP,ESP");
}

TEST_F(FrameFinishTest, OptionCdKeepsTheFrameAndItsAllocation) {
  optionValues[OPTION_SEGMENT_MODEL] = 'd';
  leaf();
  prologue({REG_EBX}, 20);
  load(REG_EBP, -4);
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  // Without a home area the SUB stays in front of the saves, so the local keeps its displacement
  // of -4.
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBP", "MOV EBP,ESP", "SUB ESP,20", "PUSH EBX", "MOV EAX,[EBP-4]",
                                "BEGEPIL", "POP EBX", "MOV ESP,EBP", "POP EBP", "RET"}));
}

TEST_F(FrameFinishTest, PushedSegmentRegistersMoveTheLocalsTooAndAZeroDisplacementIsJudgedBySymbol) {
  // DS and ES pushed after the saves: the home-area SUB follows PUSH ES and the locals
  // lie below both segment registers.
  optionValues[OPTION_SEGMENT_MODEL] = 'd';
  optionValues[OPTION_SAVE_SEGMENTS] = 1;
  maxHomeArea = 8;
  prologue({REG_EBX}, 16);
  load(REG_EBP, -4);
  SymbolEntry local{};
  local.storageClass = STORAGE_AUTOMATIC;
  // At displacement 0 the sign cannot tell a local from a parameter, so the storage class of the
  // symbol decides; this automatic one moves with the locals.
  load(REG_EBP, 0)->symbol = &local;
  load(REG_EBP, 0);  // no symbol: reported, taken as a local
  call();
  epilogue();
  onlySaved({});
  // The message goes to standard output, so the capture has to be open while the finisher runs.
  testing::internal::CaptureStdout();
  finishProcedureFrame();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("KJT4005"), std::string::npos) << out;
  EXPECT_EQ(highestSeverity, 12);
  // EBX, DS and ES take 4 bytes each, 12 in all: -4 becomes -16 and both zero displacements become
  // -12. The SUB is 16 + 8 = 24.
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBP", "MOV EBP,ESP", "PUSH EBX", "PUSH DS", "PUSH ES", "SUB ESP,24",
                                "MOV EAX,[EBP-16]", "MOV EAX,[EBP-12]", "MOV EAX,[EBP-12]", "CALL 0", "BEGEPIL",
                                "ADD ESP,24", "POP ES", "POP DS", "POP EBX", "MOV ESP,EBP", "POP EBP", "RET"}));
}

TEST_F(FrameFinishTest, LocalsBelowTheStackPointerOfAnOmittedFrameStayClearOfThePushedSegments) {
  leaf();
  optionValues[OPTION_SAVE_SEGMENTS] = 1;
  prologue({REG_EBX}, 20);
  load(REG_EBP, -4);
  load(REG_EBP, 8);
  epilogue();
  onlySaved({});
  finishProcedureFrame();
  // Three pushes put ESP 12 bytes below the return address, so the parameter at +8 becomes 8 - 4 +
  // 12 = 16. The local is counted from ESP after PUSH ES and so misses the saved registers.
  EXPECT_EQ(listing(), (Listing{"PROC", "PUSH EBX", "PUSH DS", "PUSH ES", "MOV EAX,[ESP-4]", "MOV EAX,[ESP+16]",
                                "BEGEPIL", "POP ES", "POP DS", "POP EBX", "RET"}));
}

// With a dynamic allocation the distance from ESP to the saves is not known in advance, so ESP is
// computed from EBP: 16 bytes of frame plus two saves give -24, and DS and ES add 8 more for -32.
// Flag 0x80 in registerUseFlags selects this.
TEST_F(FrameFinishTest, AfterADynamicAllocationTheStackPointerIsSetAtTheFirstRestore) {
  struct Case {
    const char* what;
    bool segments;
    Listing expected;
  };
  const Case cases[] = {
      {"saves only", false,
       {"PROC", "PUSH EBP", "MOV EBP,ESP", "SUB ESP,16", "PUSH EBX", "PUSH ESI", "MOV EAX,[EBP-4]", "BEGEPIL",
        "LEA ESP,[EBP-24]", "POP ESI", "POP EBX", "MOV ESP,EBP", "POP EBP", "RET"}},
      {"with DS and ES", true,
       {"PROC", "PUSH EBP", "MOV EBP,ESP", "SUB ESP,16", "PUSH EBX", "PUSH ESI", "PUSH DS", "PUSH ES",
        "MOV EAX,[EBP-4]", "BEGEPIL", "LEA ESP,[EBP-32]", "POP ES", "POP DS", "POP ESI", "POP EBX",
        "MOV ESP,EBP", "POP EBP", "RET"}},
  };
  for (const Case& c : cases) {
    // googletest calls SetUp and TearDown once around the whole test body, so each case repeats
    // them to start with an empty list and empty tables.
    SetUp();
    optionValues[OPTION_SAVE_SEGMENTS] = c.segments;
    procedure.registerUseFlags = 0x80;
    prologue({REG_EBX, REG_ESI}, 16);
    load(REG_EBP, -4);
    epilogue(c.segments ? 0 : 4);  // a pop left before the restores goes: ESP is set anyway
    onlySaved({});
    finishProcedureFrame();
    EXPECT_EQ(listing(), c.expected) << c.what;
    TearDown();
  }
}

// The result keeps the opcode of the node passed in: SUB 8 with ADD 8 leaves SUB ESP,0, which
// stays in the list and is not deleted. The PUSH also moves ESP but is no adjustment with an
// immediate, so it is left alone.
TEST_F(FrameFinishTest, AdjacentStackAdjustmentsMergeAcrossAnEpilogueMarker) {
  InstructionNode* sub = espBy(OPC_SUB, 8);
  espBy(OPC_ADD, 8);
  emit(OPC_PUSH, KIND1_REGISTER, REG_EAX);
  EXPECT_EQ(mergeStackAdjustments(sub), sub);
  EXPECT_EQ(listing(), (Listing{"SUB ESP,0", "PUSH EAX"}));

  resetInstructionList();
  espBy(OPC_SUB, 4);
  emit(OPC_ADD, KIND1_REGISTER, REG_EBX, OPK_IMMEDIATE, REG_NONE, 2);  // another register stays
  espBy(OPC_ADD, 12);
  emit(OPC_BEGEPIL, KIND1_NONE, REG_NONE);
  InstructionNode* add = espBy(OPC_ADD, 20);
  espBy(OPC_SUB, 4);
  // Merging works in both directions from the node: 20 + 12 - 4 = 28, with the marker crossed on
  // the way back. The ADD of EBX ends the search, so the SUB ESP,4 before it remains.
  mergeStackAdjustments(add);
  EXPECT_EQ(listing(), (Listing{"SUB ESP,4", "ADD EBX,2", "BEGEPIL", "ADD ESP,28"}));
}

// The nodes stand in one list without prologue or epilogue, and the label comes last so that its
// offset covers every size before it.
TEST_F(FrameFinishTest, SizeEstimatesCoverTheEncodingAndLabelsGetTheirOffsets) {
  optionValues[OPTION_PROCESSOR] = 4;
  codeSegmentOffset = 0x100;
  SymbolEntry label{};
  label.storageClass = 92;
  struct Case {
    const char* what;
    InstructionNode* node;
    int size;
  };
  InstructionNode* align16 = emit(OPC_ALIGN, KIND1_IMMEDIATE, REG_NONE);
  align16->operand1.immediate = 16;
  InstructionNode* align4 = emit(OPC_ALIGN, KIND1_IMMEDIATE, REG_NONE);
  align4->operand1.immediate = 4;
  InstructionNode* ebpIndex = emit(OPC_MOV, KIND1_REGISTER, REG_EAX, OPK_BASE_INDEX, REG_EBP);
  InstructionNode* espShort = load(REG_ESP, 8);
  InstructionNode* espLong = load(REG_ESP, 4096);
  InstructionNode* word = emit(OPC_MOV, KIND1_REGISTER, REG_AX, OPK_REGISTER, REG_EBX);
  // Both the 16-bit register and the operand size of 2 ask for the operand-size prefix, which may
  // be counted once: 1 + 2 = 3 bytes.
  InstructionNode* wordAndSize = emit(OPC_MOV, KIND1_REGISTER, REG_AX, OPK_REGISTER, REG_EBX);
  wordAndSize->operandSize = 2;
  InstructionNode* shift = emit(OPC_SHLD, KIND1_REGISTER, REG_EAX, OPK_REGISTER, REG_EDX);
  shift->thirdOperand = 16;
  InstructionNode* lab = emit(OPC_LAB, KIND1_NONE, REG_NONE, OPK_LABEL);
  lab->symbol = &label;
  // ALIGN n counts the worst case of n - 1 padding bytes. On x86 a base of ESP needs an SIB byte,
  // and a base of EBP with an index needs a displacement byte even when it is zero, hence 4 bytes
  // each; 4096 does not fit in 8 bits and takes four bytes, for 7.
  const Case cases[] = {
      {"ALIGN 16", align16, 15},           {"ALIGN 4", align4, 3},
      {"[EBP+ECX]", ebpIndex, 4},          {"[ESP+8]", espShort, 4},
      {"[ESP+4096]", espLong, 7},          {"16-bit register", word, 3},
      {"prefix at most once", wordAndSize, 3}, {"third operand", shift, 1 + 2 + 4},
      {"label", lab, 0},
  };
  finishProcedureFrame();
  int total = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.node->sizeEstimate, c.size) << c.what;
    if (c.node != lab) total += c.size;
  }
  // The label's offset is read from parameterAreaSize. The sizes add up to 46, so it is 0x100 + 46
  // = 0x12E, while procedureCodeSize leaves out the segment offset and is 46.
  EXPECT_EQ(label.parameterAreaSize, 0x100u + uint32_t(total));
  EXPECT_EQ(procedureCodeSize, uint32_t(total));
}

}  // namespace
