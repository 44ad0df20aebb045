// The instruction lists code generation makes of small units, against their golden files
// in backend_code/: NAME.code holds what wread --code prints of each procedure at level 0,
// or at level 2 or 3 for a NAME ending in _o2 or _o3.
// It is made either from NAME.c, compiled by the front end, or from NAME.wcode, the three
// streams as wcode text (a unit the front end cannot give, such as values discarded by
// POP records); a NAME.c beside a NAME.wcode is the source the text was made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"
#include "golden_files.h"

namespace {

namespace fs = std::filesystem;

const std::string directory = BACKEND_CODE_DIRECTORY;

// What wread --code prints of the three streams at the unit's level, or a note of its
// failure.
std::string readCode(const std::string& name, std::vector<std::string> streams, const RunOptions& run) {
  const char* level = goldenLevel(name);
  RunResult read = runProgram(binDirectory() + "/wread",
                              {"--code", level, streams[1], streams[2], streams[0]}, run);
  if (read.exitCode != 0) return "wread failed: " + read.err;
  return read.out;
}

std::string stem(const std::string& fileName) { return fs::path(fileName).stem().string(); }

// The list without its mnemonics, which qwplain's instruction table does not have: each
// line from its first field on.
std::string withoutMnemonics(const std::string& list) {
  std::string text;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    size_t fields = line.find(" dir=");
    text += (fields == std::string::npos ? line : line.substr(fields)) + "\n";
    start = end + 1;
  }
  return text;
}

TEST(BackendCode, UnitsGiveTheirGoldenInstructionLists) {
  std::vector<GoldenCase> cases = goldenCases(directory, ".code");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    if (fs::exists(directory + "/" + stem(c.source) + ".wcode")) continue;
    std::string text;
    compileKeepingStreams(c.source, fileText(directory + "/" + c.source), c.options,
                          [&](const std::vector<std::string>& streams, const RunOptions& run) {
                            ASSERT_EQ(streams.size(), 3u) << c.source;
                            text = readCode(stem(c.source), {"shm:" + streams[0], "shm:" + streams[1],
                                             "shm:" + streams[2]},
                                            run);
                          });
    EXPECT_EQ(text, goldenText(c.expected, text)) << c.source;
  }
}

// What wread --walked prints of the unit's procedures at the unit's level: their blocks
// and trees, without the module's own statements, the LOC statements and the symbols.
std::string walkedProcedures(const std::string& source, const std::string& name, const std::string& level) {
  std::string out;
  compileKeepingStreams(source, fileText(directory + "/" + source), {},
                        [&](const std::vector<std::string>& streams, const RunOptions& run) {
                          ASSERT_EQ(streams.size(), 3u) << source;
                          RunResult read = runProgram(binDirectory() + "/wread",
                                                      {"--walked", level, "shm:" + streams[1], "shm:" + streams[2],
                                                       "shm:" + streams[0]},
                                                      run);
                          ASSERT_EQ(read.exitCode, 0) << name << read.err;
                          out = read.out;
                        });
  std::string text;
  bool inProcedure = false;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("symbol ", 0) == 0 || line.rfind("typeentry ", 0) == 0) break;
    if (line.rfind("procedure ", 0) == 0) inProcedure = line != "procedure (module)";
    if (inProcedure && line.rfind("  LOC ", 0) != 0) text += line + "\n";
  }
  return text;
}

// The trees the walk leaves, against NAME.walked: at level 0 the jumps it settles, at
// level 1 (NAME ending in _o1) also the stores it deletes, at level 3 (_o3) also the fill
// loops it converts.
TEST(BackendCode, UnitsGiveTheirGoldenWalkedTrees) {
  std::vector<GoldenCase> cases = goldenCases(directory, ".walked");
  ASSERT_FALSE(cases.empty());
  for (const GoldenCase& c : cases) {
    std::string text = walkedProcedures(c.source, stem(c.source), goldenLevel(stem(c.source)));
    EXPECT_EQ(text, goldenText(c.expected, text)) << c.source;
  }
}

