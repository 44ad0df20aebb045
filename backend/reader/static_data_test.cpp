// Static data: literals and their names, placement by segment code, plain and iterated
// chunks, bit-field words, gaps, fixups, 16-bit segments and the listing text.
#include "model/static_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_access.h"
#include "model/compilation_state.h"
#include "model/db_operand.h"
#include "model/symbol_table.h"
#include "reader/reader_test_support.h"
#include "reader/record_reader.h"
#include "wcode_format.h"

namespace {

// Two lower-case digits for each byte in memory order, so the word 0x11 reads "11000000" in the
// expected strings.
std::string hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

// A segment's chunks: "plain@OFFSET:BYTES" and "iterated@OFFSET:{repeat,blocks,length,content}".
std::string chunksOf(const DataSegment& segment) {
  std::string text;
  for (const DataChunk* c = segment.firstChunk; c; c = c->next) {
    if (!text.empty()) text += ' ';
    text += (c->kind == CHUNK_PLAIN ? "plain@" : "iterated@") + std::to_string(c->segmentOffset) + ":";
    if (c->kind == CHUNK_PLAIN) {
      text += hex(c->data, size_t(c->nextFree - c->data));
      continue;
    }
    // An iterated record is a 4-byte repeat, a 2-byte block count, a 1-byte length and that many
    // content bytes, so the next one starts 7 + p[6] further on. Four content bytes make a step of
    // 11.
    for (const uint8_t* p = c->data; p < c->nextFree; p += 7 + p[6])
      text += "{" + std::to_string(loadU32(p)) + "," + std::to_string(loadU16(p + 4)) + "," +
              std::to_string(p[6]) + "," + hex(p + 7, p[6]) + "}";
  }
  return text;
}

// A symbol without data state gives the empty text, just as one with no listing blocks does, so ""
// in a test means that nothing was listed.
std::string listingOf(const SymbolEntry* symbol) {
  std::string text;
  const DataSymbolState* state = findDataState(symbol);
  for (const ListingTextBlock* b = state ? state->firstText : nullptr; b; b = b->next)
    text.append(b->text, size_t(b->writePosition - b->text));
  return text;
}

// Bytes as the records carry them, low byte first: 0x3f800000, which is 1.0 as a 4-byte float,
// gives 00 00 80 3f.
std::vector<uint8_t> word(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  storeU32(bytes.data(), value);
  return bytes;
}

// Copies the representation instead of converting the value, so the sign of -0.0 survives as a
// last byte of 0x80.
std::vector<uint8_t> doubleBytes(double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

class StaticDataTest : public testing::Test {
 protected:
  // Some tests call this again by hand to start over with empty segments and symbols between
  // cases. The two options are set after the resets.
  void SetUp() override {
    resetReaderFloors();
    initSymbolTables();
    commandLineState.optionArgumentIndex[CL_O] = 1;
    commandLineState.optionArgumentIndex[CL_A] = 1;
  }

  SymbolEntry* define(int number, const char* name, uint8_t storageClass, uint8_t dataType, uint32_t size,
                      uint32_t flags = SYM_SYMBOL | SYM_INITIALISED) {
    return defineTestSymbol(number, name, storageClass, dataType, size, flags);
  }
  // A part of the parent symbol at an offset within it. The size is 4 for each member, so a
  // bit-field is told apart only by its position and width.
  SymbolEntry* member(int number, int parent, int offset, uint8_t dataType, uint16_t position = 0,
                      uint16_t width = 0) {
    SymbolDefinition d{};
    d.number = number;
    d.name = "m";
    d.nameLength = 1;
    d.related = parent;
    d.offset = offset;
    d.dataType = dataType;
    d.isPart = true;
    d.size = 4;
    d.bitPosition = position;
    d.bitWidth = width;
    return defineSymbol(d);
  }
  // The length comes from the vector and not from size, so a test can pass fewer or more bytes
  // than the item holds.
  void data(int number, int offset, uint8_t dataType, uint32_t size, uint32_t repeat,
            const std::vector<uint8_t>& value) {
    defineStaticData(number, offset, dataType, size, repeat, value.data(), value.size());
  }
  void literal(int number, uint8_t dataType, uint8_t placement, uint32_t size, uint32_t count,
               const std::vector<uint8_t>& value) {
    newStaticData(number, dataType, placement, size, count, value.data(), value.size());
  }
};

// Covers the split by bytes: only positive zero may go without stored data. The 8 bytes of the
// zero are counted as uninitialised and do not show up in the pool.
TEST_F(StaticDataTest, FloatingZeroIsBssDataAndNegativeZeroIsPooled) {
  literal(7, WDT_FLOATING, 1, 8, 1, doubleBytes(0.0));
  literal(0, WDT_FLOATING, 1, 8, 1, doubleBytes(-0.0));
  literal(0, WDT_FLOATING, 1, 4, 1, word(0x3f800000));
  const SymbolEntry* zero = literalByNumber(7)->symbol;
  EXPECT_STREQ(zero->name, "@STAT0");
  EXPECT_EQ(zero->segmentCode, SEG_BSS32);
  EXPECT_EQ(zero->placed, 1);
  EXPECT_EQ(symbolTable.uninitialisedDataSize, 8u);
  EXPECT_EQ(bss32StaticCount, 1);
  EXPECT_EQ(listingOf(zero), "");
  // Number 0 takes the next after the highest seen; the names count on.
  ASSERT_NE(literalByNumber(8), nullptr);
  const SymbolEntry* negative = literalByNumber(8)->symbol;
  EXPECT_STREQ(negative->name, "@CONS1");
  EXPECT_STREQ(literalByNumber(9)->symbol->name, "@CONS2");
  EXPECT_EQ(negative->segmentCode, SEG_LITERAL_POOL);
  EXPECT_EQ(literalByNumber(9)->symbol->offset, 8);
  // The 8 bytes of -0.0, then the 4 bytes of 1.0f at offset 8.
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_LITERAL_POOL]), "plain@0:00000000000000800000803f");
  EXPECT_EQ(listingOf(negative), "@CONS1\tDQ -0.0000000000000000e+00\r\n");
  EXPECT_EQ(listingOf(literalByNumber(9)->symbol), "@CONS2\tDD 1.0000000e+00\r\n");
  ASSERT_EQ(dataSymbolLists[SEG_LITERAL_POOL].count, 2);
}

