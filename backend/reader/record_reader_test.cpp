// The reader on streams built from record text: chunks and record checks, the stream
// order, the records it consumes and the nodes it makes of the others.
#include "reader/record_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "byte_access.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/static_data.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "reader/reader_test_support.h"
#include "wcode_format.h"

namespace {

// The death of a run on W-code that is not valid: message 6, exit code 16. The
// message goes to standard output, which the death test does not see, so it is put on
// standard error first.
#define EXPECT_INVALID_WCODE(statement) \
  EXPECT_EXIT((dup2(2, 1), statement), testing::ExitedWithCode(16), "KJT4005")

// The record text is put together from its fields, with length taken from name so the two cannot
// disagree. The procedure field is passed as text because callers give it either a number or the
// word nocalls, as unitSymbols does for f.
std::string symbolLine(int number, int type, int storage, const std::string& name,
                       const std::string& procedure = "0", int size = 4, int segment = 0) {
  return "SYM FmtSymbolDef symbol=" + std::to_string(number) + " size=" + std::to_string(size) +
         " related=0 procedure=" + procedure + " procedure2=0 attributes=symbol usage=0 type=" +
         std::to_string(type) + " storage=" + std::to_string(storage) + " align=4 segment=" +
         std::to_string(segment) + " length=" + std::to_string(name.size()) + " text=\"" + name + "\"";
}

// A member carries its structure's number as parent but no ordinal of its own. LDA FmtSymMember
// counts members by their order in the stream, so moving partLine entries in unitSymbols changes
// what member=1 and member=2 mean.
std::string partLine(int number, int parent, int offset, int type, int size, const std::string& name) {
  return "SYM FmtSymbolName symbol=" + std::to_string(number) + " size=" + std::to_string(size) +
         " parent=" + std::to_string(parent) + " offset=" + std::to_string(offset) +
         " alias=0 flags=0 type=" + std::to_string(type) + " length=" + std::to_string(name.size()) +
         " text=\"" + name + "\"";
}

// Tests that expect a normal finish put this last in the code stream. It also comes back as a
// node, so node counts in the tests are one higher than the other code records handed on.
const std::string endOfCode = "EOF FmtInt2 a=0 b=0";

// Reads the streams; the nodes that the code stream gives.
std::vector<WcodeNode*> readCode(std::initializer_list<std::string> symbols,
                                 std::initializer_list<std::string> code,
                                 std::initializer_list<std::string> data = {}) {
  // ReaderStreams takes symbols, data, code, while readCode takes data last so that it can be left
  // out. The streams object ends with this function, yet tests go on to use the nodes, the symbol
  // table and moduleInfo after it has returned.
  ReaderStreams streams(wcodeRecords(symbols), wcodeRecords(data), wcodeRecords(code));
  std::vector<WcodeNode*> nodes;
  // The phase is looked at after the call, so it is the one the reader stands in when it hands the
  // node over. OPTN or BGN nodes from the first two streams are left out, and >= 2 keeps the
  // closing EOF node whether the phase is still 2 or already 3.
  while (WcodeNode* node = readWcodeRecord())
    if (treeReader.phase >= 2) nodes.push_back(node);
  return nodes;
}

// A procedure f (number 43) with an int x (44) and a structure s (45) with two members.
const std::initializer_list<std::string> unitSymbols = {
    "DEF FmtInt3 a=1 b=0 c=50",
    symbolLine(43, WDT_FUNCTION, 9, "f", "nocalls", 0),
    symbolLine(44, WDT_SIGNED, 4, "x"),
    symbolLine(45, WDT_STRUCTURE, 4, "s", "0", 8),
    partLine(46, 45, 0, WDT_SIGNED, 2, "a"),
    partLine(47, 45, 4, WDT_POINTER, 4, "b"),
    "EOF FmtInt2 a=0 b=0",
};

TEST(RecordReader, ARecordAcrossTheChunkBoundaryIsCompletedFromTheNextRead) {
  // A comment fills the chunk up to 3 bytes before its end; the LOC starts there.
  std::string filler(16381 - 12, 'c');
  // The 12 is what the INFO record holds before its text, so the record takes 12 + 16369 = 16381
  // bytes of a 16384 byte chunk. The 3 bytes left hold the LOC's length and operator, and its
  // format class at offset 3 comes with the next read, so even the header is split.
  std::vector<WcodeNode*> nodes = readCode(
      {}, {"INFO FmtInfo subkind=1 kind=0 length=" + std::to_string(filler.size()) + " text=\"" + filler + "\"",
           "LOC FmtInt4 a=7 b=12 c=13 d=2", endOfCode});
  // The INFO record is consumed by the reader, which leaves the LOC and the EOF.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0]->op, OP_LOC);
  EXPECT_EQ(nodes[0]->value1, 7);
  EXPECT_EQ(nodes[0]->value2, 12);
  EXPECT_EQ(nodes[0]->value3, 13);
  // The fourth field of a LOC travels as a plain number inside the aux pointer. It must be cast
  // back and not followed as an address.
  EXPECT_EQ(reinterpret_cast<intptr_t>(nodes[0]->aux), 2);
  EXPECT_EQ(nodes[1]->op, OP_EOF);
  ASSERT_NE(moduleInfo.commentTexts, nullptr);
  EXPECT_EQ(moduleInfo.commentTexts->text.length, filler.size());
}

// The text of kind 2 must not reach the hook. It is kept in moduleInfo.infoText2, as
// InfoNamesAndSourcesAreKeptForTheWriters checks.
TEST(RecordReader, CommentTextsOfKinds0And1ReachTheCommentRecordsWithTheirKind) {
  // A lambda without captures can use this list only because it is static. Being static it also
  // outlives the test body, hence the clear before use when tests are repeated in one process.
  static std::vector<std::pair<std::string, int>> comments;
  comments.clear();
  ReaderStreams streams({}, {},
                        wcodeRecords({"INFO FmtInfo subkind=1 kind=0 length=3 text=\"one\"",
                                      "INFO FmtInfo subkind=1 kind=2 length=3 text=\"two\"",
                                      "INFO FmtInfo subkind=1 kind=1 length=5 text=\"three\"", endOfCode}));
  // The hook runs inside readWcodeRecord, so it has to be in place before the loop starts. It
  // copies the text by its length and does not count on a terminator.
  readerHooks.appendCommentRecord = [](const char* text, int16_t length, int kind) {
    comments.emplace_back(std::string(text, size_t(length)), kind);
  };
  while (WcodeNode* node = readWcodeRecord()) releaseNode(node);
  EXPECT_EQ(comments, (std::vector<std::pair<std::string, int>>{{"one", 0}, {"three", 1}}));
}

TEST(RecordReader, StreamsAreReadInOrderAndTheWritersBeginBetweenDataAndCode) {
  static std::vector<std::string> events;
  events.clear();
  // The symbol stream gives the OPTN node and the data stream the BGN node, while SYM, LIT and the
  // EOF records of both streams are consumed on the way.
  ReaderStreams streams(wcodeRecords({"OPTN FmtTypedValue value=3 type=77", symbolLine(43, 5, 4, "x"), endOfCode}),
                        wcodeRecords({"LIT FmtShortLiteral literal=1 type=5 value=9", "BGN FmtType type=2", endOfCode}),
                        wcodeRecords({"LOC FmtInt4 a=1 b=3 c=3 d=0", endOfCode, endOfCode}));
  commandLineState.optionArgumentIndex[CL_O] = 1;
  commandLineState.optionArgumentIndex[CL_A] = 2;
  readerHooks.beginObjectModule = [] { events.push_back("object"); };
  readerHooks.writeAsmListingHeader = [] { events.push_back("listing"); };
  std::vector<uint8_t> ops;
  while (WcodeNode* node = readWcodeRecord()) {
    ops.push_back(node->op);
    // The event is noted after the call returns, so anything a hook notes during that call stands
    // before it. Both writer hooks run in the call that returns the LOC, which puts object and
    // listing between BGN and LOC.
    events.push_back(node->op == OP_LOC ? "LOC" : "node");
    releaseNode(node);
  }
  // OPTN and BGN are the first statements; the code stream's second EOF is skipped.
  EXPECT_EQ(ops, (std::vector<uint8_t>{OP_OPTN, OP_BGN, OP_LOC, OP_EOF}));
  EXPECT_EQ(events, (std::vector<std::string>{"node", "node", "object", "listing", "LOC", "node"}));
  // The SYM and LIT records gave no nodes; what shows that they were read is their entries in the
  // tables.
  EXPECT_NE(symbolByNumber(43), nullptr);
  ASSERT_NE(literalByNumber(1), nullptr);
  // The loop has already received one null, so this checks that asking again after the end is
  // allowed and gives null once more.
  EXPECT_EQ(readWcodeRecord(), nullptr);
}

TEST(RecordReader, OperatorsAboveTheStreamsAndUnknownClassesAreRefused) {
  // A valid record is the base, with the operator at offset 2 and the format class at offset 3.
  // One byte is spoilt at a time, so each refusal has a single cause.
  WcodeBytes bad = wcodeRecord("LOC FmtInt4 a=1 b=3 c=3 d=0");
  for (uint8_t op : {107, 255}) {
    bad[2] = op;
    ReaderStreams streams(bad, {}, {});
    // The statement runs in a child process, so the exit does not end the test program and the
    // loop can go on to the next value.
    EXPECT_INVALID_WCODE(readAllNodes()) << int(op);
  }
  // Number lists are SYMA and SYMB only.
  ReaderStreams lists(wcodeRecords({"SYMT FmtNumberList number=1 count=1 bytes=01000000"}), {}, {});
  // The operator and the format are both known: SYMT goes with FmtTypeEntry and SYMA with
  // FmtNumberList in the tests below. It is the pairing that must be refused.
  EXPECT_INVALID_WCODE(readAllNodes()) << "SYMT";
  // The operator is made valid again, otherwise the class checks below would pass because of the
  // 255 left by the loop above.
  bad[2] = OP_LOC;
  for (uint8_t formatClass : {0, 39, 200}) {
    bad[3] = formatClass;
    ReaderStreams streams(bad, {}, {});
    EXPECT_INVALID_WCODE(readAllNodes()) << int(formatClass);
  }
}

TEST(RecordReader, RecordLengthsThatCannotBeAreRefusedWithoutReadingPastThem) {
  WcodeBytes loc = wcodeRecord("LOC FmtInt4 a=1 b=3 c=3 d=0");
  // Each length replaces the true one in a valid LOC. Read as signed 16 bit numbers, 0x8000 is
  // -32768 and 0xFFFF is -1, and 16385 is one more than the 16384 byte chunk.
  struct Case {
    const char* what;
    uint16_t length;
  } cases[] = {{"zero", 0}, {"negative", 0x8000}, {"negative", 0xFFFF}, {"past the chunk", 16385},
               {"below the header", 2}, {"below the fixed part", 12}, {"past its fields", 24}};
  for (const Case& c : cases) {
    WcodeBytes bytes = loc;
    bytes.resize(c.length > bytes.size() && c.length < 100 ? c.length : bytes.size());
    // For length 24 the record was first filled up with zeros to 24 bytes, so that the stream
    // really holds what the length claims. The refusal then comes from the length not fitting the
    // fields and not from a stream cut short.
    storeU16(bytes.data(), c.length);
    bytes.resize(std::max<size_t>(bytes.size(), 4));
    ReaderStreams streams({}, {}, bytes);
    EXPECT_INVALID_WCODE(readAllNodes()) << c.what;
  }
  // The last record of a stream cut off by its end.
  WcodeBytes cut(loc.begin(), loc.end() - 1);
  ReaderStreams streams(cut, {}, {});
  EXPECT_INVALID_WCODE(readAllNodes()) << "cut off";
}

// The code stream ends with its EOF record as the other two do: one that ends between two
// records without it was cut there.
TEST(RecordReader, ACodeStreamEndingBeforeItsEofIsRefused) {
  // Both records are complete and valid, so nothing but the end of the stream can cause the
  // refusal.
  ReaderStreams streams({}, {}, wcodeRecords({"LOC FmtInt4 a=1 b=3 c=3 d=0", "BGN FmtType type=2"}));
  EXPECT_INVALID_WCODE(readAllNodes());
}

TEST(RecordReader, NumbersThatNameNothingAreRefused) {
  const char* cases[] = {
      "LOD FmtSymRef symbol=99",       // past the table
      "LOD FmtSymRef symbol=48",       // within it, not defined
      "LDC FmtSymRef symbol=5",        // no such literal
      "LDA FmtSymMember symbol=45 member=3 offset=0",  // s has two members
      "UJP FmtLabelRef label=100000 kind=1",           // past the label table
      "CUP FmtCall symbol=0 args=0 flag=0",
      "SYMA FmtNumberList number=-1 count=1 bytes=01000000",
  };
  // Every line is read after the same unitSymbols, which define 43 to 47 and give s two members.
  // That makes 48 the first number not defined and member 3 the first one past the end.
  for (const char* line : cases) {
    ReaderStreams streams(wcodeRecords(unitSymbols), {}, wcodeRecords({line, endOfCode}));
    EXPECT_INVALID_WCODE(readAllNodes()) << line;
  }
  // Past what the tables hold: the code generator's limit.
  const char* pastTheTables[] = {
      "SYMT FmtTypeEntry entry=2000000000 next=0 related=0 offset=0 size=4 type=5 align=4",
      "INFO FmtInfo subkind=3 kind=4 symbol=2000000000 value=0 length=1 text=\"D\"",
  };
  for (const char* line : pastTheTables) {
    ReaderStreams streams(wcodeRecords(unitSymbols), {}, wcodeRecords({line, endOfCode}));
    // Exit code 16 is the same for both messages, so the text has to tell them apart: KJT4045
    // here, KJT4005 in EXPECT_INVALID_WCODE. The number 2000000000 still fits a positive 32 bit
    // integer, so it is the size of the tables that it exceeds.
    EXPECT_EXIT((dup2(2, 1), readAllNodes()), testing::ExitedWithCode(16), "KJT4045") << line;
  }
}

TEST(RecordReader, SymbolReferencesTakeTheirSymbolsAndMembersByStreamOrder) {
  std::vector<WcodeNode*> nodes =
      readCode(unitSymbols, {"LDA FmtSymMember symbol=45 member=2 offset=4", "LOD FmtSymRef symbol=47",
                             "LDA FmtSymRef symbol=43", "STR FmtSymOffset symbol=46 offset=1", endOfCode});
  SymbolEntry* s = symbolByNumber(45);
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0]->symbol, s);
  EXPECT_EQ(nodes[0]->value1, 2);
  // The type is that of the second member, b, and not that of the structure, though the node's
  // symbol is s.
  EXPECT_EQ(nodes[0]->type, WDT_POINTER);
  EXPECT_TRUE(s->symbolFlags2 & SYM2_ADDRESS_TAKEN);
  // A load of a member is a load of its structure at the member's offset.
  EXPECT_EQ(nodes[1]->symbol, s);
  EXPECT_EQ(nodes[1]->aux, symbolByNumber(47));
  EXPECT_EQ(nodes[1]->value2, 4);
  EXPECT_EQ(nodes[1]->type, WDT_POINTER);
  // Taking the address of a function gives a function pointer type, not the type WDT_FUNCTION that
  // symbol 43 itself has.
  EXPECT_EQ(nodes[2]->type, WDT_FUNCTION_POINTER);
  EXPECT_EQ(nodes[3]->symbol, s);
  // The member's offset in s and the record's own offset are added: 0 for a plus 1 gives 1. The
  // size 2 is again the member's, not the 8 of s.
  EXPECT_EQ(nodes[3]->value2, 1);
  EXPECT_EQ(nodes[3]->size, 2);
}

