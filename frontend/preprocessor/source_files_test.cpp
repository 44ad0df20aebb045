/*
 * Exercises the source-file layer on real files, pipes and a directory: opening, the include
 * search, numbering, reports, timestamps and block reads. A test typically builds a Tree, opens a
 * primary file in it, and drives the stack through include, popSourceFile or blocks, then compares
 * the entries and the queued messages. Layer, options and diagnostics are global, so the fixture
 * resets them on both sides of a test. Errors that end the process are checked in death tests,
 * whose child sends its report to standard error and removes its own tree.
 */
#include "preprocessor/source_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/front_end_state.h"
#include "base/options.h"
#include "preprocessor/front_end_tables_test_support.h"
#include "preprocessor/include_paths.h"

namespace fs = std::filesystem;

namespace {

// A temporary directory that lives as long as the object. The root is made canonical so that names
// built from it can be compared with the full names the layer stores, even when the temporary
// directory is reached through a symbolic link.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "mqz7-sources-XXXXXX").string();
    if (mkdtemp(pattern.data())) root_ = fs::canonical(pattern).string();
  }
  ~Tree() { remove(); }
  // Before a death test's exit, which runs no destructors.
  void remove() const {
    // Removing a tree that is already gone is no error here, so remove may run before the
    // destructor does.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Writes root/relative, making its directories; returns the full name.
  std::string write(const std::string& relative, const std::string& text = "") const {
    fs::path file = fs::path(root_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

 private:
  std::string root_;
};

// "30 KJT0504 name" for each queued message.
std::vector<std::string> queued() {
  // Entries accumulate until messageCount is set to 0, which is why tests that check in rounds
  // reset it first.
  std::vector<std::string> out;
  for (uint32_t i = 0; i < diagnostics.messageCount; ++i) {
    const MessageRecord& r = diagnostics.messageTable[i];
    out.push_back(std::to_string(r.severity) + " " + r.idText + " " + r.insert);
  }
  return out;
}

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }
std::string inAngles(const std::string& name) { return "<" + name + ">"; }

class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child runs the test again from its start, so it builds its own tree and
    // its own stack before reaching the statement that exits.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    connectReporterToReaders();
    unsetenv("DPATH");  // the real message file beside the test
    unsetenv("INCLUDE");
    // Timestamps are formatted in local time; a fixed zone makes their text the same on every
    // machine.
    setenv("TZ", "UTC", 1);
    optionRecord = OptionRecord{};
    driverImport.driverStrings = DriverStrings{};
    diagnostics = DiagnosticsState{};
    sourceFileLayer = SourceFileLayer{};
    initSourceFileNames();
  }
  void TearDown() override {
    // Closing comes first, since it finds the open entries through top, which the reset below
    // clears.
    closeAllSourceFiles();
    for (SourceFileEntry& entry : sourceFileLayer.sourceStack) std::free(entry.timestampText);
    std::free(sourceFileLayer.sourceFileNames.names);
    std::free(sourceFileLayer.fileNameWorkBuffer);
    sourceFileLayer = SourceFileLayer{};
    std::free(diagnostics.messageTable);
    diagnostics = DiagnosticsState{};
    optionRecord = OptionRecord{};
  }

  // The primary file with the include paths built for it, as the start-up does.
  void openPrimary(const std::string& name, const char* includeList = nullptr) {
    driverImport.driverStrings.strings[DS_INCLUDE_LIST] = includeList;
    // The paths are built from the primary file's name and the include list, so options and
    // INCLUDE must be set before this helper is called.
    buildIncludePaths(name.c_str());
    ASSERT_TRUE(openPrimarySource(name.c_str())) << name;
  }
  bool include(const std::string& operand) { return openIncludeFile(operand.c_str(), {}); }
  const SourceFileEntry& top() const { return *sourceFileLayer.top; }
  // Reads the top file block by block.
  std::vector<std::string> blocks() {
    std::vector<std::string> out;
    SourceFileEntry& entry = *sourceFileLayer.top;
    // The guard stops after 100 blocks, so a reader that never sets endReached fails the
    // comparison instead of hanging the test.
    for (int guard = 0; !entry.endReached && guard < 100; ++guard) {
      readSourceBlock(entry);
      // The bytes are copied at once, because the next refill overwrites the same block.
      out.emplace_back(entry.scanPosition, entry.bytesLeft);
    }
    return out;
  }
};