// 8 copies of 4 bytes are 32, above the limit, and become an iterated record. 3 copies are 12 and
// are written out plainly, as the constant "three" shows.
TEST_F(StaticDataTest, ARepeatAboveThirteenBytesIsOneIteratedBlock) {
  define(43, "eight", STORAGE_STATIC, WDT_ARRAY, 32);
  define(44, "three", STORAGE_STATIC, WDT_ARRAY, 12, SYM_SYMBOL | SYM_INITIALISED | SYM_CONST);
  define(45, "after", STORAGE_STATIC, WDT_ARRAY, 12);
  data(43, 0, WDT_FLOATING, 4, 8, word(0x3f800000));
  data(44, 0, WDT_FLOATING, 4, 3, word(0x3f800000));
  // Behind an iterated chunk more than one repeated byte stays iterated.
  data(45, 0, WDT_FLOATING, 4, 3, word(0x3f800000));
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32]), "iterated@0:{8,0,4,0000803f}{3,0,4,0000803f}");
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_CONST32]), "plain@0:0000803f0000803f0000803f");
  const SymbolEntry* eight = symbolByNumber(43);
  // A static's name is prefixed with @ and its number in hexadecimal: 43 is 2b.
  EXPECT_STREQ(eight->name, "@2beight");
  EXPECT_EQ(symbolByNumber(45)->offset, 32);
  EXPECT_EQ(listingOf(eight), "@2beight\tDD 08H DUP (1.0000000e+00)\r\n");
  // Counts the expanded data, 32 + 12 bytes, and not the two 11-byte records that encode it.
  EXPECT_EQ(segmentsByCode[SEG_DATA32].writtenSize, 44u);
}