TEST(RecordReader, AnAccessThroughAnAddressDoesNotAddTheMembersOffsetAgain) {
  // s.b through an address: the address already points at the member (INC 4).
  std::vector<WcodeNode*> nodes =
      readCode(unitSymbols, {"LDA FmtSymRef symbol=45", "INC FmtInt value=4", "IND FmtSymRef symbol=47",
                             "LDA FmtSymRef symbol=45", "INC FmtInt value=4", "LOD FmtSymRef symbol=44",
                             "STO FmtSymRef symbol=47", endOfCode});
  SymbolEntry* s = symbolByNumber(45);
  ASSERT_EQ(nodes.size(), 8u);
  // Nodes 2 and 6 are the IND and the STO. The direct LOD of symbol 47 in the test above has
  // value2 4, but here INC has already moved the address by 4, and adding it again would reach
  // offset 8, just past the 8 bytes of s.
  for (WcodeNode* access : {nodes[2], nodes[6]}) {
    EXPECT_EQ(access->symbol, s) << int(access->op);
    EXPECT_EQ(access->aux, symbolByNumber(47));
    EXPECT_EQ(access->value2, 0) << int(access->op);
    EXPECT_EQ(access->type, WDT_POINTER);
  }
}

// A CUP gets as many slots as it has arguments but not fewer than 2, so 1 gives 2 and 3 gives 3. A
// CFP gets one slot more than its arguments, so 2 gives 3.
TEST(RecordReader, CallsGetRoomForTheirOperands) {
  struct Case {
    const char* line;
    int slots;
  } cases[] = {{"CUP FmtCall symbol=43 args=1 flag=0", 2},
               {"CUP FmtCall symbol=43 args=3 flag=0", 3},
               {"CFP FmtCall symbol=43 args=1 flag=0", 2},
               {"CFP FmtCall symbol=43 args=2 flag=0", 3}};
  for (const Case& c : cases) {
    std::vector<WcodeNode*> nodes = readCode(unitSymbols, {c.line, endOfCode});
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->operandSlots, c.slots) << c.line;
    EXPECT_EQ(nodes[0]->symbol, symbolByNumber(43));
    releaseNode(nodes[0]);
  }
  // Four call records name f during the loop, but each round reads the symbols anew through its
  // own streams. The count is therefore that of the last round alone.
  EXPECT_EQ(symbolByNumber(43)->callCount, 1);
}

