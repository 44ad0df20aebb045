// Compiled programs on the libraries: each C program of compiled/ includes the headers
// of runtime/include, is compiled by mqz7cc at -O- and at each level, and run by
// omfrun --libraries with the libraries its default-library records name, its standard
// input from NAME.input beside it when there is one; it must end with the exit code and
// the output of its gcc -m32 build on the host's C library (skipped when gcc cannot build
// 32-bit programs), once the CR that the text stream of standard output writes before
// each LF is removed. Without -Gm the objects name the single-thread library
// MQZ7SBS, with -Gm the multithread one MQZ7MBS, which runs at -O- and -O2. The
// programs of compiled/debug_heap use the debug heap's entries and end as
// NAME.expected says. The programs of compiled/sixteen_bit call 16-bit code of their
// own, which gcc cannot build: their outputs are the ones written beside them. Those of
// compiled/migration work on handles through the migration library (-Sm), and those of
// compiled/subsystem print through the subsystem library (-Rn).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

namespace fs = std::filesystem;

const std::string programsDirectory = COMPILED_PROGRAMS_DIRECTORY;
const char* const levels[] = {"-O-", "-O0", "-O1", "-O2", "-O3"};

std::vector<std::string> programNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(programsDirectory))
    if (entry.path().extension() == ".c") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string inputOf(const std::string& name) {
  const std::string input = programsDirectory + "/" + name + ".input";
  return fs::exists(input) ? input : "";
}

RunResult compileAndRunOnTheLibraries(const std::string& source, const std::vector<std::string>& options,
                                      const std::string& input = "", const std::vector<std::string>& env = {}) {
  TempDirectory work;
  RunResult compiled = compileSource(work, source, options, RUNTIME_INCLUDE_DIRECTORY);
  if (compiled.exitCode != 0 || !fs::exists(work.path() + "/s.obj")) {
    compiled.err = "mqz7cc failed: " + compiled.out + compiled.err;
    compiled.exitCode = -2;
    return compiled;
  }
  return runOnTheLibraries(work, {work.path() + "/s.obj"}, std::chrono::seconds(20), input, env);
}

// Each program with the options must end as its host build does.
void expectEveryProgramAsTheHosts(const std::vector<std::string>& options) {
  int run = 0;
  std::string unbuilt;
  for (const std::string& name : programNames()) {
    SCOPED_TRACE(name);
    const std::optional<RunResult> host = hostBuildAndRun({programsDirectory + "/" + name + ".c"}, inputOf(name));
    if (!host) {
      unbuilt += " " + name;
      continue;
    }
    RunResult ours =
        compileAndRunOnTheLibraries(fileText(programsDirectory + "/" + name + ".c"), options, inputOf(name));
    EXPECT_EQ(difference(ours, *host), "") << name << " " << options.front();
    ++run;
  }
  if (run == 0) GTEST_SKIP() << "gcc -m32 cannot build the programs";
  // A program the host's C89 build refuses would otherwise never be compared.
  EXPECT_EQ(unbuilt, "") << "programs that gcc -m32 -std=c89 cannot build";
}

std::string levelName(const testing::TestParamInfo<const char*>& info) {
  std::string level = info.param + 2;
  return level == "-" ? std::string("plain") : "level" + level;
}

class CompiledPrograms : public testing::TestWithParam<const char*> {};

TEST_P(CompiledPrograms, EndAsTheirHostBuildsDo) { expectEveryProgramAsTheHosts({GetParam()}); }

INSTANTIATE_TEST_SUITE_P(Levels, CompiledPrograms, testing::ValuesIn(levels), levelName);

// The multithread library (-Gm names MQZ7MBS) without the optimizer and at level 2.
class CompiledMultithreadPrograms : public testing::TestWithParam<const char*> {};

TEST_P(CompiledMultithreadPrograms, EndAsTheirHostBuildsDo) { expectEveryProgramAsTheHosts({GetParam(), "-Gm"}); }

INSTANTIATE_TEST_SUITE_P(Levels, CompiledMultithreadPrograms, testing::Values("-O-", "-O2"), levelName);

const std::string sixteenBitDirectory = programsDirectory + "/sixteen_bit";
const char* const assembler = "/usr/bin/nasm";

// The unit compiled with the options, with the 16-bit object assembled from NAME.asm of
// compiled/sixteen_bit (none without a name), run on the libraries.
RunResult runWithSixteenBitCode(const std::string& source, const std::vector<std::string>& options,
                                const std::string& name) {
  TempDirectory work;
  std::vector<std::string> objects = {work.path() + "/s.obj"};
  if (!name.empty()) {
    objects.push_back(work.path() + "/" + name + ".obj");
    RunResult assembled =
        runProgram(assembler, {"-f", "obj", sixteenBitDirectory + "/" + name + ".asm", "-o", objects.back()});
    if (assembled.exitCode != 0) return assembled;
  }
  RunResult compiled = compileSource(work, source, options, RUNTIME_INCLUDE_DIRECTORY);
  if (compiled.exitCode != 0) return compiled;
  return runOnTheLibraries(work, objects);
}