// Inside a death test: the report goes to standard output.
void reportToStderr() {
  // Pending output is flushed before descriptor 1 is pointed at standard error, the stream that a
  // death test matches against its pattern.
  std::fflush(stdout);
  dup2(2, 1);
}

TEST_F(SourceFileTest, PrimaryFileIsEntryZeroWithTheOptionsInForce) {
  Tree tree;
  std::string name = tree.write("src/prog.c", "int x;\n");
  optionRecord.setU16(OB_LEFT_MARGIN, 8);
  optionRecord.setU16(OB_RIGHT_MARGIN, 72);
  optionRecord.setByte(OB_SEQUENCE_ON, 1);
  optionRecord.setU16(OB_SEQUENCE_FIRST, 73);
  optionRecord.setU16(OB_SEQUENCE_LAST, 80);
  EXPECT_FALSE(sourceFileOpen());
  EXPECT_EQ(currentLine(), 0);
  openPrimary(name);
  EXPECT_TRUE(sourceFileOpen());
  EXPECT_STREQ(sourceFileName(0), name.c_str());
  // One file is open, so the table ends after number 0 and the next number gives null.
  EXPECT_EQ(sourceFileName(1), nullptr);
  EXPECT_EQ(top().name, sourceFileLayer.fileNameWorkBuffer);
  EXPECT_EQ(top().fileNumber, 0);
  EXPECT_EQ(top().angleLevel, 0);
  // The text int x; with its newline is 7 bytes, taken from the file when it was opened.
  EXPECT_EQ(top().size, 7u);
  EXPECT_NE(top().handle, -1);
  EXPECT_NE(top().block, nullptr);
  EXPECT_EQ(top().leftMargin, 8);
  EXPECT_EQ(top().rightMargin, 72);
  EXPECT_EQ(top().sequenceOn, 1);
  EXPECT_EQ(top().firstSequenceColumn, 73);
  EXPECT_EQ(top().lastSequenceColumn, 80);
  EXPECT_EQ(sourceFileLayer.lineCapacity, 4096u);
  advanceCurrentLine();
  advanceCurrentLine();
  EXPECT_EQ(currentLine(), 2);
  EXPECT_EQ(currentReportLine(), 2);
  EXPECT_EQ(currentFileIndex(), 0);
  EXPECT_TRUE(queued().empty());
}

TEST_F(SourceFileTest, PrimaryFileThatCannotBeOpenedIsReportedAndTurnsTheListingOff) {
  Tree tree;
  // OPT_Li is set along with the five switches that a failed open clears, to show that it alone
  // survives.
  for (OptionSwitch s : {OPT_L, OPT_La, OPT_Lf, OPT_Ls, OPT_Lx, OPT_Li}) optionRecord.set(s);
  std::string missing = tree.path("missing.c");
  std::string tooLong = tree.path(std::string(600, 'n') + ".c");
  // Three ways to fail: no such file, a directory, and a name longer than the 528-byte buffer,
  // which is refused before any open is tried. The report carries the name as given in all three.
  for (const std::string& name : {missing, tree.path(""), tooLong}) {
    diagnostics.messageCount = 0;
    EXPECT_FALSE(openPrimarySource(name.c_str())) << name;
    EXPECT_EQ(queued(), std::vector<std::string>{"30 KJT0506 " + name});
    // Entry 0 holds an empty name, not null, so a lookup of file 0 still yields a string.
    EXPECT_STREQ(sourceFileName(0), "");
    EXPECT_FALSE(sourceFileOpen());
    EXPECT_EQ(currentFileIndex(), 0);
  }
  for (OptionSwitch s : {OPT_L, OPT_La, OPT_Lf, OPT_Ls, OPT_Lx}) EXPECT_FALSE(optionRecord.on(s));
  EXPECT_TRUE(optionRecord.on(OPT_Li)) << "only the switches that write a listing";
}