TEST(RecordReader, ConstantsInStorageAreLoadsOfTheirStorage) {
  std::vector<WcodeNode*> nodes =
      readCode(unitSymbols,
               {"LDC FmtSymRef symbol=1", "LDC FmtSymRef symbol=2", "LCA FmtSymRef symbol=3",
                "LDC FmtSymRef symbol=4", endOfCode},
               {"LIT FmtShortLiteral literal=1 type=5 value=-7",
                "LIT FmtLiteral literal=2 size=8 count=1 type=11 placement=1 bytes=000000000000f03f",
                "LIT FmtLiteral literal=3 size=3 count=1 type=17 placement=1 bytes=686900",
                "LIT FmtShortLiteral literal=4 type=24 value=0",
                "LIT FmtLiteral literal=5 size=2 count=1 type=17 placement=2 bytes=6100"});
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0]->op, OP_LDC);
  EXPECT_EQ(nodes[0]->value1, -7);
  EXPECT_EQ(nodes[0]->size, 4);
  // A constant placed in storage changes its operator as well: LDC becomes a LOD of the storage
  // and LCA an LDA of it. The short literals 1 and 4 stay LDC with their value in the node.
  EXPECT_EQ(nodes[1]->op, OP_LOD);
  ASSERT_NE(nodes[1]->symbol, nullptr);
  EXPECT_STREQ(nodes[1]->symbol->name, "@CONS0");
  EXPECT_EQ(nodes[1]->type, WDT_FLOATING);
  EXPECT_EQ(nodes[1]->size, 8);
  EXPECT_EQ(nodes[2]->op, OP_LDA);
  EXPECT_STREQ(nodes[2]->symbol->name, "@CONS1");
  EXPECT_EQ(nodes[3]->type, WDT_NULL_POINTER);
  EXPECT_EQ(nodes[3]->value1, 0);
  // A writable string is the initial data of its own storage, placed as symbol 0 for
  // the time of the call.
  const SymbolEntry* writable = literalByNumber(5)->symbol;
  ASSERT_NE(writable, nullptr);
  // The constants and the writable string draw on one running number, in stream order: @CONS0,
  // @CONS1, @STAT2. The short literals between them use none.
  EXPECT_STREQ(writable->name, "@STAT2");
  EXPECT_EQ(writable->segmentCode, SEG_DATA32_STAT);
  EXPECT_EQ(writable->placed, 1);
  // An entry left behind in slot 0 would let symbol number 0 name something, while a CUP with
  // symbol=0 has to be refused.
  EXPECT_EQ(symbolTable.index[0], nullptr);
}

