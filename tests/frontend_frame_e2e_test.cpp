// The front end's frame run as a program: start-up from a driver block, the report of
// messages with their severities, the error limit and the warning threshold, exit
// codes, and the termination signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "e2e_test_support.h"

namespace {

// An entry without = leaves the variable unset, as the TZ case of the time zone test relies on.
// The time is in seconds since 1970, so 1000000000 is 2001-09-09 01:46:40 UTC.
const std::vector<std::string> fixedEnvironment = {"TZ=UTC", "VTX_FIXED_TIME=1000000000",
                                                   "DPATH", "INCLUDE", "TMP=/tmp"};

// For runs that start a program directly. runBlock adds the same environment itself, so its
// callers pass plain RunOptions.
RunOptions fixed() {
  RunOptions options;
  options.env = fixedEnvironment;
  return options;
}

std::string frontEnd() { return binDirectory() + "/mqz7fe"; }

// Options as the driver writes them by default: no limit, warnings shown.
DriverBlockContents defaultBlock() {
  DriverBlockContents c;
  c.options.set(OPT_Ge);
  c.options.setByte(OB_LANGUAGE_LEVEL, LANG_EXTENDED);
  c.options.setU16(OB_WARNING_THRESHOLD, 0);
  // 0xFFFF means no limit, while 0 is a real limit that the first counted message already exceeds.
  c.options.setU16(OB_ERROR_LIMIT, 0xFFFF);
  c.options.setByte(OB_RUNTIME_ENV, 'e');
  c.explicitOptions.setByte(OPT_J, explicitJAbsent);
  c.setFileName(FN_SOURCE, "prog.c");
  c.setFileName(FN_LISTING, "prog.lst");
  return c;
}

// The working directory of the runs: an empty prog.c, the source of defaultBlock.
const std::string& sourceDirectory() {
  static TempDirectory directory;
  // The comma expression writes prog.c once, at the first call, after the directory exists. All
  // runs without a working directory of their own share it.
  static bool written = (directory.writeFile("prog.c", ""), true);
  (void)written;
  return directory.path();
}

// Encodes the contents into a fresh block, writes it with its streams and starts the front end on
// it. The block object must live until the run has ended, so it is a local here.
RunResult runBlock(const DriverBlockContents& contents, RunOptions options = {}) {
  if (options.workingDirectory.empty()) options.workingDirectory = sourceDirectory();
  TestDriverBlock block("DRV");
  block.writeWithStreams(contents);
  // The fixed entries go in front, so that an entry the caller gives for the same variable comes
  // later and takes effect.
  options.env.insert(options.env.begin(), fixedEnvironment.begin(), fixedEnvironment.end());
  return runProgram(frontEnd(), {block.name(), "0"}, options);
}

// Driver messages that the real message file holds, one per severity.
DriverMessage message(const char* severity) {
  // The severity leads the text of the message, and the two strings fill the places of the name
  // and the option in KJT0460. Thus message("10") is reported as line("warning").
  return {std::string(severity) + " KJT0460", {"9X", "/D"}};
}
// Messages printed once the source file is open carry its name.
std::string line(const char* word, const char* file = "prog.c") {
  // An empty file name gives the form of a run that ends before the source is opened: "(0:0) : "
  // with nothing in front.
  return std::string(file) + "(0:0) : " + word +
         " KJT0460: The name 9X given with /D does not start with a letter or an underscore; "
         "it is ignored.\n";
}
const std::string errorLimitLine =
    "(0:0) : error KJT0249: The number of errors exceeds the limit set by /N; the compilation "
    "ends.\n";

// The block name and one more argument are expected, so none, one and three are all refused.
TEST(FrontEndFrame, WrongArgumentCountEndsWith1AndNoOutput) {
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "0", "c"}}) {
    RunResult r = runProgram(frontEnd(), args, fixed());
    EXPECT_EQ(r.exitCode, 1) << args.size();
    EXPECT_EQ(r.out, "");
  }
}