// PROGRAM.c of compiled/sixteen_bit with the 16-bit object of NAME.asm, compiled with
// the option at -O- and -O2, without and with the variant: each run ends with exit code 0
// and the output of PROGRAM.expected. The source must be C89 for gcc -m32 on the headers
// of the include directory (the host's when it is empty).
void expectSixteenBitProgram(const std::string& program, const std::string& name, const char* option,
                             const char* variant, const std::string& peerIncludes) {
  if (access(assembler, X_OK) != 0) GTEST_SKIP() << "no assembler";
  const std::string source = fileText(sixteenBitDirectory + "/" + program + ".c");
  EXPECT_NE(peerAccepts(source, peerIncludes), std::optional<bool>(false)) << program << ".c is not C89";
  for (const char* level : {"-O-", "-O2"}) {
    for (const char* extra : {"", variant}) {
      std::vector<std::string> options = {level, option};
      if (*extra) options.push_back(extra);
      RunResult r = runWithSixteenBitCode(source, options, name);
      EXPECT_EQ(r.exitCode, 0) << level << extra << " " << r.out << r.err;
      EXPECT_EQ(r.out, fileText(sixteenBitDirectory + "/" + program + ".expected")) << level << extra;
    }
  }
}

// _Far16 calls of 16-bit callees, and 16-bit callers of the procedures that 16-bit code
// calls: an int in DX:AX, a double through the 16:16 address of the floating result, a
// _Pascal double and structure through the caller's hidden pointer, on the main thread's
// stack and on a thread's (the multithread library); and a static 16:16 pointer. With
// -Gh the procedures that 16-bit code calls first call _ProfileHook16 far, in the
// library's 16-bit code segment.
TEST(CompiledSixteenBitCalls, ReachTheirCalleesAndCallersThroughTheThunks) {
  expectSixteenBitProgram("far16_calls", "calls16", "-Gm", "-Gh", "");
}

// Blocks of the migration library's tiled memory (-Sm names it), read by 16-bit callees
// through the 16:16 addresses of their starts, up to the last byte of a whole segment;
// with each threading model's library.
TEST(CompiledSixteenBitCalls, ReadTiledBlocksThroughTheirSixteenBitAddresses) {
  expectSixteenBitProgram("tiled_blocks", "tiled16", "-Sm", "-Gm", RUNTIME_INCLUDE_DIRECTORY);
}

// A 16-bit address of a library export, which lies above 512 MB, cannot be placed: a
// _Far16 call's 16:16 pointer, and the offset of a far call from 16-bit code.
TEST(CompiledSixteenBitCalls, SixteenBitAddressesOfExportsAreRefused) {
  if (access(assembler, X_OK) != 0) GTEST_SKIP() << "no assembler";
  struct Case {
    const char* source;
    const char* object;
    const char* refusal;
  } const cases[] = {
      {"int _Far16 _Cdecl cputs(const char* text);\nint main(void) { return cputs(\"x\"); }\n", "",
       "s.obj: no 16:16 address of an export above 512 MB: _cputs"},
      {"long _Far16 _Pascal combine16(short high, short low);\nint main(void) { return (int)combine16(1, 2); }\n",
       "export16", "export16.obj: a 16-bit offset of a flat address beyond 64 KB cannot be placed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    RunResult r = runWithSixteenBitCode(c.source, {"-O-"}, c.object);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
  }
}

// The programs of compiled/migration work on handles and use the small utilities through
// the migration library (-Sm names it), single-thread and multithread, without the
// optimizer and at level 2. One with NAME.expected beside it (text mode, the small
// utilities, the processes: what the host does not have) must end as that says ("exit N"
// and the standard output); the others end as their gcc -m32 builds do on the host's
// functions of the same names. CHILD_PROGRAM names the probe child that the process
// tests start, LIBPATH where it finds its libraries. One with NAME.keys beside it reads
// those key records as its keyboard, and its console writes go to the capture log
// console.log in its folder.
const std::string migrationDirectory = programsDirectory + "/migration";

std::vector<std::string> environmentOf(const std::string& name) {
  std::vector<std::string> environment{"CHILD_PROGRAM=" I386_BIN_DIRECTORY "/probe/probe.EXE",
                                       "LIBPATH=" I386_BIN_DIRECTORY};
  const std::string keys = migrationDirectory + "/" + name + ".keys";
  if (fs::exists(keys)) {
    environment.push_back("VTX_KEYS=" + keys);
    environment.push_back("VTX_CONSOLE_LOG=console.log");
  }
  return environment;
}

TEST(CompiledMigrationPrograms, EndAsTheirHostBuildsOrAsExpected) {
  int run = 0;
  for (const auto& entry : fs::directory_iterator(migrationDirectory)) {
    if (entry.path().extension() != ".c") continue;
    const std::string name = entry.path().stem().string(), source = fileText(entry.path().string());
    const std::string expected = migrationDirectory + "/" + name + ".expected";
    SCOPED_TRACE(name);
    std::optional<RunResult> host;
    if (fs::exists(expected)) {
      EXPECT_NE(peerAccepts(source, RUNTIME_INCLUDE_DIRECTORY), std::optional<bool>(false)) << "not C89";
    } else if (!(host = hostBuildAndRun({entry.path().string()}, ""))) {
      ADD_FAILURE() << "gcc -m32 -std=c89 cannot build it";
      continue;
    }
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{"-O-"}, {"-O2"}, {"-O-", "-Gm"}, {"-O2", "-Gm"}}) {
      std::vector<std::string> all = options;
      all.push_back("-Sm");
      RunResult ours = compileAndRunOnTheLibraries(source, all, "", environmentOf(name));
      if (host) EXPECT_EQ(difference(ours, *host), "") << options.front() << options.back();
      else EXPECT_EQ(outcome(ours) + "\n" + ours.out, fileText(expected)) << options.front() << options.back();
      ++run;
    }
  }
  EXPECT_GT(run, 0);
}

