// The symbol records that the end of a unit writes into the symbol stream (OPTN, DEF,
// SYM, SYMT, EMAP, SRC, SYMA, SYMB; the OPTN records of the stream's head come with them), dumped by the wcode tool and compared with the golden files in symbols/:
// NAME.c beside NAME.symbols: the messages, then the records in stream order without
// their offsets.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

const char* const symbolOperators[] = {" OPTN ", " DEF ", " SYM ", " SYMT ", " EMAP ", " SRC ", " SYMA ", " SYMB "};

std::string symbolRecords(const std::string& dump) {
  std::string records;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    for (const char* op : symbolOperators) {
      size_t at = line.find(op);
      if (at != std::string::npos && line.find_first_not_of("0123456789") == at) {
        records += line.substr(at + 1) + "\n";
        break;
      }
    }
  }
  return records;
}

TEST(SymbolRecords, UnitsGiveTheirGoldenSymbolRecords) {
  std::vector<GoldenCase> cases = goldenCases(SYMBOL_CASES_DIRECTORY, ".symbols");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    StreamDumps d = compileToStreamDumps("s.c", fileText(std::string(SYMBOL_CASES_DIRECTORY) + "/" + c.source),
                                         c.options);
    std::string text = d.run.out + symbolRecords(d.dump[1]);
    EXPECT_EQ(text, goldenText(c.expected, text)) << c.source << "\n" << d.dump[1];
  }
}

}  // namespace
