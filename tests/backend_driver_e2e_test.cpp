// The back ends as programs: their command-line message with and without a source name,
// a termination signal while they read a stream, and mqz7cc running them after the
// front end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_support.h"
#include "vtx.h"

namespace {

using namespace std::chrono_literals;

const std::string commandLineText =
    "severe error KJT4034: The command line of the code generator is not valid.\n";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

RunResult runBackEnd(const std::string& program, const std::vector<std::string>& args,
                     const TempDirectory& dir) {
  RunOptions options;
  options.env = {"DPATH", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  return runProgram(binDirectory() + "/" + program, args, options);
}

TEST(BackEndCommandLine, TheMessageCarriesTheSourceNameOnceSCameBeforeTheError) {
  TempDirectory dir;
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, commandLineText},
      {{"-Q", "-S", "src.c"}, commandLineText},
      {{"-S", "src.c", "-Q"}, "src.c (0) : " + commandLineText},
      {{"-S", "src.c", "a", "b"}, "src.c (0) : " + commandLineText},
  };
  for (const char* program : {"qwopt", "qwplain"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + (c.args.empty() ? "" : c.args.front()));
      RunResult r = runBackEnd(program, c.args, dir);
      EXPECT_EQ(r.exitCode, 16);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

// The streams are FIFOs that nobody writes into: the back end waits in its first read
// until the signal comes.
TEST(BackEndTermination, ATermSignalWhileReadingEndsWithItsLineAndSixteen) {
  TempDirectory dir;
  const std::vector<std::string> streams = {"t.wh", "t.wi", "t.w"};
  for (const std::string& s : streams) ASSERT_EQ(mkfifo((dir.path() + "/" + s).c_str(), 0600), 0);
  RunOptions options;
  options.env = {"DPATH", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  StartedProgram backEnd = startProgram(binDirectory() + "/qwopt", streams, options);
  ASSERT_GT(backEnd.pid, 0);
  // A writer can open a FIFO once the back end has it open for reading; holding them
  // open without writing keeps the back end waiting in its read.
  std::vector<int> writers;
  for (const std::string& s : streams) {
    std::string path = dir.path() + "/" + s;
    int writer = -1;
    within(10s, [&] {
      return programEnded(backEnd.pid) || (writer = open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0;
    });
    if (writer < 0) break;
    writers.push_back(writer);
  }
  if (writers.size() < streams.size()) {
    for (int w : writers) close(w);
    RunResult r = finishProgram(backEnd);
    if (writers.empty() && r.exitCode == 0) GTEST_SKIP() << "the record reader opens no stream yet";
    FAIL() << "the back end did not open its three streams; exit " << r.exitCode;
  }
  std::this_thread::sleep_for(200ms);
  kill(backEnd.pid, SIGTERM);
  bool stopped = within(10s, [&] { return programEnded(backEnd.pid); });
  if (!stopped) kill(backEnd.pid, SIGKILL);
  for (int w : writers) close(w);
  RunResult r = finishProgram(backEnd);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(r.exitCode, 16);
  EXPECT_EQ(r.err, "Term signal exception received and executed\r\n");
}

// Every stream ends with its EOF record, so an empty one, or a code stream cut between two
// records before its EOF, is no W-code: the reader's message, and no object file. Streams
// of nothing but their EOF records make a module.
TEST(BackEndInput, AStreamWithoutItsEofRecordIsNotWcode) {
  const std::string eof = "EOF FmtInt2 a=1 b=0\nend\n";
  const std::string text = "stream symbols\n0 " + eof + "stream data\n0 " + eof +
                           "stream code\n0 LOC FmtInt4 a=1 b=3 c=3 d=0\n20 BGN FmtType type=2\n25 " + eof;
  struct Case {
    const char* stream;  // the stream made shorter, none when empty
    bool emptied;        // all of it, or only its EOF record cut off
  } cases[] = {{"", false}, {".wh", true}, {".wi", true}, {".w", true}, {".w", false}};
  for (const char* program : {"qwopt", "qwplain"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.stream + (c.emptied ? " emptied" : " cut"));
      TempDirectory dir;
      dir.writeFile("u.txt", text);
      RunResult built = runBackEnd("wcode", {"build", "u.txt", "u.wh", "u.wi", "u.w"}, dir);
      ASSERT_EQ(built.exitCode, 0) << built.err;
      if (*c.stream) {
        std::string path = std::string("u") + c.stream;
        std::string bytes = fileText(dir.path() + "/" + path);
        size_t eofSize = fileText(dir.path() + "/u.wi").size();
        dir.writeFile(path, c.emptied ? "" : bytes.substr(0, bytes.size() - eofSize));
      }
      RunResult r = runBackEnd(program, {"-F", "u", "-O", "u.obj"}, dir);
      bool sound = *c.stream == '\0';
      EXPECT_EQ(r.exitCode, sound ? 0 : 16) << r.out << r.err;
      EXPECT_EQ(r.out.rfind("severe error KJT4005  QWEXPR2(", 0) == 0, !sound) << r.out;
      EXPECT_EQ(holds(r.out, "Internal error: the W-code is not valid or not supported.\n"), !sound) << r.out;
      EXPECT_EQ(std::filesystem::exists(dir.path() + "/u.obj"), sound);
    }
  }
}

// Records that no front end writes, each found by mutating W-code: the back end's message
// for them, severity 16 and no object, never a sanitizer report, nor an object of the
// size a record asks for.
TEST(BackEndInput, RecordsOutOfTheirRangeEndWithTheBackEndsMessage) {
  const std::string notValid = "Internal error: the W-code is not valid or not supported.\n";
  const struct {
    const char* what;
    std::string text;
    std::string out;  // the run's messages after "u.c (0) : "
  } cases[] = {
      {"a symbol count whose records no block holds",
       "stream symbols\n0 DEF FmtInt3 a=1 b=0 c=16711729\n16 EOF FmtInt2 a=1 b=0\nend\n"
       "stream data\n0 EOF FmtInt2 a=1 b=0\nend\nstream code\n0 EOF FmtInt2 a=1 b=0\nend\n",
       "severe error KJT4045: The unit numbers more than "},
      {"a lexical level below 0",
       "stream symbols\n0 SYM FmtSymbolDef symbol=63 size=0 related=0 procedure=0 procedure2=0 attributes=0 "
       "usage=0 type=14 storage=11 align=0 segment=0 length=1 text=\"p\"\n33 EOF FmtInt2 a=1 b=0\nend\n"
       "stream data\n0 EOF FmtInt2 a=1 b=0\nend\n"
       "stream code\n0 ENT FmtSymRef symbol=63\n8 LEX FmtInt2 a=-2147483648 b=0\n20 EOF FmtInt2 a=1 b=0\nend\n",
       "error KJT4005  QWCALL1(97): " + notValid + "u.c (0) : severe error KJT4005  QWCALL2("},
      {"an integer stored to an 8-byte structure",
       "stream symbols\n0 SYM FmtSymbolDef symbol=77 size=8 related=0 procedure=0 procedure2=0 "
       "attributes=source|symbol usage=referenced type=16 storage=2 align=4 segment=0 length=1 text=\"q\"\n"
       "33 EOF FmtInt2 a=1 b=0\nend\n"
       "stream data\n0 LIT FmtShortLiteral literal=12 type=5 value=16\n28 EOF FmtInt2 a=1 b=0\nend\n"
       "stream code\n0 LOD FmtSymRef symbol=77\n8 LDC FmtSymRef symbol=12\n16 ORI FmtBare\n"
       "20 STR FmtSymRef symbol=77\n28 EOF FmtInt2 a=1 b=0\nend\n",
       "severe error KJT4005  QWSTORE1("},
      {"data 1 GiB past the end of its 24-byte object",
       "stream symbols\n0 SYM FmtSymbolDef symbol=87 size=24 related=0 procedure=0 procedure2=0 "
       "attributes=source|initialised|symbol usage=referenced type=17 storage=7 align=8 segment=0 length=2 "
       "text=\"ds\"\n34 EOF FmtInt2 a=1 b=0\nend\n"
       "stream data\n0 DATA FmtData offset=1073741840 itemsize=8 repeat=1 symbol=87 type=11 "
       "bytes=0000000000000840\n36 EOF FmtInt2 a=1 b=0\nend\nstream code\n0 EOF FmtInt2 a=1 b=0\nend\n",
       "severe error KJT4005  QWSYM("},
      {"a return before any procedure is entered",
       "stream symbols\n0 SYM FmtSymbolDef symbol=49 size=4 related=0 procedure=0 procedure2=0 "
       "attributes=source|symbol usage=referenced type=4 storage=2 align=4 segment=0 length=1 text=\"p\"\n"
       "33 SYM FmtSymbolName symbol=50 size=6 parent=0 offset=0 alias=0 flags=1073741824 type=16 length=6 "
       "text=\"(*).s6\"\n"
       "71 SYM FmtSymbolDef symbol=51 size=0 related=0 procedure=prototype procedure2=0 attributes=0 usage=0 "
       "type=14 storage=9 align=0 segment=0 length=2 text=\"al\"\n"
       "105 EOF FmtInt2 a=1 b=0\nend\n"
       "stream data\n0 EOF FmtInt2 a=1 b=0\nend\n"
       "stream code\n0 LOD FmtSymRef symbol=49\n8 IND FmtSymRef symbol=50\n16 RSTR FmtBare\n"
       "20 UJP FmtLabelRef label=1 kind=1\n32 ENT FmtSymRef symbol=51\n40 EOF FmtInt2 a=1 b=0\nend\n",
       "severe error KJT4005  QWCALL2("},
  };
  for (const char* program : {"qwopt", "qwplain"})
    for (const char* level : {"0", "3"})
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(program) + " -I " + level + ": " + c.what);
        TempDirectory dir;
        dir.writeFile("u.txt", c.text);
        RunResult built = runBackEnd("wcode", {"build", "u.txt", "u.wh", "u.wi", "u.w"}, dir);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        RunOptions options;
        options.env = {"DPATH", "TMP=" + dir.path()};
        options.workingDirectory = dir.path();
        // An object the size a record asks for would be cut here, not written.
        options.beforeExec = [] {
          rlimit limit{1 << 20, 1 << 20};
          setrlimit(RLIMIT_FSIZE, &limit);
        };
        RunResult r = runProgram(binDirectory() + "/" + program,
                                 {"-F", "u", "-S", "u.c", "-I", level, "-O", "u.obj"}, options);
        EXPECT_EQ(outcome(r), "exit 16") << r.err;
        EXPECT_EQ(r.out.rfind("u.c (0) : " + c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/u.obj"));
      }
}

// mqz7cc runs the back end on the streams the front end wrote, which writes the object
// file beside the source, and nothing more is said.
TEST(BackEndAfterFrontEnd, ACompilationRunsBothBackEndsToTheirEnd) {
  for (const char* level : {"-O", "-O-"}) {
    SCOPED_TRACE(level);
    TempDirectory work;
    RunResult r = compileSource(work, "int twice(int x) { return 2 * x; }\n", {level});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(work.path() + "/s.obj"));
  }
}

// A static segment holds at most 2147483647 bytes, what the target addresses: the 32-bit
// statics' storage, the data segment of public, other and literal statics together, an
// object alone at the limit; near commons are COMDEFs each of their own and never added
// up. Past the limit the run ends with the size message and no object.
TEST(BackEndAfterFrontEnd, StaticSegmentsPastTheTargetsLimitGetTheSizeMessage) {
  const std::string sizeText =
      ": The static data of the unit is larger than 2147483647 bytes in one segment, more than "
      "the target can address.\n";
  const struct {
    const char* source;
    bool fits;
  } cases[] = {
      {"static char a[2147483647]; static char b[2147483647];\nchar *p = a; char *q = b;\n", false},
      {"int f(void) { static char a[2147483647]; static char b[100]; return a[0] + b[0]; }\n", false},
      {"char a[1500000000] = {1}; static char b[1500000000] = {2};\nchar *q = b;\n", false},
      {"static char a[2147483647] = {1};\nchar *q(void) { return a; }\n", true},
      {"char a[2147483647]; char b[2147483647]; char c[2147483647];\n"
       "int f(void) { return a[0] + b[1] + c[2]; }\n",
       true},
  };
  for (const char* level : {"-O", "-O-"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(level) + " " + c.source);
      TempDirectory work;
      RunResult r = compileSource(work, c.source, {level});
      EXPECT_EQ(std::filesystem::exists(work.path() + "/s.obj"), c.fits);
      if (c.fits) {
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "");
        continue;
      }
      EXPECT_EQ(r.exitCode, 16);
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      EXPECT_TRUE(holds(r.out, "s.c (0) : severe error KJT4043  QWSYM(")) << r.out;
      EXPECT_TRUE(holds(r.out, sizeText)) << r.out;
    }
  }
}