// A variable whose address may reach a pointer or a callee keeps its overwritten store:
// the first of x = 1; x = 2 goes only when the address is never taken.
TEST(BackendCode, OnlyLocalsThatCannotEscapeLoseTheirOverwrittenStores) {
  const struct {
    const char* procedure;
    int stores;
  } cases[] = {
      {"neverTaken", 1}, {"passedToACall", 2}, {"readThroughAPointer", 2}, {"inAStaticInitialiser", 2},
      {"takenInDroppedCode", 2},
  };
  const std::string walked = walkedProcedures("walk_escapes.c", "walk_escapes", "-O1");
  for (const auto& c : cases) {
    size_t from = walked.find(std::string("procedure ") + c.procedure + "\n");
    ASSERT_NE(from, std::string::npos) << c.procedure;
    size_t to = walked.find("procedure ", from + 1);
    std::string body = walked.substr(from, to == std::string::npos ? std::string::npos : to - from);
    int stores = 0;
    // x = 1 and x = 2 are the procedure's only stores of constants.
    for (size_t at = body.find("  STR "); at != std::string::npos; at = body.find("  STR ", at + 1))
      if (body.compare(body.find('\n', at) + 1, 10, "    0: LDC") == 0) ++stores;
    EXPECT_EQ(stores, c.stores) << c.procedure;
  }
}

// The register-convention parameters reach the frame at entry in qwplain as in qwopt.
TEST(BackendCode, ThePlainBackEndStoresTheParametersAsAtLevelZero) {
  const std::string source = "entry_parameters.c";
  std::string plain;
  compileKeepingStreams(source, fileText(directory + "/" + source), {},
                        [&](const std::vector<std::string>& streams, const RunOptions& run) {
                          ASSERT_EQ(streams.size(), 3u);
                          RunResult read = runProgram(binDirectory() + "/wread_plain",
                                                      {"--code", "shm:" + streams[1], "shm:" + streams[2],
                                                       "shm:" + streams[0]},
                                                      run);
                          ASSERT_EQ(read.exitCode, 0) << read.err;
                          plain = read.out;
                        });
  EXPECT_EQ(withoutMnemonics(plain), withoutMnemonics(fileText(directory + "/entry_parameters.code")));
}

TEST(BackendCode, StreamTextsGiveTheirGoldenInstructionLists) {
  int cases = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() != ".wcode") continue;
    ++cases;
    std::string name = entry.path().stem().string();
    TempDirectory work;
    std::vector<std::string> streams;
    for (const char* ending : {".w", ".wh", ".wi"}) streams.push_back(work.path() + "/" + name + ending);
    std::vector<std::string> build = {"build", entry.path().string()};
    build.insert(build.end(), streams.begin(), streams.end());
    RunOptions run;
    RunResult built = runProgram(binDirectory() + "/wcode", build, run);
    ASSERT_EQ(built.exitCode, 0) << name << "\n" << built.err;
    std::string text = readCode(name, streams, run);
    EXPECT_EQ(text, goldenText(directory + "/" + name + ".code", text)) << name;
  }
  EXPECT_GT(cases, 0);
}

// wread --after PASS: the blocks after one pass (or every pass) with each node's counts
// and flag word and each block's register part.
std::string afterPass(const std::string& source, const std::vector<std::string>& arguments) {
  std::string out;
  compileKeepingStreams("k.c", source, {}, [&](const std::vector<std::string>& streams, const RunOptions& run) {
    ASSERT_EQ(streams.size(), 3u);
    RunResult read = runWreadOnStreams(arguments, streams, run);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.err, "");
    out = read.out;
  });
  return out;
}

// The lines that name a procedure or a pass.
std::string passLines(const std::string& dump) {
  std::istringstream lines(dump);
  std::string text;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("procedure ", 0) == 0 || line.rfind("after ", 0) == 0) text += line + "\n";
  return text;
}