TEST(RecordReader, TheEntryOfASecondaryEntryPointBecomesSent) {
  std::vector<WcodeNode*> nodes =
      readCode({symbolLine(43, WDT_FUNCTION, 9, "f", "0", 0), symbolLine(44, WDT_FUNCTION, 9, "g", "1", 0)},
               {"ENT FmtSymRef symbol=43", "ENT FmtSymRef symbol=44", endOfCode});
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0]->op, OP_ENT);
  // Both records say ENT, and f and g differ only in number, name and procedure field, 0 against
  // 1. The reader makes the change to SENT itself, and g becomes the procedure being read.
  EXPECT_EQ(nodes[1]->op, OP_SENT);
  EXPECT_EQ(treeReader.procedureBeingRead, symbolByNumber(44));
}

TEST(RecordReader, LabelsOfAProcedureAreMadeOnceAndNamed) {
  std::vector<WcodeNode*> nodes = readCode(
      {symbolLine(43, WDT_LABEL, 0, "out", "0", 0)},
      {"UJP FmtLabelRef label=5 kind=1", "LAB FmtLabelDef label=5 kind=1", "LAB FmtLabelDef label=43 kind=2",
       endOfCode});
  ASSERT_EQ(nodes.size(), 4u);
  // The jump comes before the definition, so the label is made at its first mention and the LAB
  // must find that same entry instead of making a second.
  EXPECT_EQ(nodes[0]->symbol, nodes[1]->symbol);
  EXPECT_STREQ(nodes[0]->symbol->name, "FELB0");
  EXPECT_EQ(nodes[2]->symbol, symbolByNumber(43));
  // The suffix comes from the same running number as the made-up names: FELB0 took 0, so the label
  // symbol out gets 1 added to its name.
  EXPECT_STREQ(nodes[2]->symbol->name, "out1");
}

