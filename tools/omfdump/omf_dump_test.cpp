// The checks on hand-made modules: framing, checksums, indexes, fields cut off, and
// the references of fixups and data to what the module defines.
#include "omf_dump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A record: type, length, contents, then a checksum of 0 or, when asked, the byte that
// makes the record sum to 0.
Bytes record(uint8_t type, Bytes contents, bool computeChecksum = false) {
  // The length counts the contents and the checksum, but not the type or the length field itself.
  // The 4 content bytes of theadr give length 5 and a record of 8 bytes, so the record after it is
  // listed at 000008.
  uint16_t length = uint16_t(contents.size() + 1);
  Bytes r = {type, uint8_t(length), uint8_t(length >> 8)};
  r.insert(r.end(), contents.begin(), contents.end());
  uint8_t sum = 0;
  for (uint8_t b : r) sum = uint8_t(sum + b);
  // Negating the 8-bit sum of all the bytes before it brings the whole record to 0 modulo 256.
  r.push_back(computeChecksum ? uint8_t(-sum) : 0);
  return r;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes theadr = record(0x80, {3, 'a', '.', 'c'});
// Names are counted from 1: segdef's name index 2 picks "CODE32" and its class index 1 picks
// "CODE", so the order here matters.
const Bytes lnames = record(0x96, {4, 'C', 'O', 'D', 'E', 6, 'C', 'O', 'D', 'E', '3', '2'});
// Segment 1 "CODE32" of class "CODE", dword aligned, public, use32, 8 bytes long.
const Bytes segdef = record(0x99, {0xA9, 8, 0, 0, 0, 2, 1, 0});
// Segment index 1, a four-byte offset of 0, then six bytes of code: a call whose displacement is
// still 0, and a ret. The fixups rely on the call's field lying at data offsets 1 to 4.
const Bytes ledata = record(0xA1, {1, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xC3});
// A self-relative 32-bit offset at data offset 1 to external 1: fix data 56.
const Bytes extdef = record(0x8C, {4, 'f', 'u', 'n', 'c', 0});
// The low two bits of A4 and the whole byte after it give the data offset, here 1. Fix data 56
// takes the frame from the target, and external index 1 follows with no displacement behind it.
const Bytes fixupp = record(0x9D, {0xA4, 0x01, 0x56, 0x01});
const Bytes modend = record(0x8B, {0x00});

// Puts the records under test behind the ones they may refer to, segment 1 and external 1. The
// four leading records take 8 + 16 + 12 + 10 = 46 bytes, so middle starts at 0x2e, the position
// that the expected texts name.
Bytes module(Bytes middle) { return join({theadr, lnames, segdef, extdef, middle, modend}); }

struct Dump {
  // The exit code; dump's flag of the same name instead picks the instruction listing over the hex
  // dump.
  int code;
  std::string out;
  std::string err;
};

Dump dump(const Bytes& bytes, bool code = false) {
  Dump d;
  d.code = dumpObjectModule(bytes, OmfDumpOptions{code}, &d.out, &d.err);
  return d;
}

// Compares the whole listing, so a change of spacing, order or wording fails here. Each position
// is the one before plus three header bytes, the contents and the checksum: the data record at 2e
// has 11 content bytes, so the fixups follow at 2e + f = 3d.
TEST(OmfDump, ListsASoundModuleWithItsNamesAndFixups) {
  Dump d = dump(module(join({ledata, fixupp})));
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out,
            "000000 THEADR \"a.c\"\n"
            "000008 LNAMES\n"
            "        1 \"CODE\"\n"
            "        2 \"CODE32\"\n"
            "000018 SEGDEF32 1 \"CODE32\" class \"CODE\" acbp A9 dword public use32 length 0x8\n"
            "000024 EXTDEF\n"
            "        1 \"func\" type 0\n"
            "00002e LEDATA32 segment 1 \"CODE32\" offset 0x00000000 length 6\n"
            "        00000000: e8 00 00 00 00 c3\n"
            "00003d FIXUPP32\n"
            "        FIXUP at 001 offset32 self-relative, fixdata 56, frame of the target, target "
            "external 1 \"func\"\n"
            "000045 MODEND32 type 00\n");
}