TEST(PassDumps, TheBlocksAfterAPassShowCountsFlagsAndRegisterParts) {
  const std::string source = "int k(int a, int b) { int x = a; if (b) x = b + 1; return x; }\n";
  std::string walked = afterPass(source, {"--after", "walk", "-O1"});
  EXPECT_EQ(passLines(walked), "procedure (module)\nafter walk\nprocedure k\nafter walk\n");
  EXPECT_NE(walked.find("procedure k\nafter walk\nentry registers count=0x2 mask=0x9 EAX=a EDX=b\n"
                        "block 1\n  registers count=0x2 mask=0x9 EAX=a EDX=b\n"),
            std::string::npos)
      << walked;
  EXPECT_NE(walked.find("  STR FmtSymRef type=5 size=4 operands=1 line=1 symbol=46(x) uses=1 refs=1 treeflags=0 "
                        "stamp=0 height=2\n    0: LOD FmtSymRef type=5 size=4 line=1 symbol=44(a) uses=1 refs=1 "
                        "treeflags=0 stamp=0 height=1\n"),
            std::string::npos)
      << walked;
  // Every pass that runs at the level, in order.
  const struct {
    const char* level;
    const char* passes;
  } levels[] = {{"-O1", "after entry\nafter walk\n"}, {"-O2", "after entry\nafter walk\nafter cse\nafter walk2\nafter postpass\n"}};
  for (const auto& l : levels) {
    std::string all = afterPass(source, {"--after", "all", l.level});
    EXPECT_NE(passLines(all).find(std::string("procedure k\n") + l.passes), std::string::npos) << l.level << all;
  }
  // A pass that never runs shows the procedures alone.
  EXPECT_EQ(afterPass(source, {"--after", "none", "-O1"}), "procedure (module)\nprocedure k\n");
}

// The register operators of a dump, one line each with its register and the block
// where it stands, and each block's register part; with x87, also each KGR's mask of the
// x87 variables that end at it and each LGR's flags.
std::string registerLines(const std::string& dump, bool x87 = false) {
  std::istringstream lines(dump);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    bool registerOperator = line.find(" LGR ") != std::string::npos || line.rfind("  SGR ", 0) == 0 ||
                            line.rfind("  KGR ", 0) == 0 || line.rfind("  STR", 0) == 0;
    if (line.rfind("block ", 0) == 0 || line.rfind("  registers ", 0) == 0) {
      text += line + "\n";
    } else if (registerOperator) {
      std::istringstream words(line);
      std::string op, word, kept;
      words >> op;
      if (op.back() == ':') words >> op;  // an operand: its slot first
      while (words >> word)
        if (word.rfind("value2=", 0) == 0 || word.rfind("value3=", 0) == 0 || word.rfind("symbol=", 0) == 0 ||
            (x87 && op == "KGR" && word.rfind("value1=", 0) == 0) ||
            (x87 && op == "LGR" && word.rfind("treeflags=", 0) == 0))
          kept += " " + word;
      text += "  " + op + kept + "\n";
    }
  }
  return text;
}

