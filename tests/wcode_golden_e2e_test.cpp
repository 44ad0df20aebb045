// The W-code of small units against their golden files in wcode_cases/: NAME.c beside
// NAME.wcode, which holds the messages, then the code and data streams as the wcode tool
// dumps them. Options stand in the source's first line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

std::string streamsText(const StreamDumps& c) {
  return c.run.out + "== code\n" + dumpBody(c.dump[0]) + "== data\n" + dumpBody(c.dump[2]);
}

TEST(WcodeGolden, UnitsGiveTheirGoldenStreams) {
  const std::string directory = WCODE_CASES_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".wcode");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    StreamDumps dumps = compileToStreamDumps(c.source, fileText(directory + "/" + c.source), c.options);
    std::string text = streamsText(dumps);
    EXPECT_EQ(text, goldenText(c.expected, text)) << c.source;
  }
}

}  // namespace