// Fields gather in a pending word that is written only when a field of another word or variable,
// or a record of symbol 0, closes it. Each case shares fields a and b and differs in the third.
TEST_F(StaticDataTest, BitFieldsArePackedIntoWords) {
  struct Case {
    const char* name;
    int secondOffset;   // the member offset of the second word's field
    uint16_t position;  // its bit position and width
    uint16_t width;
    uint32_t value;
    const char* chunks;
  } cases[] = {
      // a:3 = 1 and b:5 = 2 make 0x11 (8 bits used); c, 30 bits in the next word.
      {"next word", 4, 0, 30, 3, "plain@0:1100000003000000"},
      {"gap of 64 bits", 8, 0, 30, 3, "plain@0:110000000000000003000000"},
      {"gap of 96 bits", 12, 0, 30, 3, "plain@0:11000000000000000000000003000000"},
      // A field across the word boundary carries its high bit into the next word.
      {"across words", 0, 8, 30, 0x3fffffff, "plain@0:11ffffff3f"},
  };
  for (const Case& c : cases) {
    // Without a fresh start the chunks of the previous case would still be in the segment.
    SetUp();
    define(43, "s", STORAGE_STATIC, WDT_STRUCTURE, 16);
    member(44, 43, 0, WDT_UNSIGNED_BITFIELD, 0, 3);
    member(45, 43, 0, WDT_UNSIGNED_BITFIELD, 3, 5);
    member(46, 43, c.secondOffset, WDT_UNSIGNED_BITFIELD, c.position, c.width);
    data(44, 0, WDT_UNSIGNED_BITFIELD, 1, 1, {1});
    data(45, 0, WDT_UNSIGNED_BITFIELD, 1, 1, {2});
    // Both fields are known by now, yet nothing may be in the segment while their word is still
    // open.
    EXPECT_EQ(segmentsByCode[SEG_DATA32].firstChunk, nullptr) << c.name;
    data(46, 0, WDT_UNSIGNED_BITFIELD, 4, 1, word(c.value));
    // The record of symbol 0 ends the run. Without it the last word would still be pending when
    // the chunks are compared.
    data(0, 0, WDT_SIGNED, 1, 0, {0});
    EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32]), c.chunks) << c.name;
  }
  // Looks at the state left by the last case. Field c starts at bit 8, so 24 of its 30 bits fill
  // the first word as 0xffffff11 and the other 6 give the byte 0x3f.
  EXPECT_EQ(listingOf(symbolByNumber(43)), "@2bs\tDD 0ffffff11H\r\n\tDB 03fH\r\n");
  // A field of another variable sends the pending word out first.
  SetUp();
  define(43, "s", STORAGE_STATIC, WDT_STRUCTURE, 4);
  define(44, "t", STORAGE_STATIC, WDT_STRUCTURE, 4);
  member(45, 43, 0, WDT_UNSIGNED_BITFIELD, 0, 3);
  member(46, 44, 0, WDT_UNSIGNED_BITFIELD, 0, 3);
  data(45, 0, WDT_UNSIGNED_BITFIELD, 1, 1, {1});
  data(46, 0, WDT_UNSIGNED_BITFIELD, 1, 1, {2});
  data(0, 0, WDT_SIGNED, 1, 0, {0});
  // The field of s is followed by zeros up to t at offset 4; the marker then writes the field of
  // t, 3 bits wide, as a single byte.
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32]), "plain@0:0100000002");
}

// The array is 3000 bytes, but data stops at 2400. The layout is 100 zeros, 1100 letters up to
// 1200, 800 zeros up to 2000 and then 100 words of 4 bytes.
TEST_F(StaticDataTest, GapsAreZerosAndLongItemsContinueInNewChunks) {
  define(43, "big", STORAGE_PUBLIC, WDT_ARRAY, 3000);
  std::vector<uint8_t> block(1100, 'x');
  data(43, 100, WDT_ARRAY, 1100, 1, block);
  data(43, 2000, WDT_SIGNED, 4, 100, word(7));
  const DataSegment& segment = segmentsByCode[SEG_DATA32_PUBLIC];
  const DataChunk* first = segment.firstChunk;
  ASSERT_NE(first, nullptr);
  // The first chunk is full at 1023 bytes, the 100 zeros and 923 letters. The other 177 letters go
  // to the next chunk, which ends at 1200.
  EXPECT_EQ(first->nextFree - first->data, 1023);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->data), 100), std::string(100, '\0'));
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->segmentOffset, 1023u);
  EXPECT_EQ(first->next->endOffset, 1200u);
  ASSERT_NE(first->next->next, nullptr);
  // A temporary segment that begins at the third chunk limits the text to what follows the
  // letters.
  EXPECT_EQ(chunksOf(DataSegment{first->next->next, nullptr, 0, 0, nullptr, 0}),
            "iterated@1200:{800,0,1,00}{100,0,4,07000000}");
  EXPECT_EQ(segment.writtenSize, 2400u);
  std::string listing = listingOf(symbolByNumber(43));
  // rfind with position 0 matches only at the start, so this checks the beginning of the listing.
  // 064H is the 100 zeros of the gap.
  EXPECT_EQ(listing.rfind("big\tDB 064H DUP (00H)\r\n\tDB \"xxxxxxxxxxxxxxxxxxxxxxxx\"\r\n", 0), 0u);
  EXPECT_NE(listing.find("\r\n\tDB 0320H DUP (00H)\r\n\tDD 064H DUP (07H)\r\n"), std::string::npos);
}