// The quote path starts at the primary file's directory, even from an include file
// elsewhere; then the /I list, then INCLUDE.
TEST_F(SourceFileTest, QuotedIncludeIsSearchedBesideThePrimaryFileFirst) {
  Tree tree;
  std::string primary = tree.write("src/prog.c");
  std::string beside = tree.write("src/q.h");
  tree.write("inc/q.h");
  tree.write("env/q.h");
  std::string onlyOnI = tree.write("inc/i.h");
  std::string onlyInEnv = tree.write("env/e.h");
  std::string other = tree.write("other/o.h");
  tree.write("other/next.h");  // beside the includer only
  setenv("INCLUDE", tree.path("env").c_str(), 1);
  openPrimary(primary, tree.path("inc").c_str());

  // q.h exists in src, inc and env, and the one beside the primary file wins. i.h and e.h exist in
  // one directory each, which shows that the search goes on to the later ones.
  ASSERT_TRUE(include(inQuotes("q.h")));
  EXPECT_STREQ(top().name, beside.c_str());
  popSourceFile();
  ASSERT_TRUE(include(inQuotes("i.h")));
  EXPECT_STREQ(top().name, onlyOnI.c_str());
  popSourceFile();
  ASSERT_TRUE(include(inQuotes("e.h")));
  EXPECT_STREQ(top().name, onlyInEnv.c_str());
  popSourceFile();
  // The absolute name puts a file from other on top. next.h lies beside that file, yet is not
  // found: the includer's directory takes no part in the search.
  ASSERT_TRUE(include(inQuotes(other)));
  EXPECT_FALSE(include(inQuotes("next.h")));
  EXPECT_EQ(queued(), std::vector<std::string>{"30 KJT0504 next.h"});
  EXPECT_STREQ(top().name, other.c_str()) << "the includer continues";
}

TEST_F(SourceFileTest, AngleIncludeIsSearchedOnTheAnglePathOnly) {
  Tree tree;
  std::string primary = tree.write("src/prog.c");
  // Both files lie beside the primary file. only.h exists nowhere else and must not be found; q.h
  // also exists in inc, and that copy must be the one opened.
  tree.write("src/only.h");
  tree.write("src/q.h");
  std::string onI = tree.write("inc/q.h");
  std::string inEnv = tree.write("env/e.h");
  setenv("INCLUDE", tree.path("env").c_str(), 1);
  openPrimary(primary, tree.path("inc").c_str());
  ASSERT_TRUE(include(inAngles("q.h")));
  EXPECT_STREQ(top().name, onI.c_str());
  popSourceFile();
  ASSERT_TRUE(include(inAngles("e.h")));
  EXPECT_STREQ(top().name, inEnv.c_str());
  popSourceFile();
  EXPECT_FALSE(include(inAngles("only.h")));
  EXPECT_EQ(queued(), std::vector<std::string>{"30 KJT0504 only.h"});
}

TEST_F(SourceFileTest, XiLeavesIncludeOffTheSearch) {
  Tree tree;
  std::string primary = tree.write("src/prog.c");
  tree.write("env/e.h");
  setenv("INCLUDE", tree.path("env").c_str(), 1);
  // Set before openPrimary, because the option takes effect when the paths are built, not when an
  // include is searched.
  optionRecord.set(OPT_Xi);
  openPrimary(primary);
  EXPECT_FALSE(include(inAngles("e.h")));
  EXPECT_FALSE(include(inQuotes("e.h")));
  EXPECT_EQ(queued().size(), 2u);
}