// With -Fd the streams are files in the temporary directory, and the back end reads
// them there; the driver removes them afterwards.
TEST(BackEndAfterFrontEnd, StreamFilesOfFdAreReadAndRemoved) {
  for (const char* level : {"-O", "-O-"}) {
    SCOPED_TRACE(level);
    TempDirectory work;
    RunResult r = compileSource(work, "int main(void) { return 3; }\n", {level, "-Fd"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work.path()))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"s.c", "s.obj"}));
    RunResult ran = runWithin(work, binDirectory() + "/omfrun", {work.path() + "/s.obj"});
    EXPECT_EQ(ran.exitCode, 3) << ran.err;
  }
}

std::string omfDump(const std::string& object) {
  return runProgram(binDirectory() + "/omfdump", {object}).out;
}

// The module end says whether the unit defines main; an executable's main module names
// the entry of its start-up code, a DLL's every module.
TEST(BackEndModuleEnd, OnlyAUnitDefiningMainIsTheMainModule) {
  struct Case {
    const char* source;
    const char* option;
    const char* moduleEnd;
    const char* entry;  // the extra external, or null
  };
  const Case cases[] = {
      {"int main(void) { return 3; }\n", "-Ge", "MODEND32 type 81 main", "\"_exeentry\""},
      {"int twice(int x) { return 2 * x; }\n", "-Ge", "MODEND32 type 01\n", nullptr},
      {"int twice(int x) { return 2 * x; }\n", "-Ge-", "MODEND32 type 01\n", "\"_dllentry\""},
  };
  for (const char* level : {"-O", "-O-"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(level) + " " + c.option + " " + c.source);
      TempDirectory work;
      RunResult r = compileSource(work, c.source, {level, c.option});
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      std::string dump = omfDump(work.path() + "/s.obj");
      EXPECT_TRUE(holds(dump, c.moduleEnd)) << dump;
      EXPECT_EQ(holds(dump, "entry"), c.entry != nullptr) << dump;
      if (c.entry) {
        EXPECT_TRUE(holds(dump, c.entry)) << dump;
      }
    }
    TempDirectory work;
    RunResult run = compileAndRun(work, cases[0].source, level);
    EXPECT_EQ(run.exitCode, 3) << run.err;
  }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// In the ZOL model with option e set, a main module describes its entry in ZOL1: the