// A zero that makes up a whole scalar needs no stored bytes, whether static or public. A zero in
// an array element is written, together with the 4 zero bytes of the gap before it.
TEST_F(StaticDataTest, AZeroScalarIsBssAndAZeroElementIsStored) {
  define(43, "zero", STORAGE_STATIC, WDT_SIGNED, 4);
  define(44, "shared", STORAGE_PUBLIC, WDT_SIGNED, 4);
  define(45, "pair", STORAGE_STATIC, WDT_ARRAY, 8);
  data(43, 0, WDT_SIGNED, 4, 1, word(0));
  data(44, 0, WDT_SIGNED, 4, 1, word(0));
  data(45, 4, WDT_SIGNED, 4, 1, word(0));
  EXPECT_EQ(symbolByNumber(43)->segmentCode, SEG_BSS32);
  EXPECT_EQ(symbolByNumber(44)->segmentCode, SEG_BSS32_PUBLIC);
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32]), "plain@0:0000000000000000");
  EXPECT_EQ(listingOf(symbolByNumber(43)), "");
}

// An address value is two words, first the addend and then the number of the symbol or literal it
// points to.
TEST_F(StaticDataTest, AddressInitialisersGetFixups) {
  define(43, "s", STORAGE_PUBLIC, WDT_STRUCTURE, 8);
  member(44, 43, 4, WDT_SIGNED);
  define(45, "p", STORAGE_PUBLIC, WDT_POINTER, 4);
  define(46, "q", STORAGE_STATIC, WDT_FAR_POINTER, 4);
  literal(3, WDT_ARRAY, 1, 3, 1, {'h', 'i', 0});
  std::vector<uint8_t> toMember = word(4), toLiteral = word(uint32_t(-2));
  for (uint8_t byte : word(44)) toMember.push_back(byte);
  for (uint8_t byte : word(3)) toLiteral.push_back(byte);
  data(45, 0, WDT_SYMBOL_ADDRESS, 4, 1, toMember);
  data(46, 0, WDT_LITERAL_ADDRESS, 4, 1, toLiteral);
  const DataChunk* chunk = segmentsByCode[SEG_DATA32_PUBLIC].firstChunk;
  ASSERT_NE(chunk, nullptr);
  ASSERT_NE(chunk->fixups, nullptr);
  const DataFixup* fixup = chunk->fixups->first;
  EXPECT_EQ(fixup->target, symbolByNumber(43));
  // The target is the member, so the fixup names its parent s and adds the member's offset: 4 from
  // the record and 4 from the member make 8.
  EXPECT_EQ(fixup->addend, 8);
  EXPECT_EQ(fixup->location, chunk->data);
  EXPECT_EQ(fixup->far, 0);
  EXPECT_TRUE(symbolByNumber(43)->symbolFlags2 & SYM2_ADDRESS_TAKEN);
  const DataFixup* far = segmentsByCode[SEG_DATA32].firstChunk->fixups->first;
  EXPECT_EQ(far->target, literalByNumber(3)->symbol);
  EXPECT_EQ(far->addend, -2);
  // q is a far pointer, and its fixup carries the far mark that the one of p lacks.
  EXPECT_EQ(far->far, 1);
  EXPECT_EQ(listingOf(symbolByNumber(45)), "p\tDD OFFSET FLAT: s+08H\r\n");
  EXPECT_EQ(listingOf(symbolByNumber(46)), "@2eq\tDD OFFSET FLAT: @CONS0-02H\r\n");
  EXPECT_EQ(listingOf(literalByNumber(3)->symbol), "@CONS0\tDB \"hi\",0H\r\n");
  // The length stops at the NUL, so the 3 bytes of "hi" count as 2.
  EXPECT_EQ(dataStateOf(literalByNumber(3)->symbol).stringLength, 2u);
}