TEST_F(SourceFileTest, AbsoluteNamesAreOpenedUnchangedAndNeverSearched) {
  Tree tree;
  std::string primary = tree.write("src/prog.c");
  std::string absolute = tree.write("abs/a.h");
  tree.write("inc/c:x.h");  // would be found if searched
  openPrimary(primary, tree.path("inc").c_str());
  // The backslashed form must open the same file and be stored under the name with slashes, like
  // the other two spellings.
  std::string backslashed = absolute;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // A dotted absolute name gets its full name.
  std::string dotted = tree.path("abs/../abs/./a.h");
  for (const std::string& name : {absolute, backslashed, dotted}) {
    ASSERT_TRUE(include(inQuotes(name))) << name;
    EXPECT_STREQ(top().name, absolute.c_str()) << name;
    popSourceFile();
  }
  // The colon in second place makes c:x.h absolute, so it is tried as it stands and the copy in
  // inc, which is on the path, stays unseen.
  EXPECT_FALSE(include(inAngles("c:x.h")));
  EXPECT_FALSE(include(inQuotes(tree.path("abs/none.h"))));
  EXPECT_EQ(queued(), (std::vector<std::string>{"30 KJT0504 c:x.h",
                                                "30 KJT0504 " + tree.path("abs/none.h")}));
}

TEST_F(SourceFileTest, FileNumbersAndAngleLevelsFollowTheIncludes) {
  Tree tree;
  std::string primary = tree.write("src/prog.c");
  std::string a = tree.write("src/a.h");
  std::string b = tree.write("inc/b.h");
  openPrimary(primary, tree.path("inc").c_str());
  // Each step is included from the one before. a.h starts at level 0, b.h in angle brackets raises
  // it to 1, the quoted a.h inside keeps 1, and the next angle include reaches 2.
  const struct {
    std::string operand;
    int32_t fileNumber;
    int16_t angleLevel;
  } nested[] = {{inQuotes("a.h"), 1, 0}, {inAngles("b.h"), 2, 1}, {inQuotes("a.h"), 3, 1},
                {inAngles("b.h"), 4, 2}};
  for (const auto& step : nested) {
    ASSERT_TRUE(include(step.operand)) << step.operand;
    EXPECT_EQ(currentFileIndex(), step.fileNumber);
    EXPECT_EQ(top().angleLevel, step.angleLevel) << step.operand;
    EXPECT_EQ(top().line, 0);
    // Moves only the counter of the file on top; the primary file's line is still 0 after all the
    // pops.
    advanceCurrentLine();
  }
  for (int32_t n = 4; n > 0; --n) {
    EXPECT_EQ(currentFileIndex(), n);
    popSourceFile();
  }
  popSourceFile();  // nothing on the primary file
  EXPECT_EQ(currentFileIndex(), 0);
  EXPECT_EQ(currentLine(), 0);
  // A failed include gives its number to the next file.
  EXPECT_FALSE(include(inQuotes("none.h")));
  ASSERT_TRUE(include(inQuotes("a.h")));
  EXPECT_EQ(currentFileIndex(), 5);
  const char* names[] = {primary.c_str(), a.c_str(), b.c_str(), a.c_str(), b.c_str(), a.c_str()};
  // The table still names files 1 to 4 after they were popped, and a file opened twice has an
  // entry for each opening.
  for (int32_t n = 0; n < 6; ++n) EXPECT_STREQ(sourceFileName(n), names[n]) << n;
  EXPECT_EQ(sourceFileName(6), nullptr);
}

TEST_F(SourceFileTest, NameTableGrowsByTwentyFiveSlots) {
  Tree tree;
  openPrimary(tree.write("prog.c"));
  std::string h = tree.write("h.h");
  // Popping after each include keeps the stack shallow while the numbers go on rising, so the
  // table fills without meeting the nesting limit.
  for (int i = 1; i <= 60; ++i) {
    ASSERT_TRUE(include(inQuotes("h.h"))) << i;
    popSourceFile();
  }
  // The table grows before file 25, to 50 slots, and before file 50, to 75. Numbers 0 to 60 need
  // 61 slots. Entries 24 and 25 below lie on either side of the first growth.
  EXPECT_EQ(sourceFileLayer.sourceFileNames.capacity, 75u);
  EXPECT_EQ(sourceFileLayer.fileCount, 60);
  EXPECT_STREQ(sourceFileName(60), h.c_str());
  EXPECT_STREQ(sourceFileName(24), h.c_str());
  EXPECT_STREQ(sourceFileName(25), h.c_str());
}

