// Object modules that an independent assembler writes, listed: every record sound, the
// names, segments, groups, publics and externals as the source declares them, and each
// fixup under the instruction whose bytes it patches.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "omf_dump.h"

namespace {

// The tests expect exact offsets from this text, so a change here moves them. The code takes 0x29
// bytes with helper's ret as the last, at 0x28; message takes 4 bytes, so table + 4 is offset 8 in
// DATA32.
constexpr char source[] = R"(
        extern  printf
        extern  counter
        global  main
        global  message
        common  shared 8

segment CODE32 public align=16 use32 class=CODE
main:
        push    ebp
        mov     ebp, esp
        push    dword message
        call    printf
        add     esp, 4
        mov     eax, [counter]
        mov     ecx, [table + 4]
        mov     [shared], ecx
        call    helper
        pop     ebp
        ret
helper:
        ret

segment DATA32 public align=4 use32 class=DATA
message: db      "hi", 10, 0
table:   dd      main, helper, message
group DGROUP DATA32
)";

// The assembler's object of the source, or an empty path when it is not installed.
std::string assemble(const std::string& text) {
  // Asked beforehand so that a missing assembler skips the tests, while a failure to assemble the
  // source counts as a test failure.
  if (std::system("nasm -v >/dev/null 2>&1") != 0) return "";
  std::string pattern = (std::filesystem::temp_directory_path() / "omfdump.XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern holds the real directory from here on.
  if (!mkdtemp(pattern.data())) return "";
  std::filesystem::path dir = pattern;
  // The unnamed stream closes at the end of the statement, so the text is on disk before nasm
  // reads it.
  std::ofstream(dir / "unit.asm") << text;
  // Run inside the directory so that nasm gets the bare file name, which the THEADR record is
  // expected to show.
  std::string command = "cd " + dir.string() + " && nasm -f obj -o unit.obj unit.asm";
  // ASSERT_EQ cannot be used in a function that returns a value. The path is returned even after a
  // failure, so TearDown still removes the directory.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return (dir / "unit.obj").string();
}

// Each expected line appears in the listing, in this order.
void expectLinesInOrder(const std::string& listing, const std::vector<std::string>& lines) {
  size_t from = 0;
  for (const std::string& line : lines) {
    // The newline ties a match to the end of a listing line but not to its start, so most expected
    // lines can leave out the record's offset. Other lines may lie between two matches.
    size_t at = listing.find(line + "\n", from);
    ASSERT_NE(at, std::string::npos) << "missing after offset " << from << ": " << line << "\n" << listing;
    from = at + line.size();
  }
}

class NasmObjects : public testing::Test {
 protected:
  void SetUp() override {
    object_ = assemble(source);
    if (object_.empty()) GTEST_SKIP() << "nasm is not installed";
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, when there is no directory to remove. The object's
    // parent is the directory made for this one test.
    if (!object_.empty()) std::filesystem::remove_all(std::filesystem::path(object_).parent_path());
  }
  std::string object_;
};

TEST_F(NasmObjects, HeaderRecordsNameWhatTheSourceDeclares) {
  std::string out, err;
  ASSERT_EQ(runOmfdump({object_}, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  // The three entries of table hold the offsets main 0, helper 0x28 and message 0, each with a
  // fixup at 4, 8 and 0xc. Message is framed by DGROUP because its segment belongs to that group;
  // CODE32 is in no group.
  expectLinesInOrder(out, {
      "000000 THEADR \"unit.asm\"",
      "        2 \"CODE32\"",
      "        3 \"CODE\"",
      " SEGDEF 1 \"CODE32\" class \"CODE\" overlay \"\" acbp 69 para public use32 length 0x29",
      " SEGDEF 2 \"DATA32\" class \"DATA\" overlay \"\" acbp A9 dword public use32 length 0x10",
      " GRPDEF 1 \"DGROUP\" 2 \"DATA32\"",
      " PUBDEF group 0 segment 1 \"CODE32\"",
      "        \"main\" offset 0x00000000 type 0",
      " PUBDEF group 1 \"DGROUP\" segment 2 \"DATA32\"",
      "        \"message\" offset 0x00000000 type 0",
      " EXTDEF",
      "        1 \"printf\" type 0",
      "        2 \"counter\" type 0",
      " COMDEF",
      "        3 \"shared\" type 0 far 8 x 0x1",
      " LEDATA segment 2 \"DATA32\" offset 0x00000000 length 16",
      "        00000000: 68 69 0a 00 00 00 00 00 28 00 00 00 00 00 00 00",
      " FIXUPP32",
      "        FIXUP at 004 offset32 segment-relative, fixdata 54, frame of the target, target segment 1 \"CODE32\"",
      "        FIXUP at 008 offset32 segment-relative, fixdata 54, frame of the target, target segment 1 \"CODE32\"",
      "        FIXUP at 00c offset32 segment-relative, fixdata 14, frame group 1 \"DGROUP\", target segment 2 \"DATA32\"",
      " MODEND32 type 00",
  });
}

TEST_F(NasmObjects, CodeListingPutsEachFixupUnderItsInstruction) {
  std::string out, err;
  ASSERT_EQ(runOmfdump({"--code", object_}, &out, &err), 0) << err;
  const std::string fixup = "                  fixup at ";
  // Operands show the bytes before linking: call printf has displacement 0 and so points at 0xd,
  // the next instruction. A fixup lies behind the opcode bytes, at 4 for the push at 3 and at 0x17
  // for the two-byte opcode at 0x15. The call to helper stays in its segment, is already resolved
  // (0x26 + 2 = 0x28) and has no fixup.
  expectLinesInOrder(out, {
      " LEDATA segment 1 \"CODE32\" offset 0x00000000 length 41",
      "        00000000  55                       push ebp",
      "        00000003  68 00 00 00 00           push 0",
      fixup + "004 offset32 segment-relative, fixdata 14, frame group 1 \"DGROUP\", target segment 2 \"DATA32\"",
      "        00000008  e8 00 00 00 00           call 0xd",
      fixup + "009 offset32 self-relative, fixdata 56, frame of the target, target external 1 \"printf\"",
      "        00000010  a1 00 00 00 00           mov eax, dword ptr [0]",
      fixup + "011 offset32 segment-relative, fixdata 56, frame of the target, target external 2 \"counter\"",
      "        00000015  8b 0d 08 00 00 00        mov ecx, dword ptr [8]",
      fixup + "017 offset32 segment-relative, fixdata 14, frame group 1 \"DGROUP\", target segment 2 \"DATA32\"",
      "        0000001b  89 0d 00 00 00 00        mov dword ptr [0], ecx",
      fixup + "01d offset32 segment-relative, fixdata 56, frame of the target, target external 3 \"shared\"",
      "        00000021  e8 02 00 00 00           call 0x28",
      "        00000028  c3                       ret",
  });
  EXPECT_EQ(out.find("00000000: 55"), std::string::npos) << "the code is listed, not dumped";
}

TEST_F(NasmObjects, CutOffObjectIsRefused) {
  std::ifstream in(object_, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // The cuts take the last byte of the final record, end the file halfway, and leave two bytes,
  // too few for a record's type and 16-bit length.
  for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t(2)}) {
    std::string out, err;
    std::vector<uint8_t> head(bytes.begin(), bytes.begin() + cut);
    EXPECT_EQ(dumpObjectModule(head, OmfDumpOptions{true}, &out, &err), omfdumpBadRecordCode) << cut;
    EXPECT_NE(err.find("omfdump: record at 0x"), std::string::npos) << err;
  }
}

// Uses no fixture, so it runs even where nasm is not installed.
TEST(OmfdumpProgram, RefusesAMissingFileAndABadCommandLine) {
  std::string out, err;
  EXPECT_EQ(runOmfdump({"/nonexistent/x.obj"}, &out, &err), omfdumpBadRecordCode);
  EXPECT_NE(err.find("cannot read /nonexistent/x.obj"), std::string::npos);
  EXPECT_EQ(runOmfdump({}, &out, &err), omfdumpUsageCode);
  EXPECT_EQ(runOmfdump({"--list", "a.obj"}, &out, &err), omfdumpUsageCode);
}

}  // namespace
