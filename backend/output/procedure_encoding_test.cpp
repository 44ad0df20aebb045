// Procedure encoding: jumps short and near by the estimates, labels and procedures placed
// with their references settled, ALIGN filler under the code alignment, records split
// before 1024 bytes, calls returning on a 16-byte boundary, code segments switched, and
// the line lists; checked against nasm and omfdump where that is simple.
#include "output/procedure_encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codegen/frame_finish.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/operand_descriptors.h"
#include "codegen/virtual_registers.h"
#include "model/module_tables.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "omf_dump.h"
#include "output/code_sink.h"
#include "output/fixup_targets.h"
#include "output/nasm_oracle.h"
#include "output/object_module_fixture.h"
#include "output/object_test_records.h"
#include "output/object_writer.h"

namespace {

using Code = std::vector<InstructionNode>;

// Encodes to one byte, so a count of RETs puts whatever follows at a chosen offset.
InstructionNode ret(uint32_t line = 0) {
  InstructionNode n = instruction(OPC_RET);
  n.lineIndex = line;
  return n;
}
void addRets(Code& code, int count) { code.insert(code.end(), size_t(count), ret()); }
// jumpTarget finds the symbol through OPK_LABEL, while LAB, PROC and ENDP go by node->symbol
// alone.
InstructionNode onSymbol(uint8_t opcode, SymbolEntry* symbol) {
  InstructionNode n = instruction(opcode);
  n.kind2 = OPK_LABEL, n.symbol = symbol;
  return n;
}
// Uses the immediate operand, the first of the two places where alignmentOf looks for the
// boundary.
InstructionNode align(int32_t boundary) {
  InstructionNode n = instruction(OPC_ALIGN);
  n.kind1 = KIND1_IMMEDIATE, n.operand1.immediate = boundary;
  return n;
}

// A record of the code: its segment index, offset and data.
struct CodeRun {
  uint32_t segment, offset;
  Bytes data;
  bool operator==(const CodeRun&) const = default;
};

// Drives the encoder without the frame finisher: begin opens a module, encode links and estimates
// a list, and codeRuns or finishedRecords read the records back. The list points into the test's
// own Code vector, so TearDown clears instructionListHead together with the global encoding state.
class ProcedureEncodingTest : public ObjectModuleTest {
 protected:
  void SetUp() override {
    ObjectModuleTest::SetUp();
    fixupNumbering = FixupNumbering{};
    for (SymbolEntry* p : {&f, &g, &h}) p->storageClass = STORAGE_EXTERNAL_DEFINITION;
    label.storageClass = STORAGE_LABEL;
  }
  void TearDown() override {
    ObjectModuleTest::TearDown();
    resetProcedureEncoding();
    codeSink = CodeSink{};
    instructionListHead = nullptr;
  }
  void begin(uint32_t codeAlignment = 16) {
    // The module comes first, since beginProcedureEncoding takes segment counts and indexes from
    // the object writer's state.
    beginModule();
    beginProcedureEncoding(codeAlignment);
  }
  // Estimates the list from the code offset as the frame finisher does, then encodes it.
  static void encode(Code& code) {
    // Nodes are linked by address, so the vector must hold at least one node and must not grow
    // between linking and encoding.
    uint32_t at = openCodeRecord.codeOffset;
    for (size_t i = 0; i < code.size(); ++i) {
      InstructionNode& n = code[i];
      n.next = i + 1 < code.size() ? &code[i + 1] : nullptr;
      n.prev = i ? &code[i - 1] : nullptr;
      // writeJump and placeSymbol read a code label's estimate from parameterAreaSize; other
      // symbols keep theirs untouched.
      if (n.opcode == OPC_LAB && n.symbol->storageClass == STORAGE_LABEL) n.symbol->parameterAreaSize = at;
      n.sizeEstimate = int8_t(estimateInstructionSize(&n));
      at += uint32_t(n.sizeEstimate);
    }
    instructionListHead = &code[0];
    encodeProcedure(ZolFrame{});
  }
  // The records once every pending reference is settled, as the flush writes them.
  std::vector<Record> finishedRecords() {
    closeCodeRecord(false);
    flushRecordBuffer();
    std::string temp = tempPath();
    // Records may lie partly in the temporary file and partly in the buffer. The buffer is copied
    // before the reset, then the file's bytes are put in front of it.
    Bytes all = join({bufferContents()});
    resetObjectWriter();
    all = join({readFileBytes(temp), all});
    std::remove(temp.c_str());
    return recordsOf(all);
  }
  std::vector<CodeRun> codeRuns() {
    std::vector<CodeRun> runs;
    for (const Record& r : finishedRecords()) {
      if (r.type != 0xA1) continue;
      // The contents are a one-byte segment index, the offset with its low byte first, then the
      // code. A two-byte index would shift these positions.
      uint32_t offset = r.contents[1] | r.contents[2] << 8 | r.contents[3] << 16 | uint32_t(r.contents[4]) << 24;
      runs.push_back({r.contents[0], offset, Bytes(r.contents.begin() + 5, r.contents.end())});
    }
    return runs;
  }
  Bytes codeBytes() {
    Bytes all;
    for (const CodeRun& run : codeRuns()) all.insert(all.end(), run.data.begin(), run.data.end());
    return all;
  }