TEST(RecordReader, SegmentNamesShareOneNumberingAcrossTheirTables) {
  ReaderStreams streams(
      wcodeRecords({"INFO FmtInfo subkind=3 kind=4 symbol=1 value=0 length=4 text=\"DSEG\"",
                    "INFO FmtInfo subkind=3 kind=5 symbol=2 value=0 length=4 text=\"CSEG\"",
                    symbolLine(43, WDT_FUNCTION, 9, "f", "0", 0, 2)}),
      {}, {});
  readAllNodes();
  ASSERT_NE(segmentNameOf(2), nullptr);
  EXPECT_EQ(segmentNameOf(2)->kind, SegmentKind::Code);
  // The segment number 2 counts across both tables, while the index is the place within the code
  // table alone. DSEG is number 1 but lies in the other table, so CSEG is at index 0.
  EXPECT_EQ(segmentNameOf(2)->index, 0);
  EXPECT_STREQ(segmentNameOf(1)->name, "DSEG");
  EXPECT_EQ(symbolByNumber(43)->segmentNumber, 2);
  ReaderStreams unnamed(wcodeRecords({symbolLine(43, 5, 4, "x", "0", 4, 3)}), {}, {});
  // Segment 3 was named by neither INFO record above, so a symbol placed in it refers to nothing
  // and the run ends with message 6.
  EXPECT_INVALID_WCODE(readAllNodes());
}