// The call fills bytes 0 to 4 and its displacement is 0, so it is shown as going to 5, the byte
// behind it. The fixup's field at 1 lies inside that instruction and is expected directly below
// it.
TEST(OmfDump, CodeListingShowsTheFixupAtItsInstruction) {
  Dump d = dump(module(join({ledata, fixupp})), true);
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("        00000000  e8 00 00 00 00           call 5\n"
                       "                  fixup at 001 offset32 self-relative"),
            std::string::npos)
      << d.out;
  EXPECT_NE(d.out.find("        00000005  c3                       ret\n"), std::string::npos);
  EXPECT_EQ(d.out.find("00000000: e8"), std::string::npos) << "code is listed, not dumped";

  struct Case {
    const char* what;
    Bytes records;  // the code's data record and its fixups
    const char* listed;
  };
  // E4 differs from A4 in the one bit that makes the fixup segment-relative. The second byte is
  // the data offset, 0 here and 2 in the next record.
  const Bytes externalAt0 = record(0x9D, {0xE4, 0x00, 0x56, 0x01});
  const Bytes externalAt2 = record(0x9D, {0xE4, 0x02, 0x56, 0x01});
  // In the first case the mov fills 0 to 4 and the field 2 to 5, so the field ends on the ret at
  // 5. In the second the field covers 0 to 3, so the 48 there must not be decoded, and the ret
  // follows at 4. In the third FF FF is no instruction: one byte is given up and FF C3 decodes
  // from 1.
  const Case cases[] = {
      {"a field that starts inside one instruction and ends in the next is marked",
       join({record(0xA1, {1, 0, 0, 0, 0, 0xB8, 0, 0, 0, 0, 0xC3}), externalAt2}),
       "        00000000  b8 00 00 00 00           mov eax, 0\n"
       "                  fixup at 002 offset32 segment-relative, fixdata 56, frame of the target, "
       "target external 1 \"func\"\n"
       "                  (the field runs into the next instruction)\n"},
      {"a field where an instruction would begin is data, as a switch table's entries are; "
       "decoding goes on behind it",
       join({record(0xA1, {1, 0, 0, 0, 0, 0x48, 0, 0, 0, 0xC3}), externalAt0}),
       "        00000000  48 00 00 00              .long 0x00000048\n"
       "                  fixup at 000 offset32 segment-relative, fixdata 56, frame of the target, "
       "target external 1 \"func\"\n"
       "        00000004  c3                       ret\n"},
      {"bytes that decode to no instruction are shown one at a time, and decoding goes on",
       record(0xA1, {1, 0, 0, 0, 0, 0xFF, 0xFF, 0xC3}),
       "        00000000  ff                       .byte 0xff\n"
       "        00000001  ff c3                    inc ebx\n"},
  };
  for (const Case& c : cases) {
    d = dump(module(c.records), true);
    EXPECT_NE(d.out.find(c.listed), std::string::npos) << c.what << "\n" << d.out;
  }
}

// Both forms stand in one module, so the choice is made for each record by itself. The THEADR
// bytes before the checksum sum to 7A, which makes its computed checksum 86.
TEST(OmfDump, ChecksumOfZeroOrSummingToZeroIsAccepted) {
  Bytes computed = join({record(0x80, {3, 'a', '.', 'c'}, true), lnames, segdef, extdef,
                         record(0xA1, {1, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xC3}, true), modend});
  EXPECT_NE(computed[6], 0);
  Dump d = dump(computed);
  EXPECT_EQ(d.code, 0) << d.err;
}

// Each fault: the bytes, and the message naming the record and what is wrong.
struct BadCase {
  const char* name;
  Bytes bytes;
  // Searched for as a part of the error text, so a case may leave out the record's position.
  const char* message;
};

// The bytes with one of them changed; a negative position counts from the end.
Bytes patched(Bytes bytes, int position, uint8_t value) {
  // A negative position turns into a huge size_t and the addition wraps back, so -1 with 15 bytes
  // gives 14. Nothing checks the range: the position must lie within the bytes.
  bytes[position < 0 ? bytes.size() + position : size_t(position)] = value;
  return bytes;
}