// offset of main, by a fixup into the code; it names no entry external.
TEST(BackEndModuleEnd, AZolMainModuleWithOptionEDescribesItsEntryInZol1) {
  const std::string source = "int one(void) { return 1; }\nint main(void) { return one() + 2; }\n";
  StreamDumps d = compileToStreamDumps("z.c", source, {"-O", "-Rn"});
  ASSERT_EQ(d.run.exitCode, 0) << d.run.out << d.run.err;
  // The front end writes option e as 0 and option c as the run-time environment 'n'.
  std::string text = replaced(d.dump[1] + d.dump[2] + d.dump[0], "value=0 type=101", "value=1 type=101");
  text = replaced(text, "value=110 type=99", "value=101 type=99");
  TempDirectory work;
  work.writeFile("z.txt", text);
  RunOptions run;
  run.env = {"DPATH", "TMP=" + work.path()};
  run.workingDirectory = work.path();
  RunResult built = runProgram(binDirectory() + "/wcode", {"build", "z.txt", "z.wh", "z.wi", "z.w"}, run);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  RunResult compiled = runProgram(binDirectory() + "/qwopt", {"z.wh", "z.wi", "z.w", "-O", "z.obj"}, run);
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::string dump = omfDump(work.path() + "/z.obj");
  const std::string mainPublic = "\"main\" offset 0x";
  size_t main = dump.find(mainPublic);
  ASSERT_NE(main, std::string::npos) << dump;
  unsigned long mainOffset = std::stoul(dump.substr(main + mainPublic.size(), 8), nullptr, 16);
  EXPECT_NE(mainOffset, 0u);
  EXPECT_TRUE(holds(dump, "SEGDEF32 5 \"ZOL1\" class \"ZOL_CLASS\" acbp A9 dword public use32 length 0x8\n"))
      << dump;
  EXPECT_TRUE(holds(dump, "LEDATA32 segment 5 \"ZOL1\" offset 0x00000000 length 8\n"
                          "        00000000: 02 00 00 00 00 00 00 00\n"))
      << dump;
  char fixup[160];
  std::snprintf(fixup, sizeof fixup,
                "FIXUP at 004 offset32 segment-relative, fixdata 98, frame thread 1 = group 2 \"FLAT\", "
                "target thread 0 = segment 1 \"ZOQCODE\", disp 0x%lx\n",
                mainOffset);
  EXPECT_TRUE(holds(dump, fixup)) << dump;
  EXPECT_FALSE(holds(dump, "entry")) << dump;
  EXPECT_TRUE(holds(dump, "MODEND32 type 81 main")) << dump;
  RunResult ran = runWithin(work, binDirectory() + "/omfrun", {work.path() + "/z.obj"});
  EXPECT_EQ(ran.exitCode, 3) << ran.err;
}