TEST(FrontEndFrame, MissingOrMalformedBlockIsRefused) {
  // The process number keeps the name from matching a block that another run has made.
  std::string missing = "\\SHAREMEM\\NOSUCH" + std::to_string(getpid()) + ".DRV";
  RunResult r = runProgram(frontEnd(), {missing, "0"}, fixed());
  EXPECT_EQ(r.exitCode, 12);
  EXPECT_EQ(r.out, "(0:0) : severe error KJT0632: The shared memory or file " + missing +
                       " for the driver block or a W-code stream cannot be opened.\n");

  // Blocks that do not hold what they claim: cut inside the options, a string longer
  // than the block, a macro count far beyond it, a message cut short under /L.
  std::vector<uint8_t> full = encodeDriverBlock(defaultBlock());
  std::vector<std::vector<uint8_t>> damaged;
  // The full block serves as the base of each damaged copy, so that one thing only is wrong in
  // each and the refusal can be put down to it.
  damaged.emplace_back(full.begin(), full.begin() + 100);
  auto longString = full;
  storeU32(&longString[DB_STRINGS], 0x7FFFFFFF);
  damaged.push_back(longString);
  auto manyMacros = full;
  // The macro count is the sixth 32-bit field from DB_STRINGS on, hence the offset of 5 * 4 bytes.
  storeU32(&manyMacros[DB_STRINGS + 5 * 4], 0xFFFFFFFF);
  damaged.push_back(manyMacros);
  DriverBlockContents listed = defaultBlock();
  // The listing option is needed here: without it the message section is not read, and the cut
  // would go unnoticed.
  listed.options.set(OPT_L);
  listed.messages = {message("10")};
  auto cutMessage = encodeDriverBlock(listed);
  cutMessage.resize(cutMessage.size() - 2);
  damaged.push_back(cutMessage);

  for (size_t i = 0; i < damaged.size(); ++i) {
    TestDriverBlock block("BAD");
    // The bytes are written as they are, without the streams, since the front end must stop at the
    // block. The message names the block just as it names the missing one above.
    block.writeBytes(damaged[i]);
    RunResult bad = runProgram(frontEnd(), {block.name(), "0"}, fixed());
    EXPECT_EQ(bad.exitCode, 12) << i;
    EXPECT_EQ(bad.out, "(0:0) : severe error KJT0632: The shared memory or file " +
                           block.name() + " for the driver block or a W-code stream cannot be opened.\n")
        << i;
  }
}

// One run: setUp changes a fresh default block, then the messages are put in, and the console
// output and exit code must match exactly.
struct MessageCase {
  const char* what;
  std::function<void(DriverBlockContents&)> setUp;
  std::vector<DriverMessage> messages;
  std::string out;
  int exitCode;
};

TEST(FrontEndFrame, DriverMessagesAreReportedUnderAListing) {
  auto listing = [](DriverBlockContents& c) { c.options.set(OPT_L); };
  auto threshold = [](uint16_t severity) {
    return [severity](DriverBlockContents& c) {
      c.options.set(OPT_L);
      c.options.setU16(OB_WARNING_THRESHOLD, severity);
    };
  };
  // Uses the Ls listing option where the other set-ups use L, so the message section is shown to
  // be read under either.
  auto limit = [](uint16_t n) {
    return [n](DriverBlockContents& c) {
      c.options.set(OPT_Ls);
      c.options.setU16(OB_ERROR_LIMIT, n);
    };
  };
  // The exit code follows the highest severity met: 0 for 00, 4 for 10 and 20, 12 from 30 on.
  // Severities from 20 on count toward the limit. With a limit of 3 the messages 20, 30, 20 are
  // printed, the next 30 gives the limit line in its place, and the last 10 is never reached. A
  // run that ends this way has not opened the source, so its lines carry no file name.
  const MessageCase cases[] = {
      {"no messages", listing, {}, "", 0},
      {"informational only", listing, {message("00")}, line("informational"), 0},
      {"warning of 10", listing, {message("10")}, line("warning"), 4},
      {"warning of 20", listing, {message("20"), message("00")},
       line("warning") + line("informational"), 4},
      {"error", listing, {message("10"), message("30")}, line("warning") + line("error"), 12},
      {"severe error ends at once", listing, {message("40"), message("10")},
       line("severe error", ""), 12},
      {"unrecoverable error ends at once", listing, {message("50")},
       line("unrecoverable error", ""), 12},
      {"below the threshold: not shown, still counted", threshold(30),
       {message("10"), message("20")}, "", 4},
      {"the threshold keeps what reaches it", threshold(30), {message("10"), message("30")},
       line("error"), 12},
      {"the fourth error over a limit of 3", limit(3),
       {message("20"), message("30"), message("20"), message("30"), message("10")},
       line("warning", "") + line("error", "") + line("warning", "") + errorLimitLine,
       12},
      {"severities 0 and 10 do not count toward the limit", limit(1),
       {message("10"), message("00"), message("10"), message("20")},
       line("warning") + line("informational") + line("warning") + line("warning"), 4},
      {"a limit of 0", limit(0), {message("20")}, errorLimitLine, 12},
      {"without a listing the section is not read", [](DriverBlockContents&) {},
       {message("30")}, "", 0},
  };
  for (const auto& c : cases) {
    DriverBlockContents block = defaultBlock();
    c.setUp(block);
    block.messages = c.messages;
    RunResult r = runBlock(block);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
  }
}

