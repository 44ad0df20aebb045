// The value tables of tests/execution/ compiled, loaded and run: each unit built by the
// host's `gcc -m32 -std=c89 -O0` gives the output and exit code that the unit must give
// when mqz7cc compiles it at a level and omfrun runs the object on the libraries
// (skipped when gcc cannot build 32-bit programs). A unit with NAME.wcode beside NAME.c is W-code that the front
// end cannot give (NAME.c says how it differs from the C): the back end compiles it. call_check.asm calls the procedures of call_targets.c with
// canaries in the registers they must preserve and checks them, ESP, the x87 stack and
// the direction flag after every call (skipped without the assembler).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "random_expression_units_test_support.h"

namespace {

namespace fs = std::filesystem;

const char* const assembler = "/usr/bin/nasm";
const std::string unitsDirectory = EXECUTION_DIRECTORY;
const char* const levels[] = {"-O-", "-O0", "-O1", "-O2", "-O3"};

// The units with a main: every .c of the folder but the call targets.
std::vector<std::string> unitNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(unitsDirectory))
    if (entry.path().extension() == ".c" && entry.path().stem() != "call_targets")
      names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Units and levels (a level "*" for every level) whose run is known to differ, with the
// reason; each must still differ, so that a mended fault takes its line out of the table.
struct KnownFailure {
  const char* unit;
  const char* level;
  const char* reason;
};
const std::vector<KnownFailure> knownFailures = {};

// Units compiled with options of their own, with the reason.
struct UnitOptions {
  const char* unit;
  std::vector<std::string> options;
  const char* reason;
};
const std::vector<UnitOptions> unitOptions = {
    {"builtin_rotates", {"-Sm"}, "below level 1 the rotate built-ins call the migration library's rotations, "
                                 "which an object names at the migration language level"},
};

const UnitOptions* optionsOf(const std::string& unit) {
  for (const UnitOptions& u : unitOptions)
    if (unit == u.unit) return &u;
  return nullptr;
}

// The unit's source compiled at the level with its own options, run on the libraries.
RunResult compileWithOptionsAndRun(const TempDirectory& work, const std::string& unit, const std::string& level,
                                   const UnitOptions& own) {
  std::vector<std::string> options = {level};
  options.insert(options.end(), own.options.begin(), own.options.end());
  RunResult compiled = compileSource(work, fileText(unitsDirectory + "/" + unit + ".c"), options);
  if (compiled.exitCode != 0 || !fs::exists(work.path() + "/s.obj")) {
    compiled.err = "mqz7cc " + level + " failed: " + compiled.out + compiled.err;
    compiled.exitCode = -2;
    return compiled;
  }
  return runOnTheLibraries(work, {work.path() + "/s.obj"});
}

// Units that run on omfrun's table of host functions instead of the libraries, with the
// reason: there the host's control word masks the floating-point exceptions.
struct BridgedUnit {
  const char* unit;
  const char* reason;
};
const std::vector<BridgedUnit> bridgedUnits = {
    {"floating", "its products overflow and underflow on purpose, which trap under the libraries' "
                 "control word 0x0322 as they do on the system"},
};

bool runsOnTheBridge(const std::string& unit) {
  for (const BridgedUnit& b : bridgedUnits)
    if (unit == b.unit) return true;
  return false;
}

const KnownFailure* knownFailure(const std::string& unit, const std::string& level) {
  for (const KnownFailure& k : knownFailures)
    if (unit == k.unit && (level == k.level || std::string(k.level) == "*")) return &k;
  return nullptr;
}