// v = a && b stores 1 or 0 in a temporary on two paths and reads it where they join: from
// level 2 the temporary lives in the first register that none of the three blocks binds
// (a and b arrive in EAX and EDX).
TEST(RegisterPromotion, ALogicalValueLivesInAFreeRegisterFromLevelTwo) {
  const std::string source = "int k(int a, int b) { int v; v = a && b; return v; }\n";
  std::string dump = afterPass(source, {"--after", "postpass", "-O2"});
  // v takes the value where the return reads it, and its store goes.
  size_t procedure = dump.find("procedure k\n");
  ASSERT_NE(procedure, std::string::npos) << dump;
  EXPECT_EQ(registerLines(dump.substr(procedure)),
            "block 1\n"
            "  registers count=0x3 mask=0xb EAX=a EDX=b EBX=#1\n"
            "  KGR value2=1 symbol=44(a)\n"
            "  STR symbol=44(a)\n"
            "  LGR value2=1 symbol=44(a)\n"
            "  KGR value2=4 symbol=45(b)\n"
            "  STR symbol=45(b)\n"
            "  LGR value2=4 symbol=45(b)\n"
            "  SGR value2=2 value3=2 symbol=47(#1)\n"
            "  KGR value2=2 symbol=47(#1)\n"
            "block 2\n"
            "  registers count=0x1 mask=0x2 EBX=#1\n"
            "  SGR value2=2 value3=2 symbol=47(#1)\n"
            "  KGR value2=2 symbol=47(#1)\n"
            "block 3\n"
            "  registers count=0x1 mask=0x2 EBX=#1\n"
            "  KGR value2=2 value3=1 symbol=47(#1)\n"
            "  LGR value2=2 symbol=47(#1)\n"
            "block 4\n"
            "block 5\n");
  // The markers carry the stamp of the pass that made them, counted again from 0 for
  // every procedure: above the reader's 0, the same in a second procedure.
  std::string two = afterPass(source + "int m(int a, int b) { int v; v = a || b; return v; }\n",
                              {"--after", "postpass", "-O2"});
  std::istringstream lines(two);
  std::set<std::string> stamps;
  int markers = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("  KGR ", 0) == 0 && line.find("(#") != std::string::npos) {
      ++markers;
      stamps.insert(line.substr(line.find(" stamp=")));
    }
  EXPECT_EQ(markers, 6) << two;
  ASSERT_EQ(stamps.size(), 1u) << two;
  EXPECT_EQ(stamps.begin()->rfind(" stamp=0 ", 0), std::string::npos) << two;
  // At level 1 there is no second walk: the temporary stays in memory.
  std::string level1 = afterPass(source, {"--after", "all", "-O1"});
  EXPECT_EQ(level1.find("SGR"), std::string::npos) << level1;
}

// The register lines of one procedure of a dump.
std::string procedureRegisterLines(const std::string& dump, const std::string& procedure, bool x87 = false) {
  size_t from = dump.find("procedure " + procedure + "\n");
  if (from == std::string::npos) return "no procedure " + procedure;
  size_t to = dump.find("procedure ", from + 1);
  return registerLines(dump.substr(from, to == std::string::npos ? std::string::npos : to - from), x87);
}

// A procedure's register lines after the second walk at level 3 (with x87, the x87 view).
struct PlacementCase {
  const char* procedure;
  const char* source;
  const char* registers;
};
void expectPlacement(const PlacementCase& c, bool x87) {
  std::string dump = afterPass(std::string(c.source) + "\n", {"--after", "walk2", "-O3"});
  EXPECT_EQ(procedureRegisterLines(dump, c.procedure, x87), c.registers) << c.procedure << "\n" << dump;
}

