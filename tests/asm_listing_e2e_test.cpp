// Assembler listings of small units against their golden files in asm_listing/: NAME.c
// beside NAME.asm, the listing that `mqz7cc -O -Fa` writes of it (as s.c), with the folder
// as include directory. Options stand in the source's first line. With llvm-mc-14 each
// golden listing's instruction lines are also checked against the object's code by the
// cross-check tool (tools/asm_crosscheck).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

const char* const crossAssembler = "/usr/bin/llvm-mc-14";

// The cross-check of a listing against its object: empty when the code agrees.
std::string crossCheck(const std::string& listing, const std::string& object) {
  RunResult r = runProgram("/usr/bin/python3", {ASM_CROSSCHECK_TOOL, binDirectory() + "/omfdump", listing, object});
  return r.exitCode == 0 ? "" : r.out + r.err;
}

std::set<std::string> filesOf(const TempDirectory& work) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work.path()))
    names.insert(entry.path().filename().string());
  return names;
}

TEST(AsmListing, UnitsGiveTheirGoldenListings) {
  const std::string directory = ASM_LISTING_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".asm");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    TempDirectory work;
    std::vector<std::string> options = {"-O", "-Fa"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    RunResult compiled = compileSource(work, fileText(directory + "/" + c.source), options, directory);
    ASSERT_EQ(compiled.exitCode, 0) << c.source << "\n" << compiled.out << compiled.err;
    std::string listing = fileText(work.path() + "/s.asm");
    EXPECT_EQ(listing, goldenText(c.expected, listing)) << c.source;
    if (access(crossAssembler, X_OK) == 0) {
      EXPECT_EQ(crossCheck(work.path() + "/s.asm", work.path() + "/s.obj"), "") << c.source;
    }
    // A listing that fits in the buffer leaves no temporary file behind.
    EXPECT_EQ(filesOf(work), (std::set<std::string>{"s.c", "s.obj", "s.asm"})) << c.source;
  }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The ZOL model, which only the W-code's option c selects: zol_unit.c compiled with -Rn
// and its option c made 101, then listed by qwopt -A against zol_unit.zol.asm. The code segment is ZOQCODE, the
// trailer lists the module's own block as the object writes it, and ZOL3 names it.
TEST(AsmListing, TheZolModelGivesItsGoldenListing) {
  const std::string directory = ASM_LISTING_DIRECTORY;
  const std::string source = fileText(directory + "/zol_unit.c");
  StreamDumps d = compileToStreamDumps("zol_unit.c", source, {"-O", "-Rn"});
  ASSERT_EQ(d.run.exitCode, 0) << d.run.out << d.run.err;
  TempDirectory work;
  work.writeFile("z.txt", replaced(d.dump[1] + d.dump[2] + d.dump[0], "value=110 type=99", "value=101 type=99"));
  work.writeFile("zol_unit.c", source);
  RunOptions run;
  run.env = {"DPATH", "TMP=" + work.path()};
  run.workingDirectory = work.path();
  RunResult built = runProgram(binDirectory() + "/wcode", {"build", "z.txt", "z.wh", "z.wi", "z.w"}, run);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  RunResult compiled =
      runProgram(binDirectory() + "/qwopt", {"z.wh", "z.wi", "z.w", "-I", "1", "-O", "z.obj", "-A", "z.asm"}, run);
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::string listing = fileText(work.path() + "/z.asm");
  EXPECT_EQ(listing, goldenText(directory + "/zol_unit.zol.asm", listing));
  if (access(crossAssembler, X_OK) == 0) {
    EXPECT_EQ(crossCheck(work.path() + "/z.asm", work.path() + "/z.obj"), "");
  }
}

// A listing larger than its buffer goes through the temporary file: the text keeps its
// order and the temporary file is gone at the end.
TEST(AsmListing, ALargeListingKeepsItsOrderThroughTheTemporaryFile) {
  std::string source;
  const int count = 2000;
  for (int i = 0; i < count; ++i) source += "int item" + std::to_string(i) + " = " + std::to_string(i + 1) + ";\n";
  TempDirectory work;
  RunResult compiled = compileSource(work, source, {"-O", "-Fa"});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::string listing = fileText(work.path() + "/s.asm");
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    std::string line = "\r\nitem" + std::to_string(i) + "\tDD ";
    size_t found = listing.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
  EXPECT_EQ(listing.substr(listing.size() - 5), "END\r\n");
  EXPECT_EQ(filesOf(work), (std::set<std::string>{"s.c", "s.obj", "s.asm"}));
}

// A listing that cannot be created ends the run with its message and leaves the object.
TEST(AsmListing, AListingThatCannotBeCreatedIsReported) {
  TempDirectory work;
  RunResult compiled = compileSource(work, "int x = 1;\n", {"-O", "-Fano/such/dir/s.asm"});
  EXPECT_EQ(compiled.exitCode, 16) << compiled.out << compiled.err;
  EXPECT_NE(compiled.out.find("KJT4028"), std::string::npos) << compiled.out;
}

}  // namespace