TEST(RecordReader, TheThunkOptionMakesTheThunkSymbolsAndNumbersThem) {
  readCode({"OPTN FmtTypedValue value=60 type=116", "OPTN FmtTypedValue value=61 type=114"}, {endOfCode});
  // There is no SYM record here, so both symbols come from the OPTN records, whose value field
  // gives the symbol number: 60 and 61.
  ASSERT_NE(symbolByNumber(60), nullptr);
  EXPECT_STREQ(symbolByNumber(60)->name, "__KJT3216");
  EXPECT_STREQ(symbolByNumber(61)->name, "__KJTThunkProlog");
  EXPECT_EQ(symbolByNumber(61)->storageClass, STORAGE_EXTERNAL_REFERENCE);
}

TEST(RecordReader, TheOptionsBlockSetsTheOptionsOfItsBitsAndFields) {
  // Bits 0 'd', 4 (unused), 10 'l', 11 't'; c 101, M 4, O 2, P 60, W 3, k 9.
  readCode({"INFO FmtInfo subkind=0 options=3089 c=101 M=4 O=2 P=60 W=3 k=9"}, {endOfCode});
  // The word 3089 is 1 + 16 + 1024 + 2048, that is bits 0, 4, 10 and 11. Bit 1 is clear, so
  // OPTION_BLOCK_BIT1 has to be 0 below.
  EXPECT_EQ(optionValues[OPTION_DEBUG_INFO], 1);
  EXPECT_EQ(optionValues[OPTION_EVERY_LINE], 1);
  EXPECT_EQ(optionValues[OPTION_THUNK_CALL], 1);
  EXPECT_EQ(optionValues[OPTION_BLOCK_BIT1], 0);
  EXPECT_EQ(optionValues[OPTION_SEGMENT_MODEL], 101);
  EXPECT_EQ(optionValues[OPTION_PROCESSOR], 4);
  EXPECT_EQ(optionValues[OPTION_OPT_LEVEL], 2);
  EXPECT_EQ(optionValues[OPTION_PAGE_LENGTH], 60);
  EXPECT_EQ(optionValues[OPTION_BLOCK_W], 3);
  EXPECT_EQ(optionValues[OPTION_STACK16], 9);
}