// Only a pooled literal whose item holds a NUL, in its value or in the zeros past it,
// has a length as a C string.
TEST_F(StaticDataTest, PooledLiteralsWithANulHaveAStringLength) {
  struct Case {
    uint8_t placement;
    uint32_t size, count;
    std::vector<uint8_t> value;
    // The cases in turn: a NUL at the end, a NUL alone, two bytes filled up to 4 with zeros,
    // repeated items without a NUL, a NUL behind the 3 bytes of the item, and a literal outside
    // the pool.
    uint32_t length;
  } cases[] = {
      {1, 6, 1, {'h', 'e', 'l', 'l', 'o', 0}, 5},
      {1, 1, 1, {0}, 0},
      {1, 4, 1, {'a', 'b'}, 2},
      {1, 2, 3, {'a', 'b'}, noStringLength},
      {1, 3, 1, {'a', 'b', 'c', 0}, noStringLength},
      {2, 3, 1, {'h', 'i', 0}, noStringLength},
  };
  for (const Case& c : cases) {
    literal(0, WDT_ARRAY, c.placement, c.size, c.count, c.value);
    // Number 0 takes the next free number, so the highest number is that of the literal just
    // defined.
    const DataSymbolState* state = findDataState(literalByNumber(literalTable.highestNumber)->symbol);
    EXPECT_EQ(state ? state->stringLength : noStringLength, c.length) << c.size << "x" << c.count;
  }
  // The bytes of 1.5 contain zeros too, but a floating literal is not a string and gets no length.
  literal(0, WDT_FLOATING, 1, 8, 1, doubleBytes(1.5));
  const DataSymbolState* floating = findDataState(literalByNumber(literalTable.highestNumber)->symbol);
  EXPECT_EQ(floating ? floating->stringLength : noStringLength, noStringLength);
}

// One array holds items of different kinds, so the gaps show up as lines of zeros: 5 bytes from 3
// to 8, and 8 bytes from 24 to 32.
TEST_F(StaticDataTest, TheListingShowsNumbersAndFloatingForms) {
  define(43, "v", STORAGE_STATIC, WDT_ARRAY, 80);
  data(43, 0, WDT_SIGNED, 2, 1, {0xff, 0xff});
  data(43, 2, WDT_UNSIGNED, 1, 1, {0});
  data(43, 8, WDT_FLOATING, 8, 1, doubleBytes(1.7976931348623157e308));
  data(43, 16, WDT_FLOATING, 8, 1, doubleBytes(-1.5));
  std::vector<uint8_t> one(16, 0);  // 1.0 in the extended format
  // Byte 7 holds the top of the significand with its explicit leading bit, and bytes 8 and 9 hold
  // the biased exponent 0x3fff, which stands for a power of zero.
  one[7] = 0x80;
  one[8] = 0xff;
  one[9] = 0x3f;
  data(43, 32, WDT_FLOATING, 16, 1, one);
  // A single 16-byte item is listed as DT for its 10 significant bytes and a DB for the 6 of
  // padding. Repeated, it is listed byte by byte inside DUP, where 0x3f is printable and appears
  // as "?".
  data(43, 48, WDT_FLOATING, 16, 2, one);
  EXPECT_EQ(listingOf(symbolByNumber(43)),
            "@2bv\tDW 0ffffH\r\n\tDB 0H\r\n\tDB 05H DUP (00H)\r\n\tDQ 1.7976931348623154e+308\r\n"
            "\tDQ -1.5000000000000000e+00\r\n\tDB 08H DUP (00H)\r\n\tDT 1.0000000000000000000e+00\r\n"
            "\tDB \t0,0,0,0,0,0\r\n\tDB 02H DUP (0H,0H,0H,0H,0H,0H,0H,080H,0ffH,\"?\",0H,0H,0H,0H,0H,0H)\r\n");
}