// At level 3 the second walk places the register parameters: one stays in its register
// from the entry to the block of its last access (to the loop's last block when that
// block is in a loop), with markers at the blocks' starts, after their jumps and at their
// ends. An address-taken one is stored at entry while the later ones stay; a procedure
// whose arguments may lie in memory has none in registers; ones passed on to a call stay
// (register assignment keeps them across it); one that three calls of a procedure with
// three register parameters would have to survive is stored at entry.
TEST(ParameterPlacement, RegisterParametersStayWhereThePlacementAllows) {
  const PlacementCase cases[] = {
      {"firstBlock", "int firstBlock(int a, int b) { int i, s = a - b; for (i = 0; i < 3; i++) s = s * 3 + i; return s; }",
       "block 1\n"
       "  registers count=0x4 mask=0xf ECX=i EBX=s EAX=a EDX=b\n"
       "  KGR value2=1 value3=1 symbol=44(a)\n"
       "  KGR value2=4 value3=1 symbol=45(b)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  SGR value2=2 symbol=46(s)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  SGR value2=3 symbol=47(i)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "block 2\n"
       "  registers count=0x2 mask=0x6 ECX=i EBX=s\n"
       "  KGR value2=2 value3=1 symbol=46(s)\n"
       "  KGR value2=3 value3=1 symbol=47(i)\n"
       "  LGR value2=3 symbol=47(i)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "  SGR value2=2 symbol=46(s)\n"
       "  LGR value2=3 symbol=47(i)\n"
       "  LGR value2=2 symbol=46(s)\n"
       "  SGR value2=3 symbol=47(i)\n"
       "  LGR value2=3 symbol=47(i)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "block 3\n"
       "  registers count=0x2 mask=0x6 ECX=i EBX=s\n"
       "  KGR value2=2 value3=1 symbol=46(s)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 value3=1 symbol=47(i)\n"
       "block 4\n"
       "block 5\n"},
      {"inLoop", "int inLoop(int a, int n) { int i, s = 0; for (i = 0; i < n; i++) s += a; return s; }",
       "block 1\n"
       "  registers count=0x4 mask=0xf ECX=i EBX=s EAX=a EDX=n\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  STR symbol=44(a)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 symbol=45(n)\n"
       "  STR symbol=45(n)\n"
       "  LGR value2=4 symbol=45(n)\n"
       "  STR symbol=46(s)\n"
       "  SGR value2=4 symbol=45(n)\n"
       "  SGR value2=1 symbol=44(a)\n"
       "  SGR value2=2 symbol=46(s)\n"
       "  SGR value2=3 symbol=47(i)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 symbol=45(n)\n"
       "block 2\n"
       "  registers count=0x4 mask=0xf ECX=i EBX=s EAX=a EDX=n\n"
       "  KGR value2=4 value3=1 symbol=45(n)\n"
       "  KGR value2=1 value3=1 symbol=44(a)\n"
       "  KGR value2=2 value3=1 symbol=46(s)\n"
       "  KGR value2=3 value3=1 symbol=47(i)\n"
       "  LGR value2=4 symbol=45(n)\n"
       "  LGR value2=3 symbol=47(i)\n"
       "  KGR value2=4 symbol=45(n)\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "  SGR value2=2 symbol=46(s)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  LGR value2=2 symbol=46(s)\n"
       "  SGR value2=3 symbol=47(i)\n"
       "  LGR value2=3 symbol=47(i)\n"
       "  KGR value2=4 symbol=45(n)\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  KGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 symbol=47(i)\n"
       "block 3\n"
       "  registers count=0x2 mask=0x6 ECX=i EBX=s\n"
       "  KGR value2=2 value3=1 symbol=46(s)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=2 symbol=46(s)\n"
       "  KGR value2=3 value3=1 symbol=47(i)\n"
       "block 4\n"
       "block 5\n"},
      {"taken", "int taken(int a, int b) { int *p = &a; *p += b; return a + b; }",
       "block 1\n"
       "  registers count=0x2 mask=0x9 EAX=a EDX=b\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  STR symbol=44(a)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 value3=1 symbol=45(b)\n"
       "  STR symbol=0(@YRP1)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "block 2\n"
       "block 3\n"},
      {"unprototyped", "int unprototyped(a, b) int a, b; { int *p = &a; *p += b; return a + b; }",
       "block 1\n"
       "  STR symbol=0(@YRP1)\n"
       "block 2\n"
       "block 3\n"},
      {"passedOn", "int g(int x); int passedOn(int a, int b) { return g(a) + b; }",
       "block 1 calls=1\n"
       "  registers count=0x2 mask=0x9 EAX=a EDX=b\n"
       "  KGR value2=1 value3=1 symbol=44(a)\n"
       "  KGR value2=4 value3=1 symbol=45(b)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "block 2\n"
       "block 3\n"},
      {"calls", "int h(void); int calls(int a, int b, int c) { int s = h(); s += h(); s += h(); return s + a + b + c; }",
       "block 1 calls=3\n"
       "  registers count=0x3 mask=0xd EAX=a EDX=b ECX=c\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  STR symbol=44(a)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 symbol=45(b)\n"
       "  STR symbol=45(b)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  KGR value2=3 symbol=46(c)\n"
       "  STR symbol=46(c)\n"
       "  LGR value2=3 symbol=46(c)\n"
       "  STR symbol=47(s)\n"
       "  STR symbol=47(s)\n"
       "  STR symbol=47(s)\n"
       "block 2\n"
       "block 3\n"},
      {"switched", "int switched(int k, int a) { switch (k) { case 0: a = 7; break; case 1: a += k; break; case 2: a -= 3; break; } return a * 5 + k; }",
       "block 1\n"
       "  registers count=0x2 mask=0x9 EAX=k EDX=a\n"
       "  KGR value2=1 value3=1 symbol=44(k)\n"
       "  KGR value2=4 value3=1 symbol=45(a)\n"
       "  LGR value2=1 symbol=44(k)\n"
       "  KGR value2=4 symbol=45(a)\n"
       "  KGR value2=1 symbol=44(k)\n"
       "block 2\n"
       "  registers count=0x2 mask=0x9 EAX=k EDX=a\n"
       "  KGR value2=4 value3=1 symbol=45(a)\n"
       "  KGR value2=1 value3=1 symbol=44(k)\n"
       "  SGR value2=4 symbol=45(a)\n"
       "  KGR value2=4 symbol=45(a)\n"
       "  KGR value2=1 symbol=44(k)\n"
       "block 3\n"
       "  registers count=0x2 mask=0x9 EAX=k EDX=a\n"
       "  KGR value2=4 value3=1 symbol=45(a)\n"
       "  KGR value2=1 value3=1 symbol=44(k)\n"
       "  SGR value2=4 symbol=45(a)\n"
       "  LGR value2=1 symbol=44(k)\n"
       "  LGR value2=4 symbol=45(a)\n"
       "  KGR value2=4 symbol=45(a)\n"
       "  KGR value2=1 symbol=44(k)\n"
       "block 4\n"
       "  registers count=0x2 mask=0x9 EAX=k EDX=a\n"
       "  KGR value2=4 value3=1 symbol=45(a)\n"
       "  KGR value2=1 value3=1 symbol=44(k)\n"
       "  SGR value2=4 symbol=45(a)\n"
       "  LGR value2=4 symbol=45(a)\n"
       "  KGR value2=4 symbol=45(a)\n"
       "  KGR value2=1 symbol=44(k)\n"
       "block 5\n"
       "  registers count=0x2 mask=0x9 EAX=k EDX=a\n"
       "  KGR value2=4 value3=1 symbol=45(a)\n"
       "  KGR value2=1 value3=1 symbol=44(k)\n"
       "  LGR value2=1 symbol=44(k)\n"
       "  LGR value2=4 symbol=45(a)\n"
       "block 6\n"
       "block 7\n"},
      {"written", "int written(int a, int b) { if (a > b) a = b * 2; return a + b; }",
       "block 1\n"
       "  registers count=0x2 mask=0x9 EAX=a EDX=b\n"
       "  KGR value2=1 value3=1 symbol=44(a)\n"
       "  KGR value2=4 value3=1 symbol=45(b)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 symbol=45(b)\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  SGR value2=1 symbol=44(a)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  KGR value2=1 symbol=44(a)\n"
       "  KGR value2=4 symbol=45(b)\n"
       "block 2\n"
       "  registers count=0x2 mask=0x9 EAX=a EDX=b\n"
       "  KGR value2=4 value3=1 symbol=45(b)\n"
       "  KGR value2=1 value3=1 symbol=44(a)\n"
       "  LGR value2=4 symbol=45(b)\n"
       "  LGR value2=1 symbol=44(a)\n"
       "block 3\n"
       "block 4\n"},
  };
  for (const PlacementCase& c : cases) expectPlacement(c, false);
}