  SymbolEntry f{}, g{}, h{}, label{};
};

Bytes repeated(size_t count, uint8_t byte) { return Bytes(count, byte); }

// The counts lie on both sides of each limit. Forward with 124 RETs the label would really be 124
// bytes away, but the estimate still counts the 4 bytes that a short JE saves, so the jump goes
// near.
TEST_F(ProcedureEncodingTest, JumpsToLabelsAreShortWithinReachOfTheEstimatesAndNearBeyond) {
  struct Case {
    bool backward;
    int rets;
    bool isShort;
  } cases[] = {
      // Backward: short while the jump's end lies less than 128 bytes behind the label.
      {true, 125, true}, {true, 126, false},
      // Forward: a JE estimated at 6 bytes reaches 4 bytes less far than it could.
      {false, 123, true}, {false, 124, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rets) + (c.backward ? " backward" : " forward"));
    resetObjectWriter();
    resetProcedureEncoding();
    // The case before has placed the label. Setting -1 marks it unplaced again; otherwise the
    // forward JE would be measured as a backward one.
    label.labelOffset = -1;
    begin();
    Code code;
    std::string text;
    const char* form = c.isShort ? "short" : "near";
    if (c.backward) {
      code.push_back(onSymbol(OPC_LAB, &label));
      addRets(code, c.rets);
      code.push_back(onSymbol(OPC_JMP, &label));
      text = "l: times " + std::to_string(c.rets) + " ret\njmp " + form + " l\n";
    } else {
      code.push_back(onSymbol(OPC_JE, &label));
      addRets(code, c.rets);
      code.push_back(onSymbol(OPC_LAB, &label));
      text = std::string("je ") + form + " l\ntimes " + std::to_string(c.rets) + " ret\nl:\n";
    }
    code.push_back(ret());
    text += "ret";
    encode(code);
    Bytes bytes = codeBytes();
    size_t jumpAt = c.backward ? size_t(c.rets) : 0;
    ASSERT_GT(bytes.size(), jumpAt);
    // EB and E9 are the short and near JMP, 74 is the short JE, and 0F opens the two-byte opcode
    // of the near JE.
    uint8_t expected = c.backward ? (c.isShort ? 0xEB : 0xE9) : (c.isShort ? 0x74 : 0x0F);
    EXPECT_EQ(bytes[jumpAt], expected);
    if (nasmIsInstalled()) {
      EXPECT_EQ(bytes, nasmBytes(text, 0));
    }
  }
}

