// The back end's symbol table of small units against their golden files in
// backend_symbols/: NAME.c beside NAME.symtab, which holds what wread prints of the
// symbols, the writers' lists and the segments, read at level 0 and at level 3.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

// Searching backwards from position 0 can match only at the start of the line, so indented detail
// lines do not count. The space ending each mark keeps longer words, such as "symbols", from
// passing.
bool isSymbolTableLine(const std::string& line) {
  for (const char* start : {"symbol ", "typeentry ", "list ", "segment16 ", "thunksegment ", "module "})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

// Kept lines stay in the report's order and each gets a newline, even if the report's last line
// had none.
std::string symbolTableLines(const std::string& report) {
  std::istringstream lines(report);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (isSymbolTableLine(line)) kept += line + "\n";
  return kept;
}

TEST(BackendSymbols, UnitsGiveTheirGoldenSymbolTables) {
  const std::string directory = BACKEND_SYMBOLS_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".symtab");
  // Without a case the loop below would check nothing and the test would pass.
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    std::string text;
    compileKeepingStreams(c.source, fileText(directory + "/" + c.source), c.options,
                          [&](const std::vector<std::string>& streams, const RunOptions& run) {
                            // A failed ASSERT returns from the lambda alone: text stays empty, the
                            // comparison below still runs and the next unit follows.
                            ASSERT_EQ(streams.size(), 3u) << c.source;
                            for (const char* level : {"-O0", "-O3"}) {
                              RunResult read = runWreadOnStreams({level}, streams, run);
                              EXPECT_EQ(read.exitCode, 0) << c.source << "\n" << read.err;
                              EXPECT_EQ(read.out.find("KJT4"), std::string::npos) << c.source;  // no back-end message
                              // Both levels go into one text and so into one golden file; level +
                              // 2 skips "-O", which gives "== level 0" and "== level 3".
                              text += std::string("== level ") + (level + 2) + "\n" + symbolTableLines(read.out);
                            }
                          });
    EXPECT_EQ(text, goldenText(c.expected, text)) << c.source;
  }
}

// The bytes of the public data segment as wread prints its plain chunks.
std::string publicDataBytes(const std::string& report) {
  std::istringstream lines(report);
  std::string bytes;
  bool inSegment = false;
  for (std::string line; std::getline(lines, line);) {
    // Each segment header sets the state anew, so chunks count until a header with another code or
    // number follows.
    if (line.rfind("datasegment ", 0) == 0) inSegment = line.rfind("datasegment code 8 ", 0) == 0;
    size_t at = line.find(" plain bytes=");
    if (!inSegment || line.rfind("  chunk offset=", 0) != 0 || at == std::string::npos) continue;
    // 15 is the length of "  chunk offset=" and 13, below, that of " plain bytes="; stoul stops at
    // the first character that is no digit.
    size_t offset = std::stoul(line.substr(15));
    std::string hex = line.substr(at + 13);
    // Two hex digits make a byte, so a chunk at offset 8 starts at digit 16. After seven bytes
    // there are 14 digits, and two zeros fill the gap; without them replace would throw for a
    // position past the end.
    if (bytes.size() < 2 * offset) bytes.resize(2 * offset, '0');
    bytes.replace(2 * offset, hex.size(), hex);
  }
  return bytes;
}

TEST(BackendSymbols, InitialisedDataHasThePeersBytes) {
  const char* const gcc = "/usr/bin/gcc";
  const char* const objcopy = "/usr/bin/objcopy";
  if (access(gcc, X_OK) != 0 || access(objcopy, X_OK) != 0) GTEST_SKIP() << "the peer is not installed";
  // The mixed sizes make padding: small takes bytes 4 and 5, letter byte 6, and one starts at 8
  // after a filler byte. The sign bit of -0.0 keeps ratio from being all zero bits, which gcc
  // would place in .bss, outside the section read here.
  const std::string source =
      "int counter = 5;\nshort small = -2;\nchar letter = 'q';\nfloat one = 1.0f;\n"
      "char text[8] = \"abc\";\nint table[3] = {1, 2};\ndouble ratio = -0.0;\n";
  TempDirectory work;
  work.writeFile("p.c", source);
  // -fno-toplevel-reorder keeps the variables in source order, on which every offset in the
  // comparison depends.
  RunResult peer = runProgram(gcc, {"-m32", "-fno-toplevel-reorder", "-fno-common", "-O0", "-c",
                                    work.path() + "/p.c", "-o", work.path() + "/p.o"});
  if (peer.exitCode != 0) GTEST_SKIP() << "the peer cannot build 32-bit objects";
  ASSERT_EQ(runProgram(objcopy, {"-O", "binary", "--only-section=.data", work.path() + "/p.o",
                                 work.path() + "/p.bin"}).exitCode, 0);
  std::string expected;
  // As a signed char, 0xfe would widen and print as fffffffe, of which the buffer would keep "ff".
  for (unsigned char byte : fileText(work.path() + "/p.bin")) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    expected += hex;
  }
  std::string report;
  compileKeepingStreams("p.c", source, {}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u);
    report = runProgram(binDirectory() + "/wread", {"shm:" + streams[1], "shm:" + streams[2], "shm:" + streams[0]},
                        run).out;
  });
  EXPECT_EQ(publicDataBytes(report), expected) << report;
}

}  // namespace

// The alias sets and classes of a unit at level 1, as the optimizer reads them: whether
// a store through one symbol may change another.
TEST(BackendSymbols, AliasClassesTellWhichStoresMayChangeWhichObjects) {
  const std::string source =
      "int e;\nint e2;\nconst int ce = 1;\ndouble d;\nchar *cp;\n"
      "int main(void)\n{\n  int local = 1;\n  int addressed = 2;\n  int *p = &addressed;\n"
      "  short *sp = 0;\n  *p = e + local + *cp + *sp;\n  d = *(double *)cp;\n  return ce;\n}\n";
  struct Case {
    const char* changed;
    const char* through;
    bool may;
  };
  // The second name is a pointer's target type, an object or a function. A character pointer may
  // change any object tried here, other pointers those of their own type; the constant ce and
  // local, whose address is never taken, stay out of reach.
  const Case cases[] = {
      {"e", "sint*", true},           {"addressed", "sint*", true}, {"local", "sint*", false},
      {"e", "sshort*", false},      {"e", "uchar*", true},
      {"d", "double*", true},         {"d", "sint*", false},        {"cp", "uchar*", true},
      {"e", "e", true},               {"e2", "e", false},
      {"ce", "sint*", false},         {"e", "main", true},          {"local", "main", false},
  };
  compileKeepingStreams("a.c", source, {"-O1"}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    RunResult read = runWreadOnStreams({"--aliases"}, streams, run);
    ASSERT_EQ(read.exitCode, 0) << read.err << read.out;
    for (const Case& c : cases) {
      // The closing newline makes the whole name match. A row with may false passes when its line
      // is absent, so its names must be spelled as wread prints them.
      std::string line = std::string("alias ") + c.changed + " " + c.through + "\n";
      EXPECT_EQ(read.out.find(line) != std::string::npos, c.may) << line << read.out;
    }
  });
}