// The quote character cannot stand inside a quoted run, so it ends the run and appears as 022H, as
// NUL and 0x7f do in their own form.
TEST_F(StaticDataTest, DbOperandsQuotePrintableRuns) {
  const uint8_t bytes[] = {'a', 'b', '"', 0, 'c', 0x7f};
  char text[dbOperandSize(sizeof bytes)];
  char* end = formatDbOperand(text, bytes, sizeof bytes, false);
  // The text is bounded by the returned end, so the test does not depend on a terminator.
  EXPECT_EQ(std::string(text, end), "\"ab\",022H,0H,\"c\",07fH");
  // The last argument asks for a comma in front, for an operand that continues a list.
  end = formatDbOperand(text, bytes, 1, true);
  EXPECT_EQ(std::string(text, end), ",\"a\"");
}

TEST_F(StaticDataTest, WritableLiteralsAreStaticDataAndSixteenBitDataFillsSegments) {
  // The stem goes into the names of the 16-bit segments, and its length is kept separately from
  // the characters.
  commandLineState.sourceNameStemLength = 4;
  std::memcpy(commandLineState.sourceNameStem, "unit", 4);
  literal(5, WDT_ARRAY, 2, 2, 1, {'a', 0});
  const SymbolEntry* writable = literalByNumber(5)->symbol;
  EXPECT_STREQ(writable->name, "@STAT0");
  EXPECT_EQ(writable->segmentCode, SEG_DATA32_STAT);
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32_STAT]), "plain@0:6100");
  // newStaticData borrows slot 0 for the literal and must leave it as it was, here null.
  EXPECT_EQ(symbolTable.index[0], nullptr);
  literal(6, 27, 2, 3, 1, {'o', 'k', 0});
  // Literal 6 has an alignment of 1 and follows directly behind the 2 bytes of literal 5.
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32_STAT]), "plain@0:61006f6b00");
  EXPECT_EQ(listingOf(literalByNumber(6)->symbol), "@STAT1\tDB \"ok\",0H\r\n");
  // A string of a 16-bit segment goes to the 16-bit constants.
  literal(7, 92, 1, 2, 1, {'z', 0});
  ASSERT_EQ(segment16Tables[SEG16_CONST].highestIndex, 0);
  EXPECT_STREQ(segment16Tables[SEG16_CONST].segments[0].name, "SEG16_unit0");
  EXPECT_EQ(chunksOf(segment16Tables[SEG16_CONST].segments[0]), "plain@0:7a00");
  // Two 16-bit statics that cannot share a segment within 8 bytes of 64 KB.
  define(43, "a", STORAGE_STATIC, WDT_ARRAY, 40000, SYM_SYMBOL | SYM_INITIALISED | SYM_SEG16);
  // 40000 + 25529 is 65529, one more than 65536 - 8, so b has to open a second segment.
  define(44, "b", STORAGE_STATIC, WDT_ARRAY, 25529, SYM_SYMBOL | SYM_INITIALISED | SYM_SEG16);
  data(43, 0, WDT_SIGNED, 4, 1, word(1));
  data(44, 0, WDT_SIGNED, 4, 1, word(2));
  ASSERT_EQ(segment16Tables[SEG16_DATA].highestIndex, 1);
  // The number in a segment's name runs on across the tables: 0 went to the constants, so the data
  // segments get 1 and 2.
  EXPECT_STREQ(segment16Tables[SEG16_DATA].segments[0].name, "SEG16_unit1");
  EXPECT_STREQ(segment16Tables[SEG16_DATA].segments[1].name, "SEG16_unit2");
  // For a 16-bit static this holds the index of its segment.
  EXPECT_EQ(symbolByNumber(44)->definitionValue, 1);
  EXPECT_EQ(chunksOf(segment16Tables[SEG16_DATA].segments[1]), "plain@0:02000000");
}

// Two arrays of 65000 bytes cannot share a segment, so each of the 300 symbols needs its own until
// the limit is hit.
TEST_F(StaticDataTest, TooManySixteenBitSegmentsEndTheRun) {
  auto many = [this] {
    // The death test matches its pattern against standard error, so the child sends its standard
    // output there, where the message can be found.
    dup2(2, 1);
    for (int i = 0; i < 300; ++i) {
      define(43 + i, "z", STORAGE_PUBLIC, WDT_ARRAY, 65000, SYM_SYMBOL | SYM_INITIALISED | SYM_SEG16);
      data(43 + i, 0, WDT_SIGNED, 4, 1, word(1));
    }
  };
  EXPECT_EXIT(many(), testing::ExitedWithCode(16), "KJT4026");
}