TEST(OmfDump, BadRecordsAreReportedAndExitNonZero) {
  // Some of the numbers: the other bytes of LEDATA sum to 59, and 59 + 11 = 6A. Byte 9 is the low
  // length byte of LNAMES, which then asks for 64 of the 24 - 8 - 3 = 13 bytes left. A field at 3
  // needs bytes 3 to 6, but the data ends with byte 5. Five bytes at offset 4 reach 9 in a segment
  // of 8. Fix data 99 uses frame thread 1, which no record defined.
  const BadCase cases[] = {
      {"checksum", module(patched(ledata, -1, 0x11)),
       "record at 0x00002e LEDATA32: checksum 11 leaves the record's bytes summing to 6A, not 0"},
      {"length past the end", patched(join({theadr, lnames}), 9, 0x40),
       "record at 0x000008 LNAMES: length 64 goes past the end of the file (13 bytes left)"},
      {"header cut off", join({theadr, {0x96, 0x05}}),
       "record at 0x000008: the record's header is cut off after 2 bytes"},
      {"length 0", join({theadr, {0x96, 0x00, 0x00}}),
       "record at 0x000008 LNAMES: length 0 leaves no room for the checksum"},
      {"name past the record's end", module(record(0x80, {9, 'a'})),
       "THEADR: the fields run past the record's end"},
      {"index cut off", module(record(0xA1, {0x80})), "LEDATA32: the fields run past the record's end"},
      {"bytes after the fields", module(record(0x8B, {0x00, 0x00})), "MODEND32: 1 bytes after the fields"},
      {"segment index naming nothing", module(record(0xA1, {2, 0, 0, 0, 0, 0x90})),
       "LEDATA32: segment index 2 names no segment"},
      {"external index naming nothing", module(join({ledata, record(0x9D, {0xA4, 0x01, 0x56, 0x02})})),
       "FIXUPP32: external index 2 names no external"},
      {"fixup past the data", module(join({ledata, record(0x9D, {0xE4, 0x03, 0x56, 0x01})})),
       "FIXUPP32: fixup field at 003 goes past the 6 data bytes"},
      {"fixup without data", module(fixupp), "FIXUPP32: fixup without a data record before it"},
      {"undefined thread", module(join({ledata, record(0x9D, {0xA4, 0x01, 0x99})})),
       "FIXUPP32: frame thread 1 is not defined"},
      {"data past the segment", module(record(0xA1, {1, 4, 0, 0, 0, 1, 2, 3, 4, 5})),
       "LEDATA32: data up to 0x9 goes past the segment's length 0x8"},
      {"unknown type", module(record(0x42, {1})), "type 42: unknown record type"},
      {"no module end", join({theadr, lnames}), "(end): the module has no MODEND record"},
      {"record after the end", join({module({}), theadr}), "THEADR: record after the module's end"},
      {"empty file", {}, "the file holds no records"},
  };
  for (const BadCase& c : cases) {
    Dump d = dump(c.bytes, true);
    EXPECT_EQ(d.code, omfdumpBadRecordCode) << c.name;
    EXPECT_NE(d.err.find(c.message), std::string::npos) << c.name << ": " << d.err;
  }
}

// A bad checksum sets the exit code without stopping the listing: the records behind it, down to
// the module's end, must still appear.
TEST(OmfDump, ListingGoesOnPastABadChecksum) {
  Dump d = dump(module(patched(ledata, -1, 0x11)));
  EXPECT_EQ(d.code, omfdumpBadRecordCode);
  EXPECT_NE(d.out.find("MODEND32"), std::string::npos);
}

