// The source listing: golden listings of small units in listings/ (NAME.c beside
// NAME.lst, the options in the source's first line, the include files of the folder
// beside it), the rows that only a driver block can set, and listings that cannot be
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace fs = std::filesystem;

namespace {

// Every run gets the same clock: 1000000000 seconds after the epoch, read in UTC, is the 09/09/01
// 01:46:40 that the header test expects. TMP differs from run to run, so the helpers add it
// themselves.
const std::vector<std::string> fixedEnvironment = {"TZ=UTC", "VTX_FIXED_TIME=1000000000",
                                                   "DPATH", "INCLUDE"};

// The text with every occurrence of from replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again: turning "\n" into "\r\n" moves on by two characters, past the new "\n".
  // The searched text must not be empty, since it would then match at each position and the loop
  // would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Compiled {
  RunResult run;
  std::string listing;  // the work directory's path written as WORK
};

// Compiles the folder's source in a fresh directory that holds the folder's headers too.
Compiled compileListed(const std::string& directory, const std::string& source,
                       std::vector<std::string> options) {
  TempDirectory work;
  // Copies the headers and the one source but not the golden NAME.lst, which would otherwise lie
  // where the compiler's own listing is looked for and could pass as its output.
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().extension() == ".h" || entry.path().filename() == source)
      fs::copy_file(entry.path(), work.path() + "/" + entry.path().filename().string());
  RunOptions run;
  run.env = fixedEnvironment;
  run.env.push_back("TMP=" + work.path());
  run.workingDirectory = work.path();
  options.push_back(source);
  Compiled c;
  c.run = runProgram(binDirectory() + "/mqz7cc", options, run);
  // The listing takes the stem of the source's name, so source_section.c gives source_section.lst.
  // When none was written, the string stays empty and the comparison with the golden text shows
  // the failure.
  std::string listing = work.path() + "/" + fs::path(source).stem().string() + ".lst";
  // The directory is new for each run, so its path has to be masked before the text can equal a
  // stored file.
  if (fs::exists(listing)) c.listing = replaced(fileText(listing), work.path(), "WORK");
  return c;
}

TEST(ListingGolden, UnitsGiveTheirGoldenListings) {
  const std::string directory = LISTING_CASES_DIRECTORY;
  std::vector<GoldenCase> cases = goldenCases(directory, ".lst");
  // Without this check, a wrong folder or suffix would leave the loop nothing to compare and the
  // test would pass.
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    Compiled compiled = compileListed(directory, c.source, c.options);
    // Only the listing is compared, not the exit code, because some units contain errors on
    // purpose and their messages belong to the golden text.
    EXPECT_EQ(compiled.listing, fileText(c.expected))
        << c.source << "\n" << firstDifference(compiled.listing, fileText(c.expected));
  }
}

// The lines of a text that start with the prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // A reverse search from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    // A last line without a line feed ends the loop, and a text that ends in one gives no extra
    // empty line.
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The front end on an empty source with the block's options, its listing read back.
Compiled listBlock(DriverBlockContents contents, const std::string& sourceName = "prog.c") {
  TempDirectory work;
  work.writeFile(sourceName, "");
  // The contents come by value, so these settings override the caller's block without changing it;
  // the switch test reads its own options again after the call.
  contents.setFileName(FN_SOURCE, sourceName);
  contents.setFileName(FN_LISTING, "prog.lst");
  contents.explicitOptions.setByte(OPT_J, explicitJAbsent);
  contents.options.setByte(OB_RUNTIME_ENV, 'e');
  contents.options.setU16(OB_PAGE_LENGTH, 66);
  // The front end gets the block by name, so the block has to be written before the program starts
  // and this object must live until the run is over.
  TestDriverBlock block("LST");
  block.writeWithStreams(contents);
  RunOptions run;
  run.env = fixedEnvironment;
  run.env.push_back("TMP=" + work.path());
  run.workingDirectory = work.path();
  Compiled c;
  c.run = runProgram(binDirectory() + "/mqz7fe", {block.name(), "0"}, run);
  if (fs::exists(work.path() + "/prog.lst")) c.listing = fileText(work.path() + "/prog.lst");
  return c;
}

// The cells of the switches first to last as the options set them.
std::string cells(const OptionRecord& options, size_t first, size_t last) {
  std::string row;
  for (size_t i = first; i < last; ++i) {
    // The table holds three characters a switch, with a blank third one for the short names. A
    // name of two or three characters and its sign make three or four, and the padding brings each
    // cell to five columns.
    std::string cell(optionLetters + 3 * i, optionLetters[3 * i + 2] == ' ' ? 2 : 3);
    cell += options.on(OptionSwitch(i)) ? "+" : "-";
    cell.resize(5, ' ');
    row += cell;
  }
  return row;
}