// Three ways to be refused: an integer item of 3 bytes, an 8-byte integer with only 4 bytes of
// value, and an unknown data type. Each statement runs in its own child process, so none leaves
// anything behind for the next.
TEST_F(StaticDataTest, UnsupportedItemsEndTheRun) {
  define(43, "x", STORAGE_STATIC, WDT_SIGNED, 4);
  EXPECT_EXIT((dup2(2, 1), data(43, 0, WDT_SIGNED, 3, 1, word(1))), testing::ExitedWithCode(16), "KJT4005");
  EXPECT_EXIT((dup2(2, 1), literal(1, WDT_SIGNED, 1, 8, 1, word(1))), testing::ExitedWithCode(16), "KJT4005");
  EXPECT_EXIT((dup2(2, 1), literal(1, 99, 1, 4, 1, word(1))), testing::ExitedWithCode(16), "KJT4005");
}

// Data type 23 marks a place whose value is not known when its record is read. finishLiteralChains
// fills the literal entries and the bytes already in the chunk, so it has to run after all of them
// are defined.
TEST_F(StaticDataTest, PendingSizePlacesReceiveTheirValueAtTheEnd) {
  define(43, "sizes", STORAGE_STATIC, WDT_ARRAY, 8);
  literal(4, 23, 1, 4, 1, word(0));
  literal(6, 23, 1, 4, 1, word(0));
  data(43, 4, 23, 4, 1, word(0));
  finishLiteralChains(0x1234);
  EXPECT_EQ(loadU32(literalByNumber(4)->value), 0x1234u);
  EXPECT_EQ(loadU32(literalByNumber(6)->value), 0x1234u);
  // The first 4 bytes are the gap before offset 4; the patched word follows, low byte first.
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32]), "plain@0:0000000034120000");
}

// Runs the same paths from encoded records instead of direct calls: symbols in the first stream,
// data and a literal in the second, and an empty third one.
TEST_F(StaticDataTest, TheReaderHandsOnDataAndLiteralRecords) {
  // Builds the text of one symbol record; the length field must agree with the name, so it is
  // computed from it.
  auto symbol = [](int number, int type, int size, const std::string& name) {
    return "SYM FmtSymbolDef symbol=" + std::to_string(number) + " size=" + std::to_string(size) +
           " related=0 procedure=0 procedure2=0 attributes=initialised|symbol usage=0 type=" +
           std::to_string(type) + " storage=4 align=4 segment=0 length=" + std::to_string(name.size()) +
           " text=\"" + name + "\"";
  };
  ReaderStreams streams(
      wcodeRecords({"DEF FmtInt3 a=1 b=0 c=50", symbol(43, WDT_SIGNED, 4, "n"), symbol(44, WDT_ARRAY, 3, "t"),
                    "EOF FmtInt2 a=0 b=0"}),
      wcodeRecords({"DATA FmtData offset=0 itemsize=4 repeat=1 symbol=43 type=5 bytes=05000000",
                    "DATA FmtDataAt symbol=44 bytes=6869",
                    "LIT FmtLiteral literal=2 size=8 count=1 type=11 placement=1 bytes=000000000000f03f"}),
      wcodeRecords({"EOF FmtInt2 a=0 b=0"}));
  commandLineState.optionArgumentIndex[CL_O] = 1;  // the streams start a fresh compilation
  commandLineState.optionArgumentIndex[CL_A] = 1;
  readAllNodes();
  // The array t has 3 bytes but its record supplies only 2, so the last one is filled with zero
  // and the listing shows it as the end of the string.
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_DATA32_PUBLIC]), "plain@0:05000000686900");
  EXPECT_EQ(symbolByNumber(44)->offset, 4);
  EXPECT_EQ(listingOf(symbolByNumber(44)), "t\tDB \"hi\",0H\r\n");
  EXPECT_EQ(chunksOf(segmentsByCode[SEG_LITERAL_POOL]), "plain@0:000000000000f03f");
}

}  // namespace