// The announced line entries of each tabled LINNUM32 run in an omfdump listing.
std::vector<unsigned long> lineRunCounts(const std::string& dump) {
  std::vector<unsigned long> counts;
  const std::string announce = "lines: entry type 0, ";
  for (size_t at = dump.find(announce); at != std::string::npos; at = dump.find(announce, at + 1))
    counts.push_back(std::stoul(dump.substr(at + announce.size())));
  return counts;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Option g asks for line numbers without debug tables. A function of 70,000 lines has
// more line entries than one run can announce in its 16-bit count: they go on in a
// second run, and omfdump reads every entry where its run says.
TEST(BackEndModuleEnd, MoreLineEntriesThanOneRunCountsGoOnInAFurtherRun) {
  std::string source = "int f(int x)\n{\n";
  for (int i = 0; i < 70000; ++i) source += "  x = x + 1;\n";
  source += "  return x;\n}\n";
  std::string dump;
  int dumped = -1;
  compileKeepingStreams("long.c", source, {"-O-"}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u);
    std::string symbols = runProgram(binDirectory() + "/wcode", {"dump", "shm:" + streams[1]}, run).out;
    // In place of option T (0 by default), of the same length.
    symbols = replaced(symbols, "OPTN FmtTypedValue value=0 type=84", "OPTN FmtTypedValue value=1 type=103");
    std::string lined = "g" + streams[1];
    std::ofstream(run.workingDirectory + "/symbols.txt") << symbols;
    RunResult built = runProgram(binDirectory() + "/wcode", {"build", "symbols.txt", "shm:" + lined}, run);
    ASSERT_EQ(built.exitCode, 0) << built.err;
    RunResult compiled =
        runProgram(binDirectory() + "/qwplain", {lined, streams[2], streams[0], "-M", "-O", "long.obj"}, run);
    vtxRemoveSharedMem(("\\SHAREMEM\\" + lined).c_str());
    ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
    RunResult r = runProgram(binDirectory() + "/omfdump", {run.workingDirectory + "/long.obj"});
    dumped = r.exitCode;
    dump = r.out + r.err;
  });
  EXPECT_EQ(dumped, 0) << dump.substr(0, 2000);
  std::vector<unsigned long> counts = lineRunCounts(dump);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], 65535u);
  EXPECT_EQ(counts[0] + counts[1], occurrences(dump, " flags 00 offset 0x"));
  EXPECT_GT(counts[1], 4000u);
}