TEST(ListingFrame, ASourceNamePastTheTitleColumnsContinuesUnderTheHeader) {
  // The title has room for 89 characters: a name of 89 just fits, and one of 90 is the shortest
  // that must continue.
  for (size_t length : {89u, 90u}) {
    std::string name = std::string(length - 2, 'n') + ".c";
    DriverBlockContents contents;
    contents.options.set(OPT_L);
    contents.options.setU16(OB_ERROR_LIMIT, 0xFFFF);
    Compiled c = listBlock(contents, name);
    // For the name of 90 characters the cut drops the final "c", which is then expected alone on
    // the next line; for 89 nothing is cut and that line starts with blanks.
    std::string header = "\f" + name.substr(0, 89) + std::string(6, ' ') + "09/09/01 01:46:40";
    ASSERT_EQ(c.listing.rfind(header, 0), 0u) << length << "\n" << c.listing;
    std::string next = c.listing.substr(c.listing.find('\n') + 1, 2);
    EXPECT_EQ(next, length == 89 ? "  " : "c\n") << length;
  }
}

TEST(ListingOptions, SwitchRowsShowEverySwitchOffOrOn) {
  const std::string label = "Switches                            ";
  const std::string blank(36, ' ');
  for (bool on : {false, true}) {
    DriverBlockContents contents;
    // All switches are set alike first, and the three exceptions must follow or this loop would
    // overwrite them.
    for (size_t i = 0; i < optionSwitchCount; ++i) contents.options.set(OptionSwitch(i), on);
    // /L alone: no source section, and /P would take the unit's output.
    contents.options.set(OPT_Ls, 0);
    contents.options.set(OPT_L, 1);
    contents.options.set(OPT_P, 0);
    contents.options.setU16(OB_ERROR_LIMIT, 0xFFFF);
    Compiled c = listBlock(contents);
    const OptionRecord& o = contents.options;
    std::vector<std::string> rows = linesStartingWith(c.listing, label);
    ASSERT_EQ(rows.size(), 1u) << c.listing;
    EXPECT_EQ(rows[0], label + cells(o, 0, 18));
    // Both rows are searched as one string, so they must follow each other directly, with the
    // padding of their last cells kept. The first two rows hold 18 cells, 90 columns, each.
    EXPECT_NE(c.listing.find("\n" + blank + cells(o, 18, 36) + "\n" + blank +
                             cells(o, 36, optionSwitchCount) + "\n"),
              std::string::npos)
        << c.listing;
  }
}

TEST(ListingOptions, ValuedCellsShowTheirValuesAndTheDefaultsShort) {
  struct Case {
    const char* what;
    uint16_t left, right, limit;
    uint8_t sequence;
    const char* cells;
  };
  const Case cases[] = {
      {"defaults", 1, 0xFFFF, 0xFFFF, 0, "/Sg-  /Sq-  /N  "},
      {"margins, sequence and a limit", 5, 72, 20, 1, "/Sg5,72  /Sq73,80  /N20  "},
  };
  for (const Case& k : cases) {
    DriverBlockContents contents;
    contents.options.set(OPT_L);
    contents.options.setU16(OB_LEFT_MARGIN, k.left);
    contents.options.setU16(OB_RIGHT_MARGIN, k.right);
    contents.options.setU16(OB_ERROR_LIMIT, k.limit);
    contents.options.setByte(OB_SEQUENCE_ON, k.sequence);
    // The sequence columns are set in both cases, so the defaults case also shows that /Sq-
    // depends on the sequence byte alone and not on leftover columns.
    contents.options.setU16(OB_SEQUENCE_FIRST, 73);
    contents.options.setU16(OB_SEQUENCE_LAST, 80);
    Compiled c = listBlock(contents);
    EXPECT_NE(c.listing.find(k.cells + std::string("\n")), std::string::npos) << k.what << "\n"
                                                                             << c.listing;
  }
}

TEST(ListingOptions, MacroRowHoldsTheMacrosInForceHoweverLong) {
  DriverBlockContents contents;
  contents.options.set(OPT_L);
  contents.options.setU16(OB_ERROR_LIMIT, 0xFFFF);
  const std::string longValue(600, 'v');
  // X is defined and then undefined, so only Y and Z remain, in the order of their definition.
  contents.macros = {{"X", "1", 'D'}, {"Y", longValue, 'D'}, {"X", "", 'U'}, {"Z", "2", 'D'}};
  Compiled c = listBlock(contents);
  std::string row = "/DY=" + longValue + "  /DZ=2  ";
  // The row continues on lines indented by 36 blanks.
  std::string shown = std::string(36, ' ') + row.substr(0, 95) + "\n";
  // The row has 4 + 600 + 9 = 613 characters, which gives six lines of 95 and a last one of 43.
  for (size_t at = 95; at < row.size(); at += 95)
    shown += std::string(36, ' ') + row.substr(at, 95) + "\n";
  EXPECT_NE(c.listing.find(shown), std::string::npos) << c.listing;
  EXPECT_EQ(c.listing.find("/DX="), std::string::npos);
}