TEST(OmfDump, TwoByteIndexesAreRead) {
  // 130 names, so that the segment's name index 130 takes two bytes; the data record
  // names segment 1 with a two-byte index, and its offset follows the index.
  Bytes names = {4, 'C', 'O', 'D', 'E'};
  // Names 2 to 129 are 128 fillers, which leaves number 130 for "SEG". The contents come to 5 +
  // 256 + 4 = 265 bytes, so this record's length of 266 needs its high byte as well.
  for (int i = 2; i <= 129; ++i) names.insert(names.end(), {1, 'x'});
  names.insert(names.end(), {3, 'S', 'E', 'G'});
  // The bytes 0x80, 130 read as 0 * 256 + 130 = 130, and 0x80, 0x01 in the data record as 1, so
  // the long form also holds for an index that would fit one byte. Reading one byte too few would
  // shift all the fields behind the index.
  Bytes bytes = join({theadr, record(0x96, names), record(0x99, {0xA9, 8, 0, 0, 0, 0x80, 130, 1, 0}),
                      record(0xA1, {0x80, 0x01, 2, 0, 0, 0, 0x90}), modend});
  Dump d = dump(bytes);
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("SEGDEF32 1 \"SEG\" class \"CODE\""), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("LEDATA32 segment 1 \"SEG\" offset 0x00000002 length 1"), std::string::npos);
}

TEST(OmfDump, ThreadsNameTheirTargetsInLaterFixups) {
  // Threads as the writer defines them: target 0 = segment 1, frame 0 = the location,
  // then a fixup through frame thread 0 and target thread 0 with a displacement.
  Bytes threads = record(0x9D, {0x00, 0x01, 0x50});
  // The threads stand before the data record and must stay defined across it. Fix data 88 takes
  // frame and target from them and lacks the bit by which 56 drops the displacement, so four more
  // bytes follow, 10 hex.
  Bytes fix = record(0x9D, {0xE4, 0x01, 0x88, 0x10, 0, 0, 0});
  Dump d = dump(module(join({threads, ledata, fix})));
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("        THREAD target 0 = segment 1 \"CODE32\"\n"
                       "        THREAD frame 0 = of the location\n"),
            std::string::npos)
      << d.out;
  EXPECT_NE(d.out.find("FIXUP at 001 offset32 segment-relative, fixdata 88, frame thread 0 = of the "
                       "location, target thread 0 = segment 1 \"CODE32\", disp 0x10"),
            std::string::npos)
      << d.out;
}


// LNAMES contents of the names.
Bytes names(std::initializer_list<std::string> list) {
  Bytes contents;
  for (const std::string& name : list) {
    // The length is a single byte, so a name given here may have at most 255 characters.
    contents.push_back(uint8_t(name.size()));
    contents.insert(contents.end(), name.begin(), name.end());
  }
  return contents;
}