// f takes 8 bytes: the JE at 0, the CALL at 2, the label at 7 with its RET. That puts g at 8, a
// multiple of 4, so neither ALIGN writes filler.
TEST_F(ProcedureEncodingTest, ProceduresAndLabelsArePlacedAndTheirFieldsFilledWithoutFixups) {
  begin(4);
  Code first = {align(4),  onSymbol(OPC_PROC, &f), onSymbol(OPC_JE, &label), callOf(&g),
                onSymbol(OPC_LAB, &label), ret(), onSymbol(OPC_ENDP, &f)};
  encode(first);
  // The open record's length is up to date between procedures.
  Bytes open = bufferContents();
  ASSERT_GE(open.size(), 3u);
  // Eight bytes of code, and 6 for the segment index, the 4-byte offset and the checksum.
  EXPECT_EQ(open[1] | open[2] << 8, 8 + 6);
  Code second = {align(4), onSymbol(OPC_PROC, &g), ret(), onSymbol(OPC_ENDP, &g)};
  encode(second);
  EXPECT_EQ(f.procedureOffset, 0);
  EXPECT_EQ(label.labelOffset, 7);
  EXPECT_EQ(g.procedureOffset, 8);
  closeCodeRecord(false);
  flushRecordBuffer();
  // No reference is left waiting: g's offset, unknown while f was encoded, has been filled into
  // the CALL.
  EXPECT_EQ(objectWriter.pendingReferences.last, -1);
  std::string temp = tempPath();
  resetObjectWriter();
  Bytes written = readFileBytes(temp);
  std::remove(temp.c_str());
  std::vector<Record> records = recordsOf(written);
  ASSERT_EQ(records.size(), 1u) << "no FIXUPP32 record";
  Bytes data(records[0].contents.begin() + 5, records[0].contents.end());
  // The JE counts from its end at 2 to the label at 7, giving 5; the CALL counts from 7 to g at 8,
  // giving 1.
  EXPECT_EQ(data, (Bytes{0x74, 0x05, 0xE8, 0x01, 0, 0, 0, 0xC3, 0xC3}));
  if (nasmIsInstalled()) {
    EXPECT_EQ(data, nasmBytes("f: je short l\ncall g\nl: ret\ng: ret", 0));
  }
  std::string out, err;
  // The record is wrapped in a whole module so that the dumper can read it; a result of 0 and
  // empty error text mean it found nothing to object to.
  EXPECT_EQ(dumpObjectModule(moduleAroundCode(written, uint32_t(data.size())), OmfDumpOptions{true}, &out, &err), 0)
      << err << out;
  EXPECT_EQ(err, "");
}

// The RETs fix the offset at which ALIGN starts, and so the filler's length: from 12 to 16 takes 4
// bytes, from 3 takes 13, and from 1 takes the longest row of 15. Lengths 1 and 4 are tried with
// both processor settings, whose tables differ there.
TEST_F(ProcedureEncodingTest, AlignWritesTheProcessorsFillerUpToTheCappedBoundary) {
  struct Case {
    int32_t processor, codeAlignment;
    int rets, boundary;
    Bytes filler;
  } cases[] = {
      {0, 16, 16, 16, {}},  // already on the boundary
      {0, 4, 5, 16, {0x8D, 0x40, 0x00}},  // to a multiple of 4 only
      {0, 16, 15, 16, {0xFC}},
      {4, 16, 15, 16, {0x90}},
      {0, 16, 12, 16, {0x66, 0x05, 0x00, 0x00}},
      {4, 16, 12, 16, {0x8B, 0xC0, 0x8B, 0xC0}},
      {0, 16, 9, 16, {0xFC, 0x8D, 0x80, 0, 0, 0, 0}},
      {4, 16, 3, 16, {0x8D, 0x80, 0, 0, 0, 0, 0x90, 0x8D, 0x80, 0, 0, 0, 0}},
      {4, 16, 1, 16, join({{0x05}, le32(0), {0x05}, le32(0), {0x05}, le32(0)})},
      {0, 16, 3, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.processor) + " " + std::to_string(c.codeAlignment) + " at " + std::to_string(c.rets));
    resetObjectWriter();
    optionValues[OPTION_PROCESSOR] = c.processor;
    begin(uint32_t(c.codeAlignment));
    Code code;
    addRets(code, c.rets);
    code.push_back(align(c.boundary));
    code.push_back(ret());
    encode(code);
    // The closing RET marks the filler's end, so a missing or surplus byte shows up as a
    // difference.
    EXPECT_EQ(codeBytes(), join({repeated(size_t(c.rets), 0xC3), c.filler, {0xC3}}));
  }
}