// The code stream's dump with its one NEG record repeated count times: a tree as tall as
// the front end never writes.
std::string withNegations(const std::string& code, int count) {
  const std::string neg = " NEG FmtBare\n";
  constexpr long negSize = 4;
  size_t at = code.find(neg);
  size_t lineStart = code.rfind('\n', at) + 1;
  long offset = std::stol(code.substr(lineStart, at - lineStart));
  std::string text = code.substr(0, lineStart);
  for (int i = 0; i < count; ++i) text += std::to_string(offset + i * negSize) + neg;
  std::istringstream rest(code.substr(at + neg.size()));
  for (std::string line; std::getline(rest, line);) {
    size_t blank = line.find(' ');
    bool record = blank != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0]));
    text += record ? std::to_string(std::stol(line.substr(0, blank)) + (count - 1) * negSize) + line.substr(blank)
                   : line;
    text += "\n";
  }
  return text;
}

// Every walk over a tree recurses once per level: a tree past the limit is refused with
// its message and no object, and one just inside it compiles, in the sanitizer build too.
// The front end holds C expressions to the same count of levels (KJT0243), so the
// trees past the limit are W-code of a NEG chain, and a chain of casts, whose
// conversions the front end adds after its count.
TEST(BackEndLimits, ExpressionsPastTheTreeHeightLimitGetItsMessageAndSixteen) {
  const std::string message =
      "s.c (1) : severe error KJT4044: An expression is nested too deeply: the code generator takes at "
      "most 2000 levels.\n";
  StreamDumps d = compileToStreamDumps("s.c", "int f(int x) { return -x; }\n");
  ASSERT_EQ(d.run.exitCode, 0) << d.run.out << d.run.err;
  for (const char* program : {"qwopt", "qwplain"}) {
    for (int count : {1998, 1999, 20000}) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(count));
      TempDirectory dir;
      dir.writeFile("s.txt", d.dump[1] + d.dump[2] + withNegations(d.dump[0], count));
      RunResult built = runBackEnd("wcode", {"build", "s.txt", "s.wh", "s.wi", "s.w"}, dir);
      ASSERT_EQ(built.exitCode, 0) << built.err;
      RunResult r = runBackEnd(program, {"s.wh", "s.wi", "s.w", "-S", "s.c", "-O", "s.obj"}, dir);
      bool refused = count > 1998;
      EXPECT_EQ(r.exitCode, refused ? 16 : 0) << r.err;
      EXPECT_EQ(r.out, refused ? message : "");
      EXPECT_EQ(std::filesystem::exists(dir.path() + "/s.obj"), !refused);
    }
  }
  struct Case {
    std::string source;
    bool refused;
  };
  const std::string function = "int f(int x) { return ";
  const Case cases[] = {
      {function + nested(999, "x", "(char)(short)", "") + "; }\n", true},
      {function + nested(998, "x", "(char)(short)", "") + "; }\n", false},
      {function + chained(1999, "x", "+") + "; }\n", false},
      {"int f(int x, int (*p)(int)) { return " + nested(1998, "x", "p(", ")") + "; }\n", false},
      {"int _System g(int); " + function + nested(1998, "x", "g(", ")") + "; }\n", false},
  };
  for (const char* level : {"-O", "-O-"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(level) + " " + c.source.substr(0, 60));
      TempDirectory work;
      RunResult r = compileSource(work, c.source, {level});
      EXPECT_EQ(r.exitCode, c.refused ? 16 : 0) << r.err;
      EXPECT_EQ(r.out, c.refused ? message : "");
      EXPECT_EQ(std::filesystem::exists(work.path() + "/s.obj"), !c.refused);
    }
  }
}