// The records written as plain byte lists carry their own length and a closing checksum of 0. The
// type index 82 01 of "table" is 2 * 256 + 1 = 513, and "buf" gets number 2 because commons share
// the count of the externals. The iterated data expands to 4 * 2 + 2 * 3 * 1 = 14 bytes, within
// the 16 of its segment.
TEST(OmfDump, ListsTheRecordFormsOfAThirtyTwoBitModule) {
  // Fixed names, segments, the groups and the thread record as a 32-bit module starts;
  // publics in two groups, an external, a near common; data with a fixup through the
  // threads, iterated data, code with a call to the external, line numbers with their
  // file-name table in a second record, and the end of a main module.
  Bytes bytes = join({
      record(0x80, {3, 't', '.', 'c'}),
      record(0x88, {0x80, 0xA1, 0x01, 'H', 'L', 'L', 0x00}),
      record(0x96, names({"CODE", "DATA", "CONST", "BSS", "CODE32", "DATA32", "CONST32", "BSS32",
                          "DGROUP", "FLAT"})),
      record(0x99, {0xA9, 6, 0, 0, 0, 5, 1, 0}),
      record(0x99, {0xA9, 8, 0, 0, 0, 6, 2, 0}),
      record(0x99, {0xA9, 16, 0, 0, 0, 7, 3, 0}),
      record(0x99, {0xA9, 0, 0, 0, 0, 8, 4, 0}),
      {0x9A, 0x08, 0x00, 0x09, 0xFF, 0x04, 0xFF, 0x02, 0xFF, 0x03, 0x00},
      {0x9A, 0x02, 0x00, 0x0A, 0x00},
      {0x9D, 0x0A, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x50, 0x45, 0x02, 0x00},
      record(0x91, {0, 1, 4, 'm', 'a', 'i', 'n', 0, 0, 0, 0, 0}),
      record(0x91, {1, 2, 5, 't', 'a', 'b', 'l', 'e', 4, 0, 0, 0, 0x82, 0x01}),
      record(0x8C, {4, 'p', 'u', 't', 's', 0}),
      record(0xB0, {3, 'b', 'u', 'f', 0, 0x62, 0x88, 0x00, 0x01, 0, 0}),
      record(0xA1, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
      record(0x9D, {0xE4, 0x04, 0x9C, 0xE4, 0x00, 0x99, 0x10, 0, 0, 0}),
      record(0xA3, {3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 2, 1, 2,
                    2, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0, 1, 0xFF}),
      record(0xA1, {1, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xC3}),
      record(0x9D, {0xA4, 0x01, 0x96, 0x01}),
      record(0x95, {0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 4, 0, 1, 0, 5, 0, 0, 0}),
      record(0x95, {0, 1, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 't', '.', 'c'}),
      record(0x8B, {0x81}),
  });
  Dump d = dump(bytes);
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(d.err, "");
  // The comparison begins at the first SEGDEF32, so that record's position and the three records
  // before it are left out of it.
  EXPECT_EQ(d.out.substr(d.out.find("SEGDEF32")),
            "SEGDEF32 1 \"CODE32\" class \"CODE\" acbp A9 dword public use32 length 0x6\n"
            "00005f SEGDEF32 2 \"DATA32\" class \"DATA\" acbp A9 dword public use32 length 0x8\n"
            "00006b SEGDEF32 3 \"CONST32\" class \"CONST\" acbp A9 dword public use32 length 0x10\n"
            "000077 SEGDEF32 4 \"BSS32\" class \"BSS\" acbp A9 dword public use32 length 0x0\n"
            "000083 GRPDEF 1 \"DGROUP\" 4 \"BSS32\" 2 \"DATA32\" 3 \"CONST32\"\n"
            "00008e GRPDEF 2 \"FLAT\"\n"
            "000093 FIXUPP32\n"
            "        THREAD target 0 = segment 1 \"CODE32\"\n"
            "        THREAD target 1 = segment 2 \"DATA32\"\n"
            "        THREAD target 2 = segment 3 \"CONST32\"\n"
            "        THREAD frame 0 = of the location\n"
            "        THREAD frame 1 = group 2 \"FLAT\"\n"
            "0000a0 PUBDEF32 group 0 segment 1 \"CODE32\"\n"
            "        \"main\" offset 0x00000000 type 0\n"
            "0000b0 PUBDEF32 group 1 \"DGROUP\" segment 2 \"DATA32\"\n"
            "        \"table\" offset 0x00000004 type 513\n"
            "0000c2 EXTDEF\n"
            "        1 \"puts\" type 0\n"
            "0000cc COMDEF\n"
            "        2 \"buf\" type 0 near size 0x100\n"
            "0000db LEDATA32 segment 2 \"DATA32\" offset 0x00000000 length 8\n"
            "        00000000: 01 00 00 00 00 00 00 00\n"
            "0000ec FIXUPP32\n"
            "        FIXUP at 004 offset32 segment-relative, fixdata 9C, frame thread 1 = group 2 "
            "\"FLAT\", target thread 0 = segment 1 \"CODE32\"\n"
            "        FIXUP at 000 offset32 segment-relative, fixdata 99, frame thread 1 = group 2 "
            "\"FLAT\", target thread 1 = segment 2 \"DATA32\", disp 0x10\n"
            "0000fa LIDATA32 segment 3 \"CONST32\" offset 0x00000000\n"
            "        repeat 4: 01 02\n"
            "        repeat 2 of 1 blocks:\n"
            "          repeat 3: ff\n"
            "00011a LEDATA32 segment 1 \"CODE32\" offset 0x00000000 length 6\n"
            "        00000000: e8 00 00 00 00 c3\n"
            "000129 FIXUPP32\n"
            "        FIXUP at 001 offset32 self-relative, fixdata 96, frame thread 1 = group 2 "
            "\"FLAT\", target external 1 \"puts\"\n"
            "000131 LINNUM32 group 0 segment 1 \"CODE32\"\n"
            "        lines: entry type 0, 2 entries\n"
            "        line 3 file 1 flags 00 offset 0x00000000\n"
            "        line 4 file 1 flags 00 offset 0x00000005\n"
            "00014f LINNUM32 group 0 segment 1 \"CODE32\"\n"
            "        files: first line 3, 2 entries, 1 files\n"
            "        file 1 \"t.c\"\n"
            "000165 MODEND32 type 81 main\n");
}

TEST(OmfDump, PairedLineNumbersFollowTheCvComment) {
  Bytes bytes = join({theadr, record(0x88, {0x80, 0xA1, 0x01, 'C', 'V', 0x00}), lnames, segdef,
                      record(0x95, {0, 1, 0, 0, 0, 0, 0, 0, 7, 0, 5, 0, 0, 0}), modend});
  Dump d = dump(bytes);
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("LINNUM32 group 0 segment 1 \"CODE32\"\n"
                       "        line 0 offset 0x00000000\n"
                       "        line 7 offset 0x00000005\n"),
            std::string::npos)
      << d.out;
}