TEST_F(SourceFileTest, CheckoutTracesOpensAndRepeatedIncludes) {
  Tree tree;
  std::string primary = tree.write("prog.c");
  std::string h = tree.write("h.h");
  std::string g = tree.write("g.h");
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kc);
  openPrimary(primary);
  // The third include is compared with numbers 1 and 2 and matches number 1. prog.c becomes number
  // 4 and is compared with 1 to 3 only, so opening the primary file again is not reported.
  for (const char* name : {"h.h", "g.h", "h.h", "prog.c"}) {
    ASSERT_TRUE(include(inQuotes(name)));
    popSourceFile();
  }
  EXPECT_EQ(queued(), std::vector<std::string>{"10 KJT0841 " + h})
      << "the primary file is not compared";
  diagnostics.messageCount = 0;
  // With OPT_Kt alone the open itself is reported, although g.h is also a repeat by now.
  optionRecord.set(OPT_Kt);
  optionRecord.set(OPT_Kc, 0);
  ASSERT_TRUE(include(inQuotes("g.h")));
  EXPECT_EQ(queued(), std::vector<std::string>{"10 KJT0851 " + g});
  popSourceFile();
  diagnostics.messageCount = 0;
  // OPT_Kc is on and g.h is a repeat, so only the cleared checking byte can keep the queue empty.
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 0);
  optionRecord.set(OPT_Kc);
  ASSERT_TRUE(include(inQuotes("g.h")));
  EXPECT_TRUE(queued().empty()) << "checkout suspended";
}

TEST_F(SourceFileTest, OverlongIncludeNameIsReportedAsWritten) {
  Tree tree;
  openPrimary(tree.write("prog.c"));
  // 527 characters still fit the buffer with the terminator, so that name is searched for and not
  // found. 528 and 2000 do not fit and are reported from the operand. The message must look the
  // same either way.
  for (size_t length : {527u, 528u, 2000u}) {
    diagnostics.messageCount = 0;
    std::string name(length, 'x');
    EXPECT_FALSE(include(inQuotes(name))) << length;
    EXPECT_EQ(queued(), std::vector<std::string>{"30 KJT0504 " + name}) << length;
    EXPECT_EQ(currentFileIndex(), 0);
  }
}

TEST_F(SourceFileTest, CloseAllClosesEveryFile) {
  Tree tree;
  openPrimary(tree.write("prog.c"));
  tree.write("h.h");
  // The includes are left nested, so four files are open at once.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(include(inQuotes("h.h")));
  VtxHandle handles[4];
  // The handles are saved because closing overwrites them with -1. Closing a saved handle again
  // must fail, which proves that the file itself was closed and not just forgotten by its entry.
  for (int i = 0; i < 4; ++i) handles[i] = sourceFileLayer.sourceStack[i].handle;
  closeAllSourceFiles();
  EXPECT_EQ(sourceFileLayer.top, &sourceFileLayer.sourceStack[0]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sourceFileLayer.sourceStack[i].handle, -1);
    EXPECT_EQ(sourceFileLayer.sourceStack[i].block, nullptr);
    EXPECT_EQ(vtxClose(handles[i]), VTX_RC_INVALID_HANDLE) << "already closed";
  }
  closeAllSourceFiles();  // twice is harmless
}

TEST_F(SourceFileTest, TimestampIsTheLastWriteTimeOrTheFallback) {
  Tree tree;
  std::string name = tree.write("prog.c");
  utimbuf times{1000000000, 1678000089};  // Sun Mar  5 07:08:09 2023 UTC
  ASSERT_EQ(utime(name.c_str(), &times), 0);
  openPrimary(name);
  SourceFileEntry& entry = *sourceFileLayer.top;
  const char* text = fileTimestampText(entry);
  EXPECT_STREQ(text, "Sun Mar  5 07:08:08 2023") << "the file's record keeps two-second steps";
  EXPECT_EQ(fileTimestampText(entry), text) << "made once";
  std::free(entry.timestampText);
  // Without the text in the entry, the next request has to build it again, now from a closed
  // handle.
  entry.timestampText = nullptr;
  closeSourceFile(entry);  // its handle gives no information any more
  EXPECT_STREQ(fileTimestampText(entry), "Tue Jan  1  0:00:01 1991");
}

