// The text form: records of every class dump and build back byte for byte, record
// lines read as documented, bad records survive as raw, bad text is refused.
#include "wcode_text.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string_view>

#include "byte_access.h"
#include "wcode_format.h"

using namespace std::string_view_literals;

namespace {

// A value at an offset of a record under construction.
struct Put {
  // Counted from the start of the record, header included, so the first byte after the header is
  // at 4.
  uint8_t offset;
  // In bytes: 1 and 2 are stored as such, and any other width is stored as 4.
  uint8_t width;
  uint32_t value;
};

// A record made by hand: the fixed part with the values, then the tail; the length
// covers both.
WcodeBytes record(uint8_t opcode, uint8_t formatClass, size_t fixed,
                  std::initializer_list<Put> puts, std::string_view tail = {}) {
  // Bytes that no value covers stay zero, which keeps them out of the dump's @OFFSET items.
  WcodeBytes r(fixed, 0);
  for (const Put& p : puts) {
    // Values are cut to the width, so 0xFFFF in two bytes stands for -1 in a signed field.
    switch (p.width) {
      case 1:
        r[p.offset] = uint8_t(p.value);
        break;
      case 2:
        storeU16(&r[p.offset], uint16_t(p.value));
        break;
      default:
        storeU32(&r[p.offset], p.value);
        break;
    }
  }
  r.insert(r.end(), tail.begin(), tail.end());
  // Written after the values, so the header wins over a value placed in bytes 0 to 3. A 12-byte
  // fixed part with the tail "a.c" gets length 15, stored as 0f 00.
  storeU16(r.data(), uint16_t(r.size()));
  r[2] = opcode;
  r[3] = formatClass;
  return r;
}

// Nothing is put between the records, so one after a 5-byte record starts at the odd offset 5.
WcodeBytes join(std::initializer_list<WcodeBytes> parts) {
  WcodeBytes all;
  for (const WcodeBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The record lines of a one-stream dump.
std::vector<std::string> recordLines(const WcodeBytes& bytes) {
  std::string text;
  dumpWcodeStream("s", bytes, &text);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The section line and the end line are there even for an empty stream.
  EXPECT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "stream s");
  EXPECT_EQ(lines.back(), "end");
  // Drops those two lines, so the cases list records alone.
  return {lines.begin() + 1, lines.end() - 1};
}

// Dumps the bytes and builds them back. The result is returned rather than compared here, so each
// caller states what it expects; a failed build prints its error with the whole dump.
WcodeBytes roundTrip(const WcodeBytes& bytes) {
  std::string text;
  dumpWcodeStream("s", bytes, &text);
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  EXPECT_TRUE(buildWcodeStreams(text, &streams, &error))
      << error.line << ": " << error.message << "\n"
      << text;
  EXPECT_EQ(streams.size(), 1u);
  // Gives an empty stream if nothing was built, so the caller's comparison fails instead of an
  // index going out of range.
  return streams.empty() ? WcodeBytes{} : streams[0];
}

// One record of each format class 1 to 38, with values in the fields and the tails.
WcodeBytes everyClass() {
  // A length stored in a record must match its tail, or the record dumps as raw: the value 4 at
  // offset 34 of the FmtBlockText record goes with "main". Tails that contain zero bytes carry the
  // sv suffix, because a plain literal would be cut at its first zero. Signed and unsigned
  // extremes such as 0xFFFE and 200 sit in small fields, where a wrong sign or width would alter
  // the text.
  return join({
      record(OP_ADD, FmtBare, 4, {}),
      record(OP_IXA, FmtInt, 8, {{4, 4, 12}}),
      record(OP_LEX, FmtInt2, 12, {{4, 4, 1}, {8, 4, 43}}),
      record(OP_BGN, FmtType, 5, {{4, 1, 2}}),
      record(OP_CONV, FmtTypedValue, 12, {{4, 4, 4}, {8, 1, 5}}),
      record(OP_CASE, FmtTypedPair, 16, {{4, 4, 0xFFFFFFFD}, {8, 4, 7}, {12, 1, 1}}),
      record(OP_LAB, FmtLabelDef, 12, {{4, 4, 3}, {8, 2, 1}}),
      record(OP_UJP, FmtLabelRef, 12, {{4, 4, 3}, {8, 2, 16}}),
      record(OP_DEF, FmtInt3, 16, {{4, 4, 8}, {8, 4, 43}, {12, 4, 9}}),
      record(OP_LOC, FmtInt5, 24, {{4, 4, 1}, {8, 4, 2}, {12, 4, 3}, {16, 4, 4}, {20, 4, 5}}),
      record(OP_TEST, FmtBlockText, 36, {{4, 4, 1}, {8, 4, 2}, {32, 2, 7}, {34, 2, 4}}, "main"),
      record(OP_INFO, FmtInfo, 12, {{4, 4, INFO_NAME}, {8, 2, 2}, {10, 2, 9}}, "_exeentry"),
      record(OP_LDA, FmtSymMember, 16, {{4, 4, 43}, {8, 4, 2}, {12, 4, 8}}),
      record(OP_LDA, FmtSymMember2, 20, {{4, 4, 44}, {8, 4, 1}, {12, 4, 2}, {16, 4, 3}}),
      record(OP_SYM, FmtSymbolDef, 32,
             {{4, 4, 43},
              {8, 4, 4},
              {16, 4, 0x40000000},
              {24, 1, 5},
              {25, 1, 2},
              {26, 1, 4},
              {30, 2, 1}},
             "x"),
      record(OP_SYMT, FmtTypeEntry, 40, {{4, 4, 1}, {20, 4, 4}, {36, 1, 5}, {37, 1, 4}}),
      record(OP_SYMA, FmtNumberList, 12, {{4, 4, 1}, {8, 4, 2}}, "\x2b\0\0\0\x2c\0\0\0"sv),
      record(OP_LOD, FmtSymRef, 8, {{4, 4, 43}}),
      record(OP_LOD, FmtSymRefByte, 12, {{4, 4, 43}, {8, 1, 3}}),
      record(OP_STO, FmtSizedOp, 12, {{4, 4, 4}, {8, 2, 0xFFFF}, {10, 1, 1}, {11, 1, 5}}),
      record(OP_CUP, FmtCall, 16, {{4, 4, 45}, {8, 2, 2}}),
      record(OP_DATA, FmtData, 28, {{8, 4, 4}, {12, 4, 1}, {16, 4, 43}, {24, 1, WDT_SIGNED}},
             "\x2a\0\0\0"sv),
      record(OP_LIT, FmtLiteral, 20,
             {{4, 4, 1}, {8, 4, 3}, {12, 4, 1}, {16, 1, WDT_ARRAY}, {17, 1, 2}}, "ab\0"sv),
      record(OP_LIT, FmtShortLiteral, 28, {{4, 4, 2}, {8, 1, 5}, {12, 4, 100}}),
      record(OP_EQU, FmtBareAlt, 4, {}),
      record(OP_ENV, FmtSmall3, 8, {{4, 2, 0xFFFE}, {6, 1, 0x80}, {7, 1, 200}}),
      record(OP_SRC, FmtSource, 12, {{4, 4, 1}, {10, 2, 3}}, "a.c"),
      record(OP_RMEM, FmtSmall2, 6, {{4, 1, 0xFF}, {5, 1, 1}}),
      record(OP_SYM, FmtSymbolStorage, 24,
             {{4, 4, 43}, {8, 4, 2}, {12, 4, 1}, {16, 1, 3}, {17, 1, 1}, {18, 2, 2}}),
      record(OP_FUNC, FmtInt4, 20, {{4, 4, 1}, {8, 4, 2}, {12, 4, 3}, {16, 4, 4}}),
      record(OP_DATA, FmtDataAt, 8, {{4, 4, 43}}, "\x01\x02\x03"),
      record(OP_SYM, FmtSymbolName, 32,
             {{4, 4, 50},
              {8, 4, 4},
              {12, 4, 43},
              {16, 4, 4},
              {24, 4, 0x40000000},
              {28, 1, 5},
              {30, 2, 1}},
             "y"),
      record(OP_ESCP, FmtShort2, 8, {{4, 2, 1}, {6, 2, 0xFFFF}}),
      record(OP_BSCP, FmtShort2Text, 12, {{4, 2, 1}, {6, 2, 2}}),
      record(OP_ECON, FmtInt3Text, 20, {{4, 4, 1}, {8, 4, 2}, {12, 4, 3}, {18, 2, 2}}, "ab"),
      record(OP_STR, FmtSymOffset, 12, {{4, 4, 43}, {8, 4, 4}}),
      record(OP_EMAP, FmtSymText, 12, {{4, 4, 43}, {10, 2, 5}}, "_main"),
      record(OP_RMEM, FmtInt4Text, 24, {{4, 4, 1}, {8, 4, 2}, {12, 4, 3}, {16, 4, 4}, {22, 2, 3}},
             "\"\\\x7f"),
      record(OP_EOF, FmtInt2, 12, {{4, 4, 9}}),
  });
}

TEST(WcodeText, EveryFormatClassDumpsAsARecordAndRoundTrips) {
  // The records follow one another directly, so one wrong length would upset the offsets of those
  // after it.
  WcodeBytes stream = everyClass();
  std::set<std::string> classes;
  for (const std::string& line : recordLines(stream)) {
    std::istringstream words(line);
    std::string offset, op, formatClass;
    // The third word is the class when the operator prints as a name alone; a number such as
    // op=107 would take its place.
    words >> offset >> op >> formatClass;
    // A record that does not parse has raw as its second word, so this names the line that failed.
    EXPECT_NE(op, "raw") << line;
    classes.insert(formatClass);
  }
  // Class 0 is FmtNone, which no record may have, so the count starts at 1. A class added below
  // wcodeFormatClassEnd fails here until everyClass has a record of it.
  for (int c = 1; c < wcodeFormatClassEnd; ++c)
    EXPECT_TRUE(classes.count(wcodeFormats[c].name)) << c;
  // Equal lines could still hide a lost byte, so the rebuilt stream is compared as a whole.
  EXPECT_EQ(roundTrip(stream), stream);
}

struct DumpCase {
  // Printed when a check fails, to tell which row of the table it was.
  const char* what;
  WcodeBytes bytes;
  // The expected record lines, without the stream and end lines.
  std::vector<std::string> lines;
};

// Checks the exact text and then that the text builds the same bytes again. The second check
// catches a fault that drops a byte from the dump, the first a change of form that both directions
// share.
void expectDumps(const DumpCase& c) {
  EXPECT_EQ(recordLines(c.bytes), c.lines) << c.what;
  EXPECT_EQ(roundTrip(c.bytes), c.bytes) << c.what;
}

// Offsets in the expected lines add up from the record lengths. In the INFO case the first record
// takes 12 + 9 = 21 bytes, the second 16 and the third 22 + 4 = 26, so the lines start at 0, 21,
// 37 and 63.
TEST(WcodeText, RecordLines) {
  // In the flag case 0x0D has bits 0, 2 and 3 set: bits 2 and 3 print as main and prototype, and
  // bit 0, which has no name, ends the list as 1. In the third INFO record byte 9 is 1 and bytes
  // 10 and 11 are zero, and the run prints whole as @9=010000. The value 0xFFFFFFFD reads as -3
  // because that field is signed.
  const DumpCase cases[] = {
      {"EOF", record(OP_EOF, FmtInt2, 12, {{4, 4, 17}}), {"0 EOF FmtInt2 a=17 b=0"}},
      {"a 5-byte BGN and the record straight after it",
       join({record(OP_BGN, FmtType, 5, {{4, 1, 2}}), record(OP_LOD, FmtSymRef, 8, {{4, 4, 43}})}),
       {"0 BGN FmtType type=2", "5 LOD FmtSymRef symbol=43"}},
      {"DATA of a byte block",
       record(OP_DATA, FmtData, 28, {{8, 4, 3}, {12, 4, 1}, {16, 4, 43}, {24, 1, WDT_ARRAY}},
              "hi\0"sv),
       {"0 DATA FmtData offset=0 itemsize=3 repeat=1 symbol=43 type=17 bytes=686900"}},
      {"INFO bodies by their sub-kinds",
       join({record(OP_INFO, FmtInfo, 12, {{4, 4, INFO_NAME}, {8, 2, 2}, {10, 2, 9}}, "_exeentry"),
             record(OP_INFO, FmtInfo, 16, {{4, 4, INFO_VALUE}, {12, 4, 7}}),
             record(OP_INFO, FmtInfo, 22, {{4, 4, INFO_SYMBOL_ATTRIBUTE}, {8, 1, 4}, {9, 1, 1}, {12, 4, 1},
                                           {20, 2, 4}}, "DATA"),
             record(OP_INFO, FmtInfo, 24, {{4, 4, INFO_OPTIONS}, {8, 4, 5}, {13, 1, 3}, {20, 2, 16}})}),
       {R"(0 INFO FmtInfo subkind=1 kind=2 length=9 text="_exeentry")",
        "21 INFO FmtInfo subkind=2 kind=0 value=7",
        R"(37 INFO FmtInfo subkind=3 kind=4 symbol=1 value=0 length=4 @9=010000 text="DATA")",
        "63 INFO FmtInfo subkind=0 options=5 c=0 M=3 O=0 P=0 W=0 k=16"}},
      {"the flag bytes of a symbol by name, bits without a name as a number",
       record(OP_SYM, FmtSymbolDef, 32,
              {{4, 4, 43}, {16, 1, 0x0D}, {17, 1, 1}, {19, 1, 0xC2}, {23, 1, 0x41}, {30, 2, 1}}, "f"),
       {"0 SYM FmtSymbolDef symbol=43 size=0 related=0 procedure=main|prototype|1 procedure2=noinline "
        "attributes=source|initialised|symbol usage=referenced|1 type=0 storage=0 align=0 segment=0 "
        "length=1 text=\"f\""}},
      {"a byte that is not zero between the fields",
       record(OP_OPTN, FmtTypedValue, 12, {{4, 4, 1}, {8, 1, 'd'}, {10, 1, 0x7F}}),
       {"0 OPTN FmtTypedValue value=1 type=100 @9=007f00"}},
      {"text escapes",
       record(OP_SRC, FmtSource, 12, {{4, 4, 1}, {10, 2, 6}}, "a\"\\\x01 \xff"),
       {R"(0 SRC FmtSource file=1 length=6 text="a\"\\\x01 \xff")"}},
      {"an empty text",
       record(OP_BSCP, FmtShort2Text, 12, {{4, 2, 1}}),
       {R"(0 BSCP FmtShort2Text a=1 b=0 length=0 text="")"}},
      {"signed fields",
       record(OP_CASE, FmtTypedPair, 16, {{4, 4, 0xFFFFFFFD}, {8, 4, 7}, {12, 1, 1}}),
       {"0 CASE FmtTypedPair a=-3 b=7 type=1"}},
      {"opcodes above the stream's",
       join({record(OP_NOP, FmtBare, 4, {}), record(200, FmtBareAlt, 4, {})}),
       {"0 NOP op=107 FmtBare", "4 op=200 FmtBareAlt"}},
  };
  // The rows are independent, and the checks do not stop the test, so one run shows all the rows
  // that fail.
  for (const DumpCase& c : cases) expectDumps(c);
}

// A raw line keeps the bytes exactly, so a damaged stream can be dumped and built back as well.
// Where the bad record has a usable length, the dump goes on with the next one; where it has not,
// the rest is one raw line.
TEST(WcodeText, RecordsThatDoNotParseDumpAsRawAndRoundTrip) {
  // Cut to 8 bytes in the first row, it still claims a length of 12 (0c 00), more than what
  // remains, so it cannot be stepped over.
  WcodeBytes eof = record(OP_EOF, FmtInt2, 12, {{4, 4, 17}});
  // A good record to put after bad ones. Behind class 99 with length 8 it dumps as a record at
  // offset 8; behind a zero length its bytes end up inside the raw run.
  WcodeBytes lod = record(OP_LOD, FmtSymRef, 8, {{4, 4, 43}});
  // The hex can be read from the left: two length bytes with the low one first, then opcode and
  // class. Thus 0f00491b is length 15, which is 12 fixed bytes and "a.c", while the length field
  // inside says 5. The 10-byte INFO name record ends before the length field that its sub-kind has
  // at offset 10.
  const DumpCase cases[] = {
      {"a record cut short", WcodeBytes(eof.begin(), eof.begin() + 8), {"0 raw 0c002b0311000000"}},
      {"zero length: the rest of the stream",
       join({WcodeBytes{0, 0, OP_EOF, FmtInt2}, lod}),
       {"0 raw 00002b0308001e122b000000"}},
      {"a length below the header", WcodeBytes{2, 0, 1, 1, 0}, {"0 raw 0200010100"}},
      {"fewer bytes than a header at the end",
       join({lod, WcodeBytes{1, 2, 3}}),
       {"0 LOD FmtSymRef symbol=43", "8 raw 010203"}},
      {"class 99",
       join({record(OP_LOD, 99, 8, {{4, 4, 43}}), lod}),
       {"0 raw 08001e632b000000", "8 LOD FmtSymRef symbol=43"}},
      {"class 0", record(OP_LOD, FmtNone, 4, {}), {"0 raw 04001e00"}},
      {"a length below the class's fixed size",
       join({record(OP_DATA, FmtData, 8, {}), lod}),
       {"0 raw 08002f1600000000", "8 LOD FmtSymRef symbol=43"}},
      {"a text length beyond the record",
       record(OP_SRC, FmtSource, 12, {{10, 2, 5}}, "a.c"),
       {"0 raw 0f00491b0000000000000500612e63"}},
      {"a DATA value of the wrong size",
       record(OP_DATA, FmtData, 28, {{8, 4, 4}, {24, 1, WDT_SIGNED}}, "\x01"),
       {"0 raw 1d002f16000000000400000000000000000000000000000005000000"
        "01"}},
      {"an INFO sub-kind without a body",
       record(OP_INFO, FmtInfo, 8, {{4, 4, 9}}),
       {"0 raw 08004c0c09000000"}},
      {"an INFO name too short for its length field",
       record(OP_INFO, FmtInfo, 10, {{4, 4, INFO_NAME}, {8, 2, 2}}),
       {"0 raw 0a004c0c010000000200"}},
  };
  // Rebuilding goes through rawLine here, and a raw line's offset is checked like that of a
  // record.
  for (const DumpCase& c : cases) expectDumps(c);
}

TEST(WcodeText, BuildsFlagsByNameAndInfoBodiesAsFieldsOrBytes) {
  // The two INFO lines state the same sub-kind in two ways. The hex 0200010041 is kind 2, length 1
  // and the letter A, five bytes after an 8-byte fixed part, which makes 13 bytes. The symbol
  // record takes 32, so the next offsets are 32 and 32 + 13 = 45. In the last line subkind= comes
  // after other fields, and its format is still found.
  std::string text =
      "stream s\n"
      "0 SYM FmtSymbolDef symbol=1 size=0 related=0 procedure=0 procedure2=0 attributes=symbol|16|const "
      "usage=set type=5 storage=1 align=4 segment=0 length=0 text=\"\"\n"
      "32 INFO FmtInfo subkind=1 bytes=02000100" "41\n"
      "45 INFO FmtInfo kind=4 length=1 subkind=1 text=\"B\"\n"
      "end\n";
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  // Stops the test on failure, since the lines below index the streams.
  ASSERT_TRUE(buildWcodeStreams(text, &streams, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(streams.size(), 1u);
  // The flags symbol|16|const add up to 0x94 at offset 19, and set gives 0x20 at offset 23. The
  // record given as bytes equals one made from the named body fields with the tail "A".
  EXPECT_EQ(streams[0], join({record(OP_SYM, FmtSymbolDef, 32,
                                     {{4, 4, 1}, {19, 1, 0x94}, {23, 1, 0x20}, {24, 1, 5}, {25, 1, 1}, {26, 1, 4}}),
                              record(OP_INFO, FmtInfo, 12, {{4, 4, 1}, {8, 2, 2}, {10, 2, 1}}, "A"),
                              record(OP_INFO, FmtInfo, 12, {{4, 4, 1}, {8, 2, 4}, {10, 2, 1}}, "B")}));
}

TEST(WcodeText, BuildsEachSectionInOrder) {
  // Mixes what the build must tolerate: CRLF line ends, a blank line between sections, extra
  // blanks around tokens, a stream name with a colon, a section without records and a last line
  // without a newline.
  std::string text =
      "stream first\r\n0 ADD FmtBare\r\n4 raw 0102\r\nend\r\n\n"
      "stream shm:SECOND\n  0   LOD  FmtSymRef  symbol=43\nend\n"
      "stream empty\nend";
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  ASSERT_TRUE(buildWcodeStreams(text, &streams, &error)) << error.line << ": " << error.message;
  ASSERT_EQ(streams.size(), 3u);
  // The raw bytes are added straight after the 4-byte ADD record, which is why their line has
  // offset 4.
  EXPECT_EQ(streams[0], (WcodeBytes{4, 0, OP_ADD, FmtBare, 1, 2}));
  EXPECT_EQ(streams[1], record(OP_LOD, FmtSymRef, 8, {{4, 4, 43}}));
  // A section without records still yields a stream, so the positions match the sections.
  EXPECT_TRUE(streams[2].empty());
}

struct BadText {
  std::string text;
  // Counted from 1, as in WcodeTextError.
  size_t line;
  std::string message;  // a part of it
};

TEST(WcodeText, RefusesBadTextWithItsLine) {
  auto one = [](const std::string& line) { return "stream s\n" + line + "\nend\n"; };
  const BadText cases[] = {
      {"0 ADD FmtBare\n", 1, "outside a stream"},
      {"end\n", 1, "end outside a stream"},
      {"stream a\nstream b\nend\n", 2, "before the previous one ends"},
      {"stream s\n0 ADD FmtBare\n", 1, "no end line"},
      {one("end now"), 2, "end stands alone"},
      {one("4 ADD FmtBare"), 2, "offset 4 is not its place, 0"},
      {one("0"), 2, "the offset stands alone"},
      {one("0 FOO FmtBare"), 2, "unknown operator FOO"},
      {one("0 ADD op=14 FmtBare"), 2, "bad operator number op=14"},
      {one("0 op=256 FmtBare"), 2, "bad operator number"},
      {one("0 ADD FmtNope"), 2, "expected a format class"},
      {one("0 ADD"), 2, "expected a format class"},
      {one("0 LOD FmtSymRef"), 2, "field symbol is missing"},
      {one("0 LOD FmtSymRef symbol=1 symbol=2"), 2, "field symbol is given twice"},
      {one("0 LOD FmtSymRef symbol=1 size=2"), 2, "FmtSymRef has no field size"},
      {one("0 LOD FmtSymRef symbol"), 2, "expected name=value"},
      {one("0 BGN FmtType type=256"), 2, "field type needs a decimal number from 0 to 255"},
      {one("0 LOD FmtSymRef symbol=2147483648"), 2, "from -2147483648 to 2147483647"},
      {one("0 LOD FmtSymRef symbol=+1"), 2, "needs a decimal number"},
      {one("0 LOD FmtSymRef symbol=0x10"), 2, "needs a decimal number"},
      {one("0 LOD FmtSymRef symbol=1 @4=00"), 2, "@4 does not lie in unused bytes"},
      {one("0 OPTN FmtTypedValue value=1 type=2 @9=00000000"), 2, "@9 does not lie"},
      {one("0 OPTN FmtTypedValue value=1 type=2 @9=01 @9=02"), 2, "given twice"},
      {one("0 OPTN FmtTypedValue value=1 type=2 @9=0"), 2, "bad @OFFSET=hexbytes"},
      {one("0 ADD FmtBare bytes=00"), 2, "FmtBare has no bytes tail"},
      {one("0 SRC FmtSource file=1 length=1 bytes=00"), 2, "FmtSource has no bytes tail"},
      {one("0 SRC FmtSource file=1 length=0"), 2, "FmtSource needs its tail (text=)"},
      {one("0 SRC FmtSource file=1 length=2 text=\"abc\""), 2,
       "the tail holds 3 bytes, but the fields call for 2"},
      {one("0 SRC FmtSource file=1 length=1 text=\"a"), 2, "no closing quote"},
      {one("0 SRC FmtSource file=1 length=1 text=\"\\q\""), 2, "bad escape"},
      {one("0 SRC FmtSource file=1 length=1 text=\"\\x4\""), 2, "bad escape"},
      {one("0 SRC FmtSource file=1 length=1 text=a"), 2, "double quotes"},
      {one("0 SRC FmtSource file=1 length=1 text=\"a\" file=2"), 2, "nothing may follow the tail"},
      {one("0 DATA FmtData offset=0 itemsize=4 repeat=1 symbol=1 type=5 bytes=01"), 2,
       "the tail holds 1 bytes, but the fields call for 4"},
      {one("0 DATA FmtData offset=0 itemsize=4 repeat=1 symbol=1 type=3 bytes="), 2,
       "name no valid tail"},
      {one("0 INFO FmtInfo subkind=1 bytes=0200"), 2,
       "the tail holds 2 bytes, but the fields call for 4"},
      {one("0 INFO FmtInfo subkind=1 kind=2 length=2 text=\"a\""), 2,
       "the tail holds 1 bytes, but the fields call for 2"},
      {one("0 INFO FmtInfo subkind=2 kind=0"), 2, "field value is missing"},
      {one("0 SYM FmtSymbolDef symbol=1 size=0 related=0 procedure=main|bogus procedure2=0 attributes=0 "
           "usage=0 type=5 storage=1 align=4 segment=0 length=0 text=\"\""),
       2, "field procedure needs bit names or decimal numbers joined by |"},
      {one("0 DATA FmtDataAt symbol=1 bytes=" + std::string(2 * (65536 - 8), '0')), 2,
       "longer than 65535 bytes"},
      {one("0 raw 0g"), 2, "raw takes one run of hex bytes"},
      {one("0 raw"), 2, "raw takes one run"},
      {one("0 raw 01 02"), 2, "raw takes one run"},
  };
  for (const BadText& c : cases) {
    // Fresh for each row, so a message left by an earlier failure cannot satisfy a later check.
    std::vector<WcodeBytes> streams;
    WcodeTextError error;
    EXPECT_FALSE(buildWcodeStreams(c.text, &streams, &error)) << c.text;
    // The line matters as much as the refusal, since it is what the command prints after the path.
    EXPECT_EQ(error.line, c.line) << c.text;
    // Looks for a part of the message, so the rest of its wording may change without touching the
    // table.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << "\n" << error.message;
  }
}

// The accepted side of the limit that the table above crosses: 8 fixed bytes and 65535 - 8 = 65527
// tail bytes give exactly 65535. Each tail byte takes two hex digits, hence the factor of 2.
TEST(WcodeText, BuildTakesTheLongestRecordThatTheLengthCanHold) {
  std::string text =
      "stream s\n0 DATA FmtDataAt symbol=1 bytes=" + std::string(2 * (65535 - 8), '0') + "\nend\n";
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  ASSERT_TRUE(buildWcodeStreams(text, &streams, &error)) << error.message;
  ASSERT_EQ(streams.size(), 1u);
  // The stored length is read back, as a wrapped one would show a small number here.
  EXPECT_EQ(loadU16(streams[0].data()), 65535);
  // The dump has to accept the largest length too; the record fills the whole stream, so its
  // length equals the bytes that remain.
  EXPECT_EQ(roundTrip(streams[0]), streams[0]);
}

}  // namespace