// The room test adds the estimate, not the real size: 1018 + 6 = 1024 still fits, while 1019 + 6 =
// 1025 closes the record even though the 5 bytes written would have fitted.
TEST_F(ProcedureEncodingTest, ARecordIsClosedBeforeAnInstructionThatWouldPass1024Bytes) {
  // The MOV is estimated at 6 bytes and takes 5.
  for (int rets : {1018, 1019}) {
    SCOPED_TRACE(rets);
    resetObjectWriter();
    begin();
    Code code;
    addRets(code, rets);
    code.push_back(immediate(OPC_MOV, REG_EAX, 7));
    encode(code);
    std::vector<CodeRun> runs = codeRuns();
    Bytes mov = join({{0xB8}, le32(7)});
    if (rets == 1018) {
      EXPECT_EQ(runs, (std::vector<CodeRun>{{1, 0, join({repeated(1018, 0xC3), mov})}}));
    } else {
      // The second record goes on at 1019 in the same segment, so the split leaves no gap.
      EXPECT_EQ(runs, (std::vector<CodeRun>{{1, 0, repeated(1019, 0xC3)}, {1, 1019, mov}}));
    }
  }
}

// Makes an indirect call through a register or a memory operand, without a symbol.
InstructionNode callThrough(uint8_t kind, uint8_t base, int32_t displacement = 0) {
  InstructionNode n = instruction(OPC_CALL);
  n.kind2 = kind, n.physicalBase = base, n.displacement = displacement;
  return n;
}