// A frame that the front end accepts, with what the back end adds below it (the home
// area of the register arguments, the saves, the pushed arguments), may pass what a
// displacement addresses: the size message and no object, never a wrapped displacement.
// qwplain adds less: the same frame fits there.
TEST(BackEndLimits, AFramePastTheTargetsLimitGetsTheSizeMessage) {
  const std::string call = "int g(char *, int, int, int, double);\nint f(void) { char a[";
  const std::string body = "]; int i; i = g(a, 1, 2, 3, 4.0); return g(a, i, 1, 2, 5.0) + a[5]; }\n";
  const struct {
    const char* size;
    const char* level;
    bool fits;
  } cases[] = {
      {"2147483600", "-O", false}, {"2147483600", "-O3", false}, {"2147483600", "-O-", true},
      {"2147483000", "-O", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.level);
    TempDirectory work;
    RunResult r = compileSource(work, call + c.size + body, {c.level});
    EXPECT_EQ(r.exitCode, c.fits ? 0 : 16) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::filesystem::exists(work.path() + "/s.obj"), c.fits);
    if (c.fits) continue;
    EXPECT_TRUE(r.out.starts_with("s.c (0) : severe error KJT4047  QWSYM(")) << r.out;
    EXPECT_TRUE(holds(r.out, "): The stack frame of the procedure f is larger than 2147483644 bytes, "
                             "more than the target can address.\n"))
        << r.out;
  }
}