// At level 3 the x87 register parameters stay in their registers along the straight
// start of the procedure: their loads become LGR (the last one, when the range ends
// there, the register's last use, 0x800; the others keep the register, 0x4) up to the
// last access, or up to a call that does not keep the register, a jump that leaves the
// straight line or a store to the parameter, where the parameter is stored. An end in
// the part of an if that the jump skips moves before that jump, which every path goes
// through. x87 KGR markers (register 29) stand after the entry, at each block's start,
// after each jump passed and at the end of a block that leads on; the later markers of
// the block where a range ended name it in their mask (value1). An address-taken
// parameter is stored at entry, its bit in the entry marker's mask.
TEST(X87ParameterRange, X87ParametersStayAlongTheStraightStart) {
  const PlacementCase cases[] = {
      {"lastUse", "double lastUse(double x, double y) { double s = x * y; return s + x; }",
       "block 1\n"
       "  registers count=0x20 mask=0x300 ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "block 2\n"
       "block 3\n"},
      {"atCall", "double g(double); double atCall(double x, double y) { double s = x * y; s = s + g(s); return s + x; }",
       "block 1 calls=1\n"
       "  registers count=0x20 mask=0x300 ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=46(s)\n"
       "block 2\n"
       "block 3\n"},
      {"atBranch", "double atBranch(double x, double y, int k) { double s = x + y; if (k > 0) s = s * y; else s = s - y; return s + x; }",
       "block 1\n"
       "  registers count=0x21 mask=0x301 EAX=k ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  KGR value2=1 value3=1 symbol=46(k)\n"
       "  STR symbol=47(s)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x4\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=45(y)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=1 symbol=46(k) treeflags=0x4\n"
       "  STR symbol=47(s)\n"
       "block 2\n"
       "  STR symbol=47(s)\n"
       "block 3\n"
       "block 4\n"
       "block 5\n"},
      {"passed", "double passed(double x, double y, int k) { double s = x; if (k) s = s * 2.0; return s + y * x; }",
       "block 1\n"
       "  registers count=0x21 mask=0x301 EAX=k ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  KGR value2=1 value3=1 symbol=46(k)\n"
       "  STR symbol=47(s)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=45(y)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=1 symbol=46(k) treeflags=0x4\n"
       "  STR symbol=47(s)\n"
       "block 2\n"
       "block 3\n"
       "block 4\n"},
      {"thenPart", "double thenPart(double x, double y, int k) { double s = y; if (k) s = s * x; return s + y; }",
       "block 1\n"
       "  registers count=0x21 mask=0x301 EAX=k ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  KGR value2=1 value3=1 symbol=46(k)\n"
       "  STR symbol=47(s)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=45(y)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=1 symbol=46(k) treeflags=0x4\n"
       "  STR symbol=47(s)\n"
       "block 2\n"
       "block 3\n"
       "block 4\n"},
      {"beforeLoop", "double beforeLoop(double x, double y) { double s = x; while (s < y) s = s * 2.0 + 1.0; return s - x; }",
       "block 1\n"
       "  registers count=0x20 mask=0x300 ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=45(y)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "block 2\n"
       "  STR symbol=46(s)\n"
       "block 3\n"
       "block 4\n"
       "block 5\n"},
      {"stored", "double stored(double x, double y) { double s = x + y; x = x * 4.0; return s + x * y; }",
       "block 1\n"
       "  registers count=0x20 mask=0x300 ST(0)=x ST(1)=y\n"
       "  KGR value2=29 symbol=44(x)\n"
       "  STR symbol=46(s)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x4\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "block 2\n"
       "block 3\n"},
      {"taken", "double taken(double x, double y) { double *p = &x; *p += y; return x + y; }",
       "block 1\n"
       "  registers count=0x20 mask=0x300 ST(0)=x ST(1)=y\n"
       "  KGR value1=1 value2=29 symbol=45(y)\n"
       "  STR symbol=44(x)\n"
       "  LGR value2=29 symbol=44(x) treeflags=0x800\n"
       "  STR symbol=0(@YRP1)\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "  LGR value2=30 symbol=45(y) treeflags=0x800\n"
       "block 2\n"
       "block 3\n"},
  };
  for (const PlacementCase& c : cases) expectPlacement(c, true);
}

}  // namespace