// The rows follow the paths of writeAlignedCall. At 9 there are 7 bytes to the boundary and a
// 5-byte CALL leaves 2, too few for a PUSH, so filler goes in front. A register call at 8 uses 2
// of 8 bytes and leaves 6: 5 for the PUSH and 1 for filler. At 11 the CALL ends on 16 by itself.
TEST_F(ProcedureEncodingTest, CallsReturnOnASixteenByteBoundaryWithProcessorOption4) {
  Bytes push16 = {0x68, 0x10, 0, 0, 0};
  struct Case {
    const char* what;
    int rets;
    InstructionNode call;
    Bytes expected;  // from the call to the end
    bool pushed;
  } cases[] = {
      {"direct at 9: 2 filler bytes", 9, callOf(&g), join({{0x8B, 0xC0, 0xE8}, le32(0x40 - 16)}), false},
      {"direct at 0: PUSH, JMP and 6 filler bytes", 0, callOf(&g),
       join({push16, {0xE9}, le32(0x40 - 10), {0x8D, 0x80, 0, 0, 0, 0}}), true},
      {"direct at 11: unchanged", 11, callOf(&g), join({{0xE8}, le32(0x40 - 16)}), false},
      {"register at 10: 4 filler bytes", 10, callThrough(OPK_REGISTER, REG_EAX), {0x8B, 0xC0, 0x8B, 0xC0, 0xFF, 0xD0}, false},
      {"register at 8: PUSH, JMP and 1 filler byte", 8, callThrough(OPK_REGISTER, REG_EAX),
       join({push16, {0xFF, 0xE0, 0x90}}), true},
      {"[esp+8] at 0: the JMP addresses [esp+12]", 0, callThrough(OPK_BASE_DISP, REG_ESP, 8),
       join({push16, {0xFF, 0x64, 0x24, 0x0C}, {0x8B, 0xC0, 0x05, 0, 0, 0, 0}}), true},
      // [esp+124] takes a byte displacement, [esp+128] a dword: 3 bytes more for the JMP.
      {"[esp+124] at 0: the longer JMP", 0, callThrough(OPK_BASE_DISP, REG_ESP, 124),
       join({push16, {0xFF, 0xA4, 0x24}, le32(128), {0x8B, 0xC0, 0x8B, 0xC0}}), true},
      {"[esp+124] at 5: no room for the longer JMP, unchanged", 5, callThrough(OPK_BASE_DISP, REG_ESP, 124),
       {0xFF, 0x54, 0x24, 0x7C}, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetObjectWriter();
    optionValues[OPTION_PROCESSOR] = 4;
    // With the target's offset known, the relative field can be filled at once: 0x40 less the end
    // of the CALL at 16, or of the JMP at 10.
    g.procedureOffset = 0x40;  // placed earlier at 0x40
    begin();
    Code code;
    addRets(code, c.rets);
    code.push_back(c.call);
    code.push_back(ret());
    encode(code);
    closeCodeRecord(false);
    std::vector<Record> records = recordsOf(bufferContents());
    ASSERT_GE(records.size(), 1u);
    // Skips the 5 bytes of segment index and offset, then the leading RETs.
    Bytes data(records[0].contents.begin() + 5 + c.rets, records[0].contents.end());
    EXPECT_EQ(data, join({c.expected, {0xC3}}));
    // The pushed boundary is an offset in the code segment.
    if (c.pushed) {
      ASSERT_EQ(records.size(), 2u);
      // The middle byte locates the PUSH operand, which lies behind the RETs and one opcode byte.
      // The relative fields of CALL and JMP add no fixup, so the cases without a PUSH have one
      // record.
      EXPECT_EQ(records[1].contents, (Bytes{0xE4, uint8_t(c.rets + 1), 0x9C}));
    } else {
      EXPECT_EQ(records.size(), 1u);
    }
  }
}

// With the JE estimated at 6 bytes the label's estimate is 128 and its distance 126. At the first
// call the saving is 4, and 126 + 2 - 4 = 124 allows the filler. That lowers the saving to 2, so
// at the second call 126 + 4 - 2 = 128 refuses it.
TEST_F(ProcedureEncodingTest, ACallIsNotPaddedWhenAPendingShortJumpWouldLoseItsLabel) {
  optionValues[OPTION_PROCESSOR] = 4;
  g.procedureOffset = 0x200;
  begin();
  // The JE is short by 2 bytes; the first call gets 2 filler bytes at 9, the second would
  // get 4 at 23 and so move the label to 128 bytes from the JE's end.
  Code code = {onSymbol(OPC_JE, &label)};
  addRets(code, 7);
  code.push_back(callOf(&g));
  addRets(code, 7);
  code.push_back(callOf(&g));
  addRets(code, 98);
  code.push_back(onSymbol(OPC_LAB, &label));
  code.push_back(ret());
  encode(code);
  // 2 for the JE, 7 RETs, 2 filler bytes, 5 for the CALL, 7 RETs, 5 for the second CALL and 98
  // RETs.
  EXPECT_EQ(label.labelOffset, 126);
  Bytes bytes = codeBytes();
  ASSERT_EQ(bytes.size(), 127u);
  EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 2)), (Bytes{0x74, 124}));
  EXPECT_EQ((Bytes(bytes.begin() + 9, bytes.begin() + 16)), join({{0x8B, 0xC0, 0xE8}, le32(0x200 - 16)}));
  // The opcode stands directly at 23, without filler before it, and its field counts from the
  // CALL's end at 28.
  EXPECT_EQ((Bytes(bytes.begin() + 23, bytes.begin() + 28)), join({{0xE8}, le32(0x200 - 28)}));
}