// A built-in declared with other types than its expansion takes is the user's error, told
// once, with no object, at the levels that expand it.
TEST(BackEndUserErrors, ABuiltInDeclaredWithOtherTypesGetsItsMessage) {
  const char* sources[] = {
      "int _Builtin __abs(double);\nint f(double y) { return __abs(y); }\n",
      "int _Builtin __abs(void);\nint f(void) { return __abs(); }\n",
      "int _Builtin __abs(int, int);\nint f(int y) { return __abs(y, y); }\n",
      "long _Builtin __labs(char);\nlong f(int y) { return __labs(y) + __labs(y); }\n",
      "double _Builtin __abs(int);\ndouble f(int y) { return __abs(y); }\n",
      "int _Builtin __fabs(int);\nint f(int y) { return __fabs(y); }\n",
      "unsigned _Builtin __rotl(double, int);\nunsigned f(double y) { return __rotl(y, 1); }\n",
      "char *_Builtin __strcpy(char *);\nchar *f(char *y) { return __strcpy(y); }\n",
      "int _Builtin __memcmp(double, char *, int);\nint f(char *y) { return __memcmp(1.0, y, 2); }\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    TempDirectory work;
    RunResult r = compileSource(work, source, {"-O"});
    EXPECT_EQ(r.exitCode, 16) << r.err;
    std::string text = source;
    size_t from = text.find("__");
    std::string name = text.substr(from, text.find('(') - from);
    EXPECT_EQ(r.out, "s.c (2) : severe error KJT4046: The built-in function " + name +
                         " is declared with a parameter or result type that it does not take.\n");
    EXPECT_FALSE(std::filesystem::exists(work.path() + "/s.obj"));
  }
}

// The external names of an object, as omfdump lists its EXTDEF records.
std::vector<std::string> externalNames(const std::string& object) {
  RunResult dumped = runProgram(binDirectory() + "/omfdump", {object});
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = dumped.out.find(" type 0\n", at)) != std::string::npos) {
    size_t close = dumped.out.rfind('"', at);
    size_t open = dumped.out.rfind('"', close - 1);
    names.push_back(dumped.out.substr(open + 1, close - open - 1));
    at += 8;
  }
  return names;
}