TEST(FrontEndFrame, ListingOnlyMessagesAreCountedButNotPrinted) {
  DriverBlockContents block = defaultBlock();
  block.options.set(OPT_L);
  // KJT0463 gives no console line, while the KJT0460 after it must still be printed.
  block.messages = {{"20 KJT0463", {}}, message("10")};
  RunResult r = runBlock(block);
  EXPECT_EQ(r.out, line("warning"));
  EXPECT_EQ(r.exitCode, 4);
}

TEST(FrontEndFrame, MissingMessageFileGivesTheErrorLineAtEveryRetrieval) {
  // A copy of the program in a directory without message files.
  TempDirectory alone;
  std::string program = alone.path() + "/mqz7fe";
  // The front end finds no message file beside the copy, so each text it asks for fails. runBlock
  // cannot be used, as it starts the program in its usual place.
  std::filesystem::copy_file(frontEnd(), program);
  TestDriverBlock block("DRV");
  DriverBlockContents contents = defaultBlock();
  contents.options.set(OPT_L);
  contents.messages = {message("10"), message("30")};
  block.writeWithStreams(contents);
  RunOptions options = fixed();
  options.workingDirectory = sourceDirectory();
  RunResult r = runProgram(program, {block.name(), "0"}, options);
  // The listing asks for its own texts too, and for the message texts of its index at
  // the end; what the console shows of the messages stays in its order.
  std::string console;
  std::istringstream lines(r.out);
  for (std::string text; std::getline(lines, text);) {
    // The severity words are QHN0210 to QHN0216.
    static const std::regex listingText("retrieve QHN0(?!21[0-6]\\.)");
    // Drops the failed requests for listing texts, such as QHN0100, and keeps those for the
    // severity words, such as QHN0212 for a warning.
    if (std::regex_search(text, listingText)) continue;
    console += text + "\n";
  }
  // Cuts the text right after the last message line, since the requests for the listing's index
  // follow it and would otherwise be compared too.
  console.resize(console.rfind("prog.c(0:0)") + std::string("prog.c(0:0) :  KJT0460: \n").size());
  // Looks in the unfiltered output, because the loop above has taken this line out of the console
  // text.
  EXPECT_NE(r.out.find("Cannot retrieve QHN0100.\n"), std::string::npos);
  // Each message asks first for its severity word and then for its text. Both come back empty,
  // which leaves two blanks after the colon. The second message fails again in full, so the first
  // failure does not silence later ones.
  EXPECT_EQ(console,
            "ERROR: Message retrieval disabled. Cannot retrieve QHN0212.\n"
            "ERROR: Message retrieval disabled. Cannot retrieve KJT0460.\n"
            "prog.c(0:0) :  KJT0460: \n"
            "ERROR: Message retrieval disabled. Cannot retrieve QHN0214.\n"
            "ERROR: Message retrieval disabled. Cannot retrieve KJT0460.\n"
            "prog.c(0:0) :  KJT0460: \n");
  EXPECT_EQ(r.exitCode, 12);
}

TEST(FrontEndFrame, TerminationSignalPrintsOneLineAndEndsWith20) {
  RunOptions options;
  options.pendingInterrupt = true;
  RunResult r = runBlock(defaultBlock(), options);
  EXPECT_EQ(r.out, "(0:0) : termination KJT0003: The compilation was ended by a termination "
                   "request.\n");
  // The code 20 sets a termination apart from compile errors, which end with 12.
  EXPECT_EQ(r.exitCode, 20);
}

TEST(FrontEndFrame, FailedWriteOfStandardOutputIsNeverSuccess) {
  DriverBlockContents block = defaultBlock();
  block.options.set(OPT_L);
  block.messages = {message("00")};
  RunOptions options;
  // Every write to /dev/full fails for lack of space. An informational message alone would end
  // with 0, so the 12 can only come from the failed write.
  options.stdoutPath = "/dev/full";
  RunResult r = runBlock(block, options);
  EXPECT_EQ(r.exitCode, 12);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos);
}

TEST(FrontEndFrame, SourceFileThatCannotBeOpenedEndsWith12) {
  DriverBlockContents block = defaultBlock();
  block.options.set(OPT_Ls);  // no listing is written for it
  block.setFileName(FN_SOURCE, "missing.c");
  RunResult r = runBlock(block);
  // The severity is only error, yet the line has no file name, because the source was never
  // opened.
  EXPECT_EQ(r.out, "(0:0) : error KJT0506: The source file missing.c cannot be opened.\n");
  EXPECT_EQ(r.exitCode, 12);
}