TEST_F(ProcedureEncodingTest, ACallOperandOfAnUnknownKindIsInternalError6) {
  optionValues[OPTION_PROCESSOR] = 4;
  begin();
  Code code = {callThrough(17, REG_EAX)};
  // The death test runs in a child process and matches standard error, so standard output is
  // redirected there first. 16 is the exit code that internalError passes on.
  EXPECT_EXIT((dup2(2, 1), encode(code)), testing::ExitedWithCode(16), "KJT4005  QWEMITB");
}

// The cases separate the two conditions in endProcedure: among external definitions the linkage
// decides, and the last case has a linkage that qualifies but the wrong storage class.
TEST_F(ProcedureEncodingTest, EndpWritesTheEntryThunkOfADefinedFar16ProcedureAndTheZolBlock) {
  struct Case {
    uint8_t storageClass, linkage;
    bool thunk;
  } cases[] = {
      {STORAGE_EXTERNAL_DEFINITION, LINKAGE_CODE_FAR16_CDECL, true},
      {STORAGE_EXTERNAL_DEFINITION, LINKAGE_CODE_FAR16_PASCAL, true},
      {STORAGE_EXTERNAL_DEFINITION, LINKAGE_CODE_FAR16_FASTCALL, false},
      {STORAGE_EXTERNAL_DEFINITION, LINKAGE_CODE_OPTLINK, false},
      {STORAGE_THUNK, LINKAGE_CODE_FAR16_CDECL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.storageClass) + " linkage " + std::to_string(c.linkage));
    resetObjectWriter();
    begin();
    const uint32_t counts[extraSegmentGroupCount] = {0, 0, 0, 0, 0, 1};
    // Assigned after begin, so the segment table that begin has sized is not affected.
    objectWriter.extraSegments = numberExtraSegments(4, counts);  // CODE16 is index 5
    SymbolEntry thunk{};
    thunk.storageClass = STORAGE_THUNK;
    f.storageClass = c.storageClass, f.linkage = c.linkage, f.thunk = &thunk;
    Code code = {onSymbol(OPC_PROC, &f), ret(), onSymbol(OPC_ENDP, &f)};
    encode(code);
    closeCodeRecord(false);
    std::vector<Record> records = recordsOf(bufferContents());
    // A thunk adds two records to the one with the RET, and the first of them opens with segment
    // index 5.
    ASSERT_EQ(records.size(), c.thunk ? 3u : 1u);
    if (c.thunk) {
      EXPECT_EQ(records[1].contents[0], 5);
    }
  }
  // In the ZOL model the procedure's block follows its code, and its ZOL3 entry.
  resetObjectWriter();
  optionValues[OPTION_SEGMENT_MODEL] = SEGMENT_MODEL_ZOL;
  begin();
  ZolAttributes attributes{};
  // Clears the linkage and the thunk that the cases above left in f.
  f = SymbolEntry{};
  f.storageClass = STORAGE_EXTERNAL_DEFINITION, f.name = "_f", f.zolAttributes = &attributes;
  Code code = {onSymbol(OPC_PROC, &f), ret(), onSymbol(OPC_ENDP, &f)};
  encode(code);
  closeCodeRecord(false);
  std::vector<Record> records = recordsOf(bufferContents());
  ASSERT_GE(records.size(), 3u);
  // The block shares the record with the code: 5 bytes of segment index and offset, 1 for the RET,
  // then the block and 3 more bytes.
  EXPECT_EQ(records[0].contents.size(), 5u + 1 + zolBlockSize + 3);
  EXPECT_EQ(records[0].contents[5], 0xC3);
}

