// Assembler listings of small units against their golden files in asm_listing/: NAME.c
// beside NAME.asm, the listing that `mqz7cc -O -Fa` writes of it (as s.c), with the folder
// as include directory. Options stand in the source's first line.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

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
    // A listing that fits in the buffer leaves no temporary file behind.
    EXPECT_EQ(filesOf(work), (std::set<std::string>{"s.c", "s.obj", "s.asm"})) << c.source;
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