TEST(FrontEndFrame, BannerUnderItsOption) {
  DriverBlockContents block = defaultBlock();
  block.options.setByte(OB_BANNER, 1);
  RunResult r = runBlock(block);
  EXPECT_EQ(r.exitCode, 0);
  // rfind from position 0 tests for a prefix. The build date after it changes, so it is not
  // compared.
  EXPECT_EQ(r.out.rfind("Tarnel front-end).  Built on ", 0), 0u) << r.out;
}

}  // namespace

namespace {

struct DriverCase {
  std::vector<std::string> args;
  std::string out;
  int exitCode;
};

TEST(FrontEndFrame, ThroughTheDriver) {
  const std::string warning =
      "prog.c(0:0) : warning KJT0460: The name 9X given with /D does not start with a letter or an "
      "underscore; it is ignored.\n";
  // The driver option gives severity and number, then the inserts, parted by colons. -W1 hides the
  // warning but the exit code stays 4; without -L or -Ls the message is ignored even at 30; under
  // -N1 the error uses up the limit and the next message exceeds it.
  const DriverCase cases[] = {
      {{"prog.c"}, "", 0},
      {{"-L", "--driver-message=10 KJT0460:9X:/D", "prog.c"}, warning, 4},
      {{"-W1", "-L", "--driver-message=10 KJT0460:9X:/D", "prog.c"}, "", 4},
      {{"--driver-message=30 KJT0460:9X:/D", "prog.c"}, "", 0},
      {{"-Ls", "-N1", "--driver-message=30 KJT0460:9X:/D", "--driver-message=20 KJT0460:9X:/D",
        "prog.c"},
       line("error", "") + errorLimitLine, 12},
  };
  TempDirectory work;
  work.writeFile("prog.c", "");
  for (const auto& c : cases) {
    RunOptions options = fixed();
    options.workingDirectory = work.path();
    RunResult r = runProgram(binDirectory() + "/mqz7cc", c.args, options);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
  }
  RunResult bad = runProgram(binDirectory() + "/mqz7cc", {"-Qx", "prog.c"}, fixed());
  // The driver refuses the option itself: exit code 2 and a line on standard error, with nothing
  // on standard output.
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("mqz7cc: "), std::string::npos);
}

// The compile time is the host's clock (fixed at 2001-09-09 01:46:40 UTC) in the zone
// that TZ gives in the system's form, the built-in EST5EDT when it is unset.
TEST(FrontEndFrame, CompileTimeFollowsTZInTheSystemsForm) {
  struct ZoneCase {
    const char* tz;
    const char* text;
  };
  // The zone's hours are counted westward. 01:46:40 UTC less 5 hours is 20:46:40 the day before,
  // and daylight time in September makes it 21:46:40. CET-1DST adds one hour and one more for
  // summer, giving 03:46:40. The two blanks in the date are those of __DATE__ for a day below 10.
  const ZoneCase cases[] = {
      {"TZ=UTC", "\"Sep  9 2001\" \"01:46:40\""},
      {"TZ", "\"Sep  8 2001\" \"21:46:40\""},
      {"TZ=EST5EDT,4,1,0,3600,10,-1,0,7200,3600", "\"Sep  8 2001\" \"21:46:40\""},
      {"TZ=EST5", "\"Sep  8 2001\" \"20:46:40\""},
      {"TZ=CET-1DST,3,-1,0,7200,9,-1,0,10800,3600", "\"Sep  9 2001\" \"03:46:40\""},
  };
  TempDirectory work;
  work.writeFile("prog.c", "__DATE__ __TIME__\n");
  for (const ZoneCase& c : cases) {
    RunOptions options = fixed();
    // Added after the TZ=UTC of the fixed environment, so that this entry takes effect.
    options.env.push_back(c.tz);
    options.workingDirectory = work.path();
    RunResult r = runProgram(binDirectory() + "/mqz7cc", {"-P", "prog.c"}, options);
    EXPECT_EQ(r.exitCode, 0) << c.tz << ": " << r.out;
    // With -P the preprocessed text goes to prog.i beside the source, not to standard output.
    const std::string preprocessed = fileText(work.path() + "/prog.i");
    EXPECT_NE(preprocessed.find(c.text), std::string::npos) << c.tz << ": " << preprocessed;
  }
}

}  // namespace