TEST_F(ProcedureEncodingTest, EachPlaceWhereALineBeginsGetsItsOwnLineNumberEntry) {
  // recordLine skips lines beyond the capacity. Index 3 lies within it, so PROC and ENDP go
  // unrecorded for being pseudo-instructions and not for their line.
  lineTable.sourceLineCapacity = 4;
  lineTable.sourceLineTable =
      static_cast<SourceLineEntry*>(std::calloc(4, sizeof(SourceLineEntry)));
  begin();
  // Line 0 recurs after line 1; the labels and pseudo-instructions start no line.
  InstructionNode procedure = onSymbol(OPC_PROC, &f), lab = onSymbol(OPC_LAB, &label), endp = onSymbol(OPC_ENDP, &f);
  procedure.lineIndex = 3, lab.lineIndex = 2, endp.lineIndex = 3;
  Code first = {procedure, ret(0), ret(0), ret(1), lab, ret(0), endp};
  encode(first);
  // A procedure's first line starts an entry even when the last one recorded was the same.
  Code second = {ret(0)};
  encode(second);
  const std::vector<LineNumberEntry>& lines = procedureEncoding.codeSegments[0].lines;
  ASSERT_EQ(lines.size(), 4u);
  uint32_t expected[][2] = {{0, 0}, {1, 2}, {0, 3}, {0, 4}};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].lineIndex, expected[i][0]) << i;
    EXPECT_EQ(lines[i].codeOffset, expected[i][1]) << i;
  }
  EXPECT_EQ(lineTable.sourceLineTable[1].codePosition, 2u);
}

// f leaves the main segment at 3, and g starts the extra one at 0. For h the main offset comes
// back, so its ALIGN pads from 3 to 4 regardless of where g ended, and its RET brings the segment
// to 5.
TEST_F(ProcedureEncodingTest, AProcedureInAnExtraCodeSegmentLeavesTheMainSegmentsCodeWhereItStopped) {
  // Defined before begin, which sizes the segment table by the number of extra code segments.
  defineSegmentName(1, SegmentKind::Code, "XCODE", 5);
  begin(4);
  g.segmentNumber = 1;  // segment index 5
  lineTable.sourceLineCapacity = 3;
  lineTable.sourceLineTable =
      static_cast<SourceLineEntry*>(std::calloc(3, sizeof(SourceLineEntry)));
  Code inMain = {align(4), onSymbol(OPC_PROC, &f), ret(0), ret(0), ret(0), onSymbol(OPC_ENDP, &f)};
  Code inExtra = {align(4), onSymbol(OPC_PROC, &g), ret(1), ret(1), onSymbol(OPC_ENDP, &g)};
  Code inMainAgain = {align(4), onSymbol(OPC_PROC, &h), ret(2), onSymbol(OPC_ENDP, &h)};
  encode(inMain);
  encode(inExtra);
  encode(inMainAgain);
  EXPECT_EQ(g.procedureOffset, 0);
  EXPECT_EQ(h.procedureOffset, 4);
  EXPECT_EQ(procedureEncoding.codeSegments[1].savedCodeOffset, 2u);
  EXPECT_EQ(procedureEncoding.codeSegments[0].savedCodeOffset, 5u);
  const auto& mainLines = procedureEncoding.codeSegments[0].lines;
  ASSERT_EQ(mainLines.size(), 2u);
  EXPECT_EQ(mainLines[1].codeOffset, 4u);
  ASSERT_EQ(procedureEncoding.codeSegments[1].lines.size(), 1u);
  EXPECT_EQ(procedureEncoding.codeSegments[1].lines[0].codeOffset, 0u);
  // Each switch starts a record with the new segment's index and offset. The last one begins at 3
  // with the filler byte before h.
  EXPECT_EQ(codeRuns(), (std::vector<CodeRun>{{1, 0, {0xC3, 0xC3, 0xC3}}, {5, 0, {0xC3, 0xC3}}, {1, 3, {0xFC, 0xC3}}}));
}

}  // namespace
