// The back end's symbol table of small units against their golden files in
// backend_symbols/: NAME.c beside NAME.symtab, which holds what wread prints of the
// symbols, the writers' lists and the segments, read at level 0 and at level 3.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

bool isSymbolTableLine(const std::string& line) {
  for (const char* start : {"symbol ", "typeentry ", "list ", "segment16 ", "thunksegment ", "module "})
    if (line.rfind(start, 0) == 0) return true;
  return false;
}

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
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    std::string text;
    compileKeepingStreams(c.source, fileText(directory + "/" + c.source), c.options,
                          [&](const std::vector<std::string>& streams, const RunOptions& run) {
                            ASSERT_EQ(streams.size(), 3u) << c.source;
                            for (const char* level : {"-O0", "-O3"}) {
                              RunResult read = runProgram(
                                  binDirectory() + "/wread",
                                  {level, "shm:" + streams[1], "shm:" + streams[2], "shm:" + streams[0]}, run);
                              EXPECT_EQ(read.exitCode, 0) << c.source << "\n" << read.err;
                              EXPECT_EQ(read.out.find("KJT4"), std::string::npos) << c.source;  // no back-end message
                              text += std::string("== level ") + (level + 2) + "\n" + symbolTableLines(read.out);
                            }
                          });
    EXPECT_EQ(text, fileText(c.expected)) << c.source;
  }
}

}  // namespace