// The programs of compiled/subsystem are compiled with -Rn, whose default-library
// record names the subsystem library MQZ7NBS, and run with a second object that names
// the standard library, whose start-up enters main: the subsystem library, named first,
// serves every name it exports. Each ends as NAME.expected says ("exit N" and the
// standard output), without the optimizer and at level 2.
const std::string subsystemDirectory = programsDirectory + "/subsystem";

TEST(CompiledSubsystemPrograms, PrintThroughTheSubsystemLibrary) {
  const std::vector<GoldenCase> cases = goldenCases(subsystemDirectory, "expected");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = fileText(subsystemDirectory + "/" + c.source);
    EXPECT_NE(peerAccepts(source, RUNTIME_INCLUDE_DIRECTORY), std::optional<bool>(false)) << "not C89";
    for (const char* level : {"-O-", "-O2"}) {
      TempDirectory start, work;
      RunResult started = compileSource(start, "int startOnly;\n", {level}, RUNTIME_INCLUDE_DIRECTORY);
      RunResult compiled = compileSource(work, source, {level, "-Rn"}, RUNTIME_INCLUDE_DIRECTORY);
      ASSERT_EQ(started.exitCode + compiled.exitCode, 0) << started.err << compiled.out << compiled.err;
      RunResult r = runOnTheLibraries(work, {work.path() + "/s.obj", start.path() + "/s.obj"});
      EXPECT_EQ(outcome(r) + "\n" + r.out, fileText(c.expected)) << level << " " << r.err;
    }
  }
}

// An external that no library exports refuses the object before it runs.
TEST(CompiledProgramsOnTheLibraries, AnUnresolvedExternalIsRefused) {
  RunResult r = compileAndRunOnTheLibraries("int missing(void);\nint main(void) { return missing(); }\n", {"-O-"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("s.obj: unresolved external missing"), std::string::npos) << r.err;
}

// NAME.expected: "exit N", the standard output, a line "--- standard error" and the
// standard error, each without the CR before LF; a '#' there takes any hexadecimal digit
// (the blocks' addresses). The messages come from the source tree's message file.
const std::string debugHeapDirectory = programsDirectory + "/debug_heap";

std::string debugHeapOutcome(const RunResult& r) {
  return outcome(r) + "\n" + r.out + "--- standard error\n" + withoutCrBeforeLf(r.err);
}

TEST(CompiledDebugHeapPrograms, ReportAsExpected) {
  const std::vector<std::vector<std::string>> optionSets = {{"-O-"}, {"-O2"}, {"-O2", "-Gm"}};
  const std::vector<GoldenCase> cases = goldenCases(debugHeapDirectory, "expected");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = fileText(debugHeapDirectory + "/" + c.source);
    const std::string expected = fileText(c.expected);
    const std::optional<bool> accepted = peerAccepts(source, RUNTIME_INCLUDE_DIRECTORY);
    EXPECT_NE(accepted, std::optional<bool>(false)) << "gcc -m32 -std=c89 cannot build " << c.source;
    for (const std::vector<std::string>& options : optionSets) {
      TempDirectory work;
      RunResult compiled = compileSource(work, source, options, RUNTIME_INCLUDE_DIRECTORY);
      ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
      RunResult r = runOnTheLibraries(work, {work.path() + "/s.obj"}, std::chrono::seconds(20), "",
                                      {"DPATH=" MESSAGES_DIRECTORY});
      EXPECT_PRED2(matchesMasked, expected, debugHeapOutcome(r)) << options.back();
    }
  }
}

}  // namespace