TEST(ListingFailures, AListingThatCannotBeWrittenEndsTheRunWithItsMessage) {
  struct Case {
    const char* what;
    std::string listing;
    std::string message;
  };
  // The two names fail at different moments: /dev/full can be opened but refuses the data, while a
  // directory cannot be opened for writing at all.
  const Case cases[] = {
      {"the full device", "/dev/full",
       "s.c(1:0) : severe error KJT0902: The output file /dev/full cannot be written.\n"},
      {"a directory", ".", "s.c(0:0) : severe error KJT0503: The listing file . cannot be created.\n"},
  };
  for (const Case& k : cases) {
    for (const char* option : {"-L", "-Ls"}) {
      TempDirectory work;
      RunResult r = compileSource(work, "int x;\n", {option, "-Fl" + k.listing});
      EXPECT_EQ(r.out, k.message) << k.what << " " << option;
      EXPECT_EQ(r.exitCode, 12) << k.what << " " << option;
    }
  }
}

TEST(ListingMessages, AMessageKeepsTheFileNameItWasReportedIn) {
  TempDirectory work;
  RunResult r = compileSource(work, "int a = b;\n#line 20 \"other.c\"\nint c = d;\n", {"-Ls"});
  EXPECT_EQ(r.out,
            "s.c(1:9) : error KJT0041: The identifier b is not declared.\n"
            "other.c(20:9) : error KJT0041: The identifier d is not declared.\n");
}

TEST(ListingClosing, TheSummaryCountsWhatWasReportedUpToTheErrorLimit) {
  TempDirectory work;
  // The third error, f, lies past the limit and must not be counted, so the summary says 3 and not
  // 4.
  RunResult r = compileSource(work, "int a = b;\nint c = d;\nint e = f;\n", {"-L", "-N1"});
  EXPECT_EQ(r.exitCode, 12);
  // b and d, and the message of the limit.
  EXPECT_NE(fileText(work.path() + "/s.lst").find("\n          3                    0  "
                                                  "                      0                   3"),
            std::string::npos);
}

TEST(ListingClosing, AFatalMessageStillFinishesTheListing) {
  for (const char* option : {"-L", "-Ls"}) {
    TempDirectory work;
    // The source includes itself, so the nesting can only end in the fatal message.
    RunResult r = compileSource(work, "#include \"s.c\"\n", {option});
    EXPECT_EQ(r.exitCode, 12) << option;
    std::string listing = fileText(work.path() + "/s.lst");
    EXPECT_NE(listing.find("KJT0242     40"), std::string::npos) << option;
    EXPECT_NE(listing.find("E N D   O F   C O M P I L A T I O N"), std::string::npos) << option;
  }
}

TEST(ListingSource, LinesEndedByCarriageReturnsListAsTheOthers) {
  const std::string source = "int a;\n\tint b = c;\nint f(void) { return a; }\n";
  std::string listings[2];
  for (int crlf = 0; crlf < 2; ++crlf) {
    TempDirectory work;
    work.writeFile("s.c", crlf ? replaced(source, "\n", "\r\n") : source);
    RunOptions run;
    // The fixed time also makes the page headers of the two listings equal, which the comparison
    // of whole texts needs.
    run.env = fixedEnvironment;
    run.workingDirectory = work.path();
    // The result is not checked, since c is undeclared and the compilation reports an error; its
    // message is part of what both listings must show alike.
    runProgram(binDirectory() + "/mqz7cc", {"-Ls", "s.c"}, run);
    listings[crlf] = fileText(work.path() + "/s.lst");
  }
  // One known line is checked first, because two listings that were both empty would also be
  // equal.
  EXPECT_NE(listings[0].find("    3     1 |int f(void) { return a; }"), std::string::npos)
      << listings[0];
  EXPECT_EQ(listings[1], listings[0]);
}

TEST(ListingClosing, PreprocessedOutputAndListingAreBothWritten) {
  TempDirectory work;
  RunResult r = compileSource(work, "int a = 1;\n", {"-P", "-Ls"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(fileText(work.path() + "/s.i").find("int a = 1;\n"), std::string::npos);
  EXPECT_NE(fileText(work.path() + "/s.lst").find("|int a = 1;"), std::string::npos);
}

}  // namespace