// A finished run of the tabled form may be followed by a further run of the same
// segment; anything else after its file-name table is not line numbers.
TEST(OmfDump, ATabledLineRunMayBeFollowedByAnother) {
  // One record holds a whole run: a single line entry, then the file-name table with the same
  // first line.
  auto run = [](uint8_t line) {
    return record(0x95, {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, line, 0, 1, 0, 4, 0, 0, 0,
                         line, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 'a', '.', 'c'});
  };
  Dump d = dump(module(join({run(3), run(9)})));
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("        lines: entry type 0, 1 entries\n"
                       "        line 9 file 1 flags 00 offset 0x00000004\n"
                       "        files: first line 9, 1 entries, 1 files\n"
                       "        file 1 \"a.c\"\n"),
            std::string::npos)
      << d.out;
  // The word behind the segment index is 7, not the zero word that opens a further run, so the
  // record is refused.
  d = dump(module(join({run(3), record(0x95, {0, 1, 7, 0})})));
  EXPECT_EQ(d.code, omfdumpBadRecordCode);
  EXPECT_NE(d.err.find("line entries after the file-name table"), std::string::npos) << d.err;
}

TEST(OmfDump, StartAddressOfTheModuleEnd) {
  // Fix data 00 names frame and target each by a segment index, both 1, and keeps the
  // displacement, 10 hex. No thread or external is needed.
  Dump d = dump(join({theadr, lnames, segdef, record(0x8B, {0xC1, 0x00, 0x01, 0x01, 0x10, 0, 0, 0})}));
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("MODEND32 type C1 main start fixdata 00, frame segment 1 \"CODE32\", target "
                       "segment 1 \"CODE32\", disp 0x10\n"),
            std::string::npos)
      << d.out;
}

TEST(OmfDump, DeeplyNestedIteratedDataIsRefused) {
  Bytes blocks;
  // Forty levels each repeat one inner block once, around an innermost block with one data byte.
  // The fields are complete and the data would fit the segment, so it is the depth that gets the
  // record refused.
  for (int i = 0; i < 40; ++i) blocks.insert(blocks.end(), {1, 0, 0, 0, 1, 0});
  blocks.insert(blocks.end(), {1, 0, 0, 0, 0, 0, 1, 0xAA});
  Bytes contents = {1, 0, 0, 0, 0};
  contents.insert(contents.end(), blocks.begin(), blocks.end());
  Dump d = dump(module(record(0xA3, contents)));
  EXPECT_EQ(d.code, omfdumpBadRecordCode);
  EXPECT_NE(d.err.find("LIDATA32: iterated blocks nested deeper than 32"), std::string::npos) << d.err;
}

}  // namespace