// contents is the whole file; blocks lists what successive refills must deliver, added newlines
// included.
struct BlockCase {
  const char* what;
  std::string contents;
  std::vector<std::string> blocks;
};

TEST_F(SourceFileTest, BlocksEndWithANewlineAndKeepCarriageReturnPairsTogether) {
  const std::string x4095(4095, 'x'), x4096(4096, 'x');
  // With 4095 characters before a \r\n pair, the first read ends on the carriage return, so 4095
  // bytes are delivered and the second block begins with the pair. When the carriage return is the
  // file's last byte, the size is reached in the same read, so it is delivered at once with a
  // newline added. 4096 characters also end in one block, the newline taking the byte after them.
  const BlockCase cases[] = {
      {"empty file", "", {"\n"}},
      {"no final newline", "int a;", {"int a;\n"}},
      {"final newline", "a\nb\n", {"a\nb\n"}},
      {"final carriage return", "a\r", {"a\r\n"}},
      {"exactly one block", x4096, {x4096 + "\n"}},
      {"pair across blocks", x4095 + "\r\nz\n", {x4095, "\r\nz\n"}},
      {"carriage return ends the file", x4095 + "\r", {x4095 + "\r\n"}},
      {"two blocks", x4096 + "yy", {x4096, "yy\n"}},
  };
  for (const BlockCase& c : cases) {
    Tree tree;
    ASSERT_TRUE(openPrimarySource(tree.write("p.c", c.contents).c_str()));
    EXPECT_EQ(blocks(), c.blocks) << c.what;
    // Counts the bytes that came from the file; the added newline is not among them.
    EXPECT_EQ(top().bytesRead, c.contents.size()) << c.what;
    readSourceBlock(*sourceFileLayer.top);
    EXPECT_EQ(top().bytesLeft, 0) << "nothing after the end: " << c.what;
    closeAllSourceFiles();
  }
  EXPECT_TRUE(queued().empty());
}

// A child process that writes text into the pipe name in pieces of piece bytes.
pid_t startPipeWriter(const std::string& name, const std::string& text, size_t piece) {
  // The child's open for writing waits until a reader opens the pipe, so the writer can be started
  // before the layer opens the file.
  pid_t child = fork();
  if (child != 0) return child;
  int fd = open(name.c_str(), O_WRONLY);
  for (size_t at = 0; fd >= 0 && at < text.size(); at += piece) {
    if (write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) break;
    // The pause gives the reader time to take one piece before the next arrives, so that short
    // reads occur.
    usleep(1000);
  }
  // Ends the child without running destructors, which would otherwise remove the tree the parent
  // is still using.
  _exit(fd >= 0 ? 0 : 1);
}