TEST(RecordReader, InfoNamesAndSourcesAreKeptForTheWriters) {
  readCode({"INFO FmtInfo subkind=1 kind=2 length=9 text=\"_exeentry\"",
            "INFO FmtInfo subkind=1 kind=4 length=3 text=\"LIB\"", "SRC FmtSource file=1 length=3 text=\"a.c\""},
           {endOfCode});
  EXPECT_STREQ(moduleInfo.infoText2.text, "_exeentry");
  ASSERT_EQ(defaultLibraryTable.defaultLibraryCount, 1);
  EXPECT_EQ(std::string(defaultLibraryTable.defaultLibraries[0].name,
                        defaultLibraryTable.defaultLibraries[0].length),
            "LIB");
  // The file number in the SRC record is used directly as the index, so file=1 needs a count of at
  // least 2.
  ASSERT_GT(sourceFiles.sourceFileNameCount, 1);
  EXPECT_STREQ(sourceFiles.sourceFileNames[1].text, "a.c");
}

TEST(RecordReader, TheDefaultLibraryListGrowsAsDesigned) {
  // The numbers below hold only for an empty list with its first 10 entries, so the state left by
  // earlier tests has to go first.
  resetReaderFloors();
  for (int i = 0; i < 38; ++i) appendDefaultLibrary("L", 1);
  // The highest index is one less than the room: 9, then 36, then 144, four times the one before
  // at each step. With room for 37, the 38th name forces the second growth.
  EXPECT_EQ(defaultLibraryTable.highestDefaultLibraryIndex, 144);  // 10 entries, then 37, then 145
  std::string longName(300, 'n');
  appendDefaultLibrary(longName.c_str(), longName.size());
  // The 39th name lands at index 38, and its 300 characters are cut to 255 instead of being
  // refused.
  EXPECT_EQ(defaultLibraryTable.defaultLibraries[38].length, 255);
}

}  // namespace
