// The cross reference and the structure maps of the source listing, compared with the
// golden files in listing_sections/: NAME.c beside NAME.lst, which holds the listing
// from the page that starts the cross reference (or the maps) to the end of the maps,
// with the date stamp of the page headers masked and trailing blanks taken off.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "e2e_test_support.h"

namespace {

std::string sectionsOf(const std::string& listing) {
  std::istringstream in(listing);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  const std::regex stamp("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  size_t first = lines.size(), last = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool opening = lines[i].find("C R O S S") != std::string::npos ||
                   lines[i].find("S T R U C T U R E") != std::string::npos;
    if (opening && first == lines.size()) first = i > 0 ? i - 1 : 0;
    if (opening && lines[i].find("E N D") != std::string::npos) last = i;
  }
  std::string sections;
  for (size_t i = first; i <= last && i < lines.size(); ++i)
    sections += std::regex_replace(lines[i], stamp, "MM/DD/YY hh:mm:ss") + "\n";
  return sections;
}

TEST(ListingSections, UnitsGiveTheirGoldenCrossReferenceAndStructureMaps) {
  std::vector<GoldenCase> cases = goldenCases(LISTING_SECTIONS_DIRECTORY, ".lst");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    TempDirectory work;
    std::vector<std::string> options = c.options;
    options.push_back("-Fl");
    RunResult r = compileSource(work, fileText(std::string(LISTING_SECTIONS_DIRECTORY) + "/" + c.source), options);
    EXPECT_EQ(r.exitCode, 0) << c.source << "\n" << r.out << r.err;
    std::string got = sectionsOf(fileText(work.path() + "/s.lst"));
    EXPECT_EQ(got, fileText(c.expected)) << c.source << "\n" << firstDifference(got, fileText(c.expected)) << "\n" << got;
  }
}

}  // namespace