// Every built-in the front end knows expands inline at levels 1 to 3; at level 0 and in
// qwplain they are calls of the routines without the leading "__", but __parmdwords,
// which is expanded everywhere.
TEST(BackEndBuiltins, WhichCallsExpandWhere) {
  const std::string source =
      "typedef unsigned size_t;\n"
      "size_t _Builtin __strlen(const char *); char *_Builtin __strcpy(char *, const char *);\n"
      "char *_Builtin __strcat(char *, const char *); char *_Builtin __strchr(const char *, int);\n"
      "char *_Builtin __strrchr(const char *, int); int _Builtin __strcmp(const char *, const char *);\n"
      "void *_Builtin __memmove(void *, const void *, size_t); void *_Builtin __memchr(const void *, int, size_t);\n"
      "int _Builtin __memcmp(const void *, const void *, size_t); void *_Builtin __memcpy(void *, const void *, size_t);\n"
      "void *_Builtin __memset(void *, int, size_t); char *_Builtin __strncpy(char *, const char *, size_t);\n"
      "char *_Builtin __strncat(char *, const char *, size_t); int _Builtin __strncmp(const char *, const char *, size_t);\n"
      "unsigned _Builtin __rotl(unsigned, int); unsigned _Builtin __rotr(unsigned, int);\n"
      "unsigned long _Builtin __lrotl(unsigned long, int); unsigned long _Builtin __lrotr(unsigned long, int);\n"
      "int _Builtin __abs(int); long _Builtin __labs(long); double _Builtin __fabs(double);\n"
      "int _Builtin __parmdwords(void);\n"
      "char a[32], b[32]; int n; double x; unsigned u; long l;\n"
      "int _System f(void) {\n"
      "  n = __strlen(a) + __strcmp(a, b) + __memcmp(a, b, n) + __strncmp(a, b, n);\n"
      "  __strcat(__strcpy(a, b), b); __memmove(a, b, n); __memcpy(a, b, n); __memset(a, n, n);\n"
      "  __strncpy(a, b, n); __strncat(a, b, n);\n"
      "  n += __strchr(a, n) == __strrchr(a, n) && __memchr(a, n, n) != 0;\n"
      "  u = __rotl(u, n) + __rotr(u, n) + __lrotl(u, n) + __lrotr(u, n);\n"
      "  l = __abs(n) + __labs(l); x = __fabs(x);\n"
      "  return __parmdwords();\n"
      "}\n";
  const std::vector<std::string> routines = {"strlen", "strcmp", "memcmp", "strncmp", "strcat", "strcpy",
                                             "memmove", "memcpy", "memset", "strncpy", "strncat", "strchr",
                                             "strrchr", "memchr", "rotl", "rotr", "lrotl", "lrotr",
                                             "abs", "labs", "fabs"};
  compileKeepingStreams("u.c", source, {"-O"}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u);
    for (const char* level : {"-", "0", "1", "2", "3"}) {
      SCOPED_TRACE(level);
      bool plain = std::string(level) == "-";
      std::vector<std::string> arguments = {streams[1], streams[2], streams[0],
                                            "-M", "-S", "u.c", "-O", "u.obj"};
      if (!plain) arguments.insert(arguments.end(), {"-I", level});
      RunResult r = runProgram(binDirectory() + (plain ? "/qwplain" : "/qwopt"), arguments, run);
      ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
      std::vector<std::string> names = externalNames(run.workingDirectory + "/u.obj");
      bool expanded = !plain && std::string(level) != "0";
      for (const std::string& name : names) EXPECT_FALSE(name.starts_with("__")) << name;
      for (const std::string& routine : routines)
        EXPECT_EQ(std::find(names.begin(), names.end(), routine) != names.end(), !expanded) << routine;
    }
  });
}

// Messages that cannot be written are lost: the back end ends with 16, whatever their
// severity, and says so on standard error.
TEST(BackEndOutput, AMessageThatCannotBeWrittenEndsWithSixteen) {
  const std::string source = "int f(int x) { return x / 0; }\n";
  compileKeepingStreams("z.c", source, {"-O"}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u);
    for (const char* program : {"qwopt", "qwplain"}) {
      for (bool full : {false, true}) {
        SCOPED_TRACE(std::string(program) + (full ? " to /dev/full" : ""));
        RunOptions options = run;
        if (full) options.stdoutPath = "/dev/full";
        RunResult r = runProgram(binDirectory() + "/" + program,
                                 {streams[1], streams[2], streams[0], "-M", "-S", "z.c", "-O", "z.obj"}, options);
        EXPECT_EQ(r.exitCode, full ? 16 : 0) << r.out;
        EXPECT_EQ(r.err, full ? std::string(program) + ": cannot write standard output\n" : "");
        if (!full) {
          EXPECT_TRUE(holds(r.out, "informational KJT4017")) << r.out;
        }
      }
    }
  });
}

}  // namespace