// The back end of the level (qwplain for -O-) compiles the unit's W-code text, and
// omfrun runs the object on the libraries.
RunResult compileWcodeAndRun(const TempDirectory& work, const std::string& wcodePath, const std::string& level) {
  RunOptions run;
  run.env = {"TZ=UTC", "DPATH", "TMP=" + work.path()};
  run.workingDirectory = work.path();
  const std::vector<std::string> streams = {"u.w", "u.wh", "u.wi"};  // code, symbols, data
  std::vector<std::string> build = {"build", wcodePath};
  for (const std::string& stream : streams) build.push_back(work.path() + "/" + stream);
  RunResult compiled = runProgram(binDirectory() + "/wcode", build, run);
  if (compiled.exitCode == 0) {
    bool plain = level == "-O-";
    std::vector<std::string> arguments = {streams[1], streams[2], streams[0], "-S", "u.c"};
    if (!plain) arguments.insert(arguments.end(), {"-I", level.substr(2)});
    arguments.insert(arguments.end(), {"-O", "u.obj"});
    compiled = runProgram(binDirectory() + (plain ? "/qwplain" : "/qwopt"), arguments, run);
  }
  if (compiled.exitCode != 0 || !compiled.err.empty()) {
    compiled.err = "the back end failed at " + level + ": " + compiled.out + compiled.err;
    compiled.exitCode = -2;
    return compiled;
  }
  return runOnTheLibraries(work, {work.path() + "/u.obj"});
}

// The unit compiled at the level: from its W-code when it has one, else its C source.
RunResult compileUnitAndRun(const TempDirectory& work, const std::string& unit, const std::string& level) {
  const std::string wcode = unitsDirectory + "/" + unit + ".wcode";
  if (fs::exists(wcode)) return compileWcodeAndRun(work, wcode, level);
  if (const UnitOptions* own = optionsOf(unit)) return compileWithOptionsAndRun(work, unit, level, *own);
  return compileAndRun(work, fileText(unitsDirectory + "/" + unit + ".c"), level, {}, !runsOnTheBridge(unit));
}

// The run must give what the host's gave, unless it is a known failure: then it must
// still differ.
void expectRunAsTheHosts(const std::string& unit, const std::string& level, const RunResult& run,
                         const RunResult& host) {
  std::string differs = difference(run, host);
  if (const KnownFailure* known = knownFailure(unit, level)) {
    EXPECT_NE(differs, "") << unit << " " << level << " runs right now: take it out of knownFailures ("
                           << known->reason << ")";
    return;
  }
  EXPECT_EQ(differs, "") << unit << " " << level;
}

// The level's name in a test name: plain for -O-, levelN for -ON.
std::string levelName(const testing::TestParamInfo<const char*>& info) {
  std::string level = info.param + 2;
  return level == "-" ? std::string("plain") : "level" + level;
}

// One test per level runs every unit, so that a unit added to the folder is run without
// the test being built again.
class ExecutionUnits : public testing::TestWithParam<const char*> {};

TEST_P(ExecutionUnits, EveryUnitRunsAsTheHostsBuildDoes) {
  const char* level = GetParam();
  int run = 0;
  std::string unbuilt;
  for (const std::string& unit : unitNames()) {
    SCOPED_TRACE(unit);
    const std::optional<RunResult> host = hostBuildAndRun({unitsDirectory + "/" + unit + ".c"});
    if (!host) {
      unbuilt += " " + unit;
      continue;
    }
    EXPECT_EQ(host->signal, 0) << unit << " fails on the host";
    TempDirectory work;
    expectRunAsTheHosts(unit, level, compileUnitAndRun(work, unit, level), *host);
    ++run;
  }
  if (run == 0) GTEST_SKIP() << "gcc -m32 cannot build the units";
  // A unit the host's C89 build refuses would otherwise never be compared.
  EXPECT_EQ(unbuilt, "") << "units that gcc -m32 -std=c89 cannot build";
}

INSTANTIATE_TEST_SUITE_P(Levels, ExecutionUnits, testing::ValuesIn(levels), levelName);