// A pipe has no size: it is read until a read delivers nothing, in whatever pieces its
// writer hands the text over.
TEST_F(SourceFileTest, PipeIsReadToItsEnd) {
  std::string program;
  for (int i = 0; i < 1000; ++i) program += "int v" + std::to_string(i) + ";\n";
  const std::string x4095(4095, 'x');
  // The full block ending in a newline is the delicate case: the read after it delivers nothing,
  // and no second newline may be added. With nothing written at all, the first read is already the
  // end and yields a single newline.
  const struct {
    const char* what;
    std::string contents;
    size_t piece;
    std::string read;
  } cases[] = {
      {"a program of many blocks", program, 1000, program},
      {"in pieces of a block", program, 4096, program},
      {"without a final newline", program + "end", 3000, program + "end\n"},
      {"exactly one block", x4095 + "\n", 4096, x4095 + "\n"},
      {"nothing", "", 1, "\n"},
  };
  for (const auto& c : cases) {
    Tree tree;
    std::string name = tree.path("p.c");
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    pid_t writer = startPipeWriter(name, c.contents, c.piece);
    ASSERT_TRUE(openPrimarySource(name.c_str())) << c.what;
    std::string read;
    for (const std::string& block : blocks()) read += block;
    int status = 0;
    // Waits until the pipe has been read to its end, so the writer is done; a zero status shows
    // that it could open the pipe.
    waitpid(writer, &status, 0);
    EXPECT_EQ(status, 0) << c.what;
    // Compared as a truth value, so a failure prints the two sizes and not thousands of bytes of
    // text.
    EXPECT_TRUE(read == c.read) << c.what << ": " << read.size() << " bytes, not " << c.read.size();
    EXPECT_EQ(top().bytesRead, c.contents.size()) << c.what;
    closeAllSourceFiles();
  }
  EXPECT_TRUE(queued().empty());
}

// The file is cut after the open: the reads end at the new end and say so.
TEST_F(SourceFileTest, FileCutShortIsReportedAndEndsWithoutLooping) {
  // Cut from 10 bytes to 0, the first read is empty: one block. Cut from 9000 to 5000, the reads
  // give 4096, 904 and 0 bytes: three blocks, the last a lone newline. Cut from 4096 to 4095, one
  // read falls short and an empty one follows: two blocks.
  const struct {
    uint32_t before, after;
    size_t blockCount;
  } cases[] = {{10, 0, 1}, {9000, 5000, 3}, {4096, 4095, 2}};
  for (const auto& c : cases) {
    Tree tree;
    std::string name = tree.write("p.c", std::string(c.before, 'a'));
    diagnostics.messageCount = 0;
    ASSERT_TRUE(openPrimarySource(name.c_str()));
    // Must follow the open, which recorded the old size; the shortfall is measured against that.
    fs::resize_file(name, c.after);
    std::vector<std::string> got = blocks();
    EXPECT_EQ(got.size(), c.blockCount) << c.before;
    EXPECT_TRUE(top().endReached);
    EXPECT_EQ(got.back().back(), '\n');
    EXPECT_EQ(queued(), std::vector<std::string>{"30 KJT0507 " + name}) << c.before;
    closeAllSourceFiles();
  }
}

// Reporting the failed read ends the process with code 12, so readSourceBlock does not return here
// and the tree has to be removed before it is called. The directory's descriptor was opened
// earlier and can still be used for the read after that.
TEST_F(SourceFileTest, ReadErrorEndsTheRun) {
  EXPECT_EXIT(
      {
        reportToStderr();
        Tree tree;
        std::string name = tree.write("p.c", "int a;\n");
        openPrimarySource(name.c_str());
        // A directory's descriptor in place of the file's: its reads fail.
        vtxClose(sourceFileLayer.top->handle);
        sourceFileLayer.top->handle = open(tree.path("").c_str(), O_RDONLY);
        tree.remove();
        readSourceBlock(*sourceFileLayer.top);
      },
      ::testing::ExitedWithCode(12),
      "severe error KJT0505: The source file .*p\\.c cannot be read\\.");
}

TEST_F(SourceFileTest, NestingStopsAt128Files) {
  Tree tree;
  openPrimary(tree.write("prog.c"));
  tree.write("h.h");
  // The primary file and 127 includes fill all 128 entries, and none of these may be reported. The
  // include after them, made in the child, finds no free entry and ends the process. No line of
  // h.h has been read, so its position shows as 0:0.
  for (int i = 1; i < 128; ++i) ASSERT_TRUE(include(inQuotes("h.h"))) << i;
  EXPECT_EQ(currentFileIndex(), 127);
  EXPECT_TRUE(queued().empty());
  EXPECT_EXIT(
      {
        reportToStderr();
        tree.remove();
        include(inQuotes("h.h"));
      },
      ::testing::ExitedWithCode(12),
      "h\\.h\\(0:0\\) : severe error KJT0242: .*at most 128 files");
}

}  // namespace