// __fabs clears the sign bit only, of a value in memory (the AND on its high dword) and
// of one in an x87 register (FABS): -0.0 becomes 0.0, a negative NaN the positive NaN.
// Only the levels that expand it: below them it is a call of fabs, which the loader's
// host functions lack.
TEST(BuiltinFabs, ClearsTheSignOfNegativeZeroAndOfANegativeNaN) {
  const std::string source =
      "int printf(const char *, ...);\n"
      "double _Builtin __fabs(double);\n"
      "union bits { double d; unsigned w[2]; };\n"
      "static void show(double d) { union bits b; b.d = d; printf(\"%x %x\\n\", b.w[1], b.w[0]); }\n"
      "int main(void) {\n"
      "  union bits z, nan, five;\n"
      "  z.w[0] = 0; z.w[1] = 0x80000000u; nan.w[0] = 1; nan.w[1] = 0xfff80000u;\n"
      "  five.d = -5.5;\n"
      "  show(__fabs(z.d)); show(__fabs(nan.d)); show(__fabs(five.d));\n"
      "  show(__fabs(z.d * 1.0)); show(__fabs(nan.d * 1.0)); show(__fabs(five.d * 2.0));\n"
      "  return 0;\n"
      "}\n";
  const std::string expected = "0 0\n7ff80000 1\n40160000 0\n0 0\n7ff80000 1\n40260000 0\n";
  for (const char* level : {"-O1", "-O2", "-O3"}) {
    SCOPED_TRACE(level);
    TempDirectory work;
    RunResult run = compileAndRun(work, source, level);
    EXPECT_EQ(outcome(run), "exit 0") << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

// Random units of unsigned expressions, the same seeds every run: each must run as the
// host's build does.
class RandomExpressionUnits : public testing::TestWithParam<const char*> {};

TEST_P(RandomExpressionUnits, RunAsTheHostsBuildDoes) {
  const char* level = GetParam();
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDirectory work;
    const std::string source = randomExpressionUnit(seed);
    work.writeFile("unit.c", source);
    const std::optional<RunResult> host = hostBuildAndRun({work.path() + "/unit.c"});
    if (!host) GTEST_SKIP() << "gcc -m32 cannot build the units";
    EXPECT_EQ(difference(compileAndRun(work, source, level), *host), "") << level << "\n" << source;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RandomExpressionUnits, testing::ValuesIn(levels), levelName);

// The host's run of the call targets: a main that calls each entry of the table as the
// driver does and prints the same lines.
const char* const hostCallDriver = R"(#include "call_targets.c"
int main(void)
{
    struct CallEntry *e;
    for (e = callTable; e->name; e++)
        printf("%s %d\n", e->name, e->arguments == 0 ? e->none() : e->arguments == 1 ? e->one(e->a)
               : e->arguments == 2 ? e->two(e->a, e->b) : e->three(e->a, e->b, e->c));
    return 0;
}
)";

class CallCheck : public testing::TestWithParam<const char*> {};

TEST_P(CallCheck, EveryCallKeepsThePreservedRegistersESPAndAnEmptyX87Stack) {
  if (access(assembler, X_OK) != 0) GTEST_SKIP() << "no assembler";
  TempDirectory work;
  work.writeFile("driver.c", hostCallDriver);
  const std::optional<RunResult> host = hostBuildAndRun({"-I", unitsDirectory, work.path() + "/driver.c"});
  if (!host) GTEST_SKIP() << "gcc -m32 cannot build the call targets";
  const std::string driver = work.path() + "/call_check.obj";
  RunResult assembled = runProgram(assembler, {"-f", "obj", "-i", std::string(OMFRUN_CASES_DIRECTORY) + "/",
                                               unitsDirectory + "/call_check.asm", "-o", driver});
  ASSERT_EQ(assembled.exitCode, 0) << assembled.out << assembled.err;
  const char* level = GetParam();
  RunResult run = compileAndRun(work, fileText(unitsDirectory + "/call_targets.c"), level, {driver});
  expectRunAsTheHosts("call_targets", level, run, *host);
}

INSTANTIATE_TEST_SUITE_P(Levels, CallCheck, testing::ValuesIn(levels), levelName);

}  // namespace
