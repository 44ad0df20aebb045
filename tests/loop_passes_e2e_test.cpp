// What the loop passes at level 3 make of small counting loops, as wread shows the blocks
// after them: the loops that become a __memset or __memcpy call (its byte count and the
// operator of its destination) or the store of the counter's last value, those unrolled
// (the statement count grows), and those that stay loops (a fill that the walk made is
// FILL with its byte count); and two compilations of the counting loops and the induction
// variables of tests/execution that give the same object file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// The value1 field of a dump line, or "0".
std::string valueOne(const std::string& line) {
  size_t at = line.find(" value1=");
  if (at == std::string::npos) return "0";
  // Skips the eight characters of " value1=". The value ends at the next blank or, when there is
  // none, at the end of the line.
  at += 8;
  return line.substr(at, line.find(' ', at) - at);
}

std::string operatorOf(const std::string& line) {
  // The operator is the word behind the first ": ", so a line with "7: LDA " gives LDA; a line
  // without the colon gives an empty string.
  size_t at = line.find(": ");
  return at == std::string::npos ? "" : line.substr(at + 2, line.find(' ', at + 2) - at - 2);
}

// The procedure f after the loop passes: each built-in call with its count and the
// operator of its destination (with the offset of an INC), the number of statements, and
// the loops left.
std::string summary(const std::string& afterLoops, const std::string& graph) {
  // The caller must have checked that the dump names procedure f, since substr throws when the
  // search fails. The text is taken to the end of the dump, which fits because f is the only
  // function that the test source defines.
  std::istringstream lines(afterLoops.substr(afterLoops.find("procedure f\n")));
  // The lines are collected first because a call is described by lines that follow it.
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  std::string out;
  int statements = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    const std::string& line = all[k];
    // Counts the lines indented by exactly two blanks, apart from LOC. Deeper lines belong to the
    // tree of a statement and are not counted.
    if (line.rfind("  ", 0) == 0 && line[2] != ' ' && line.rfind("  LOC", 0) != 0) ++statements;
    if (line.rfind("  FILL ", 0) == 0) out += "FILL(" + valueOne(line) + ") ";
    size_t call = line.find("(__mem");
    // The byte count stands one line below the call and the destination three lines below, so a
    // call too near the end of the dump is passed over instead of read out of range.
    if (line.find("CUP ") == std::string::npos || call == std::string::npos || k + 3 >= all.size()) continue;
    std::string destination = operatorOf(all[k + 3]);
    // An INC carries its offset in value1: a fill that starts at a + 8 gives INC8, and the whole
    // call reads "__memset(32,INC8) ".
    if (destination == "INC") destination += valueOne(all[k + 3]);
    // Both __memset and __memcpy have eight letters, so one fixed length cuts out either name.
    out += line.substr(call + 1, 8) + "(" + valueOne(all[k + 1]) + "," + destination + ") ";
  }
  std::string fromF = graph.substr(graph.find("procedure f\n"));
  int loops = 0;
  // The line feed in the pattern limits the matches to starts of lines. No loop is missed by it,
  // as the text begins with the procedure's own line.
  for (size_t at = fromF.find("\nloop "); at != std::string::npos; at = fromF.find("\nloop ", at + 1)) ++loops;
  return out + "statements=" + std::to_string(statements) + " loops=" + std::to_string(loops);
}

std::string loopPassesOf(const std::string& body) {
  // The statements behind the body store i through p, so a loop that only counts must still leave
  // the right last value. They are part of each statement count, so a change to this frame changes
  // the expected numbers of all cases.
  const std::string source = "int a[40], b[40], s, g;\nvoid h(void);\nvoid f(void)\n{\n    int i, *p;\n" + body +
                             "\n    p = &s;\n    *p = i;\n}\n";
  RunResult dump, graph;
  // Both dumps are made inside the callback, while the streams of this compilation are at hand:
  // one shows the blocks after the loop passes, the other lists the loops.
  RunResult compiled = compileKeepingStreams("s.c", source, {"-O3"},
                                             [&](const std::vector<std::string>& streams, const RunOptions& run) {
                                               dump = runWreadOnStreams({"--after", "loops", "-O3"}, streams, run);
                                               graph = runWreadOnStreams({"--loops", "-O3"}, streams, run);
                                             });
  EXPECT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  // Returns a text that equals no expected summary, so the case fails with the tool's own errors
  // instead of an exception from substr.
  if (dump.out.find("procedure f\n") == std::string::npos || graph.out.find("procedure f\n") == std::string::npos)
    return "no dump: " + dump.err + graph.err;
  return summary(dump.out, graph.out);
}

struct LoopCase {
  const char* name;
  const char* body;
  // Compared as a whole, so it gives the calls in the order of the dump, each followed by a blank,
  // and then both counts.
  const char* expected;
};

TEST(LoopPasses, CountingLoopsAreReplacedUnrolledOrKept) {
  // Sizes follow from four-byte ints: i from 2 to 9 fills 8 * 4 = 32 bytes from offset 2 * 4 = 8.
  // A fill needs equal bytes, which -1 and 0 have but 7 does not. The copy to &a[1] would spread
  // a[0] through the array, which a block copy does not do. With NEQ the step must meet the bound:
  // 0, 3, 6, 9, 12 passes over 10, so that loop stays. At 33 trips the sum is unrolled completely,
  // at 40 a loop remains.
  const LoopCase cases[] = {
      {"a fill of 40 bytes", "for (i = 0; i < 10; i++) a[i] = -1;", "FILL(40) statements=7 loops=0"},
      {"a fill of 32 bytes from a + 8", "for (i = 2; i < 10; i++) a[i] = 0;", "__memset(32,INC8) statements=8 loops=0"},
      {"a copy", "for (i = 0; i < 10; i++) b[i] = a[i];", "__memcpy(40,LDA) statements=8 loops=0"},
      {"a fill whose bytes differ stays element by element", "for (i = 0; i < 10; i++) a[i] = 7;",
       "statements=26 loops=0"},
      {"a copy within one variable may overlap", "for (i = 0; i < 10; i++) (&a[1])[i] = a[i];",
       "statements=26 loops=0"},
      {"a loop that only counts", "for (i = 0; i < 1000000; i++)\n        ;", "statements=7 loops=0"},
      {"33 trips of three residual nodes", "s = 0;\n    for (i = 0; i < 33; i++) s += i * 3;",
       "statements=73 loops=0"},
      {"40 trips of three residual nodes", "s = 0;\n    for (i = 0; i < 40; i++) s += i * 3;",
       "statements=25 loops=1"},
      {"NEQ with a distance that is no multiple of the step", "for (i = 0; i != 10; i += 3) s += i;",
       "statements=17 loops=1"},
      {"the counter changed through a pointer", "p = &i;\n    for (i = 0; i < 10; i++) *p += 1;",
       "statements=24 loops=1"},
      {"the counter changed by a call", "for (g = 0; g < 10; g++) h();", "statements=12 loops=1"},
      {"a second entry", "i = 0;\n    if (s) {\n        i = 5;\n        goto head;\n    }\n    s = 1;\nhead:\n"
       "    do {\n        a[i] = 7;\n        i++;\n    } while (i < 10);", "statements=23 loops=1"},
      {"two blocks", "for (i = 0; i < 10; i++) if (a[i]) s++;", "statements=23 loops=1"},
      {"an empty loop over a million trips relative to a variable",
       "for (i = s; i < s + 1000000; i++)\n        ;", "statements=23 loops=1"},
      {"an empty loop over a million trips relative to an address", "for (p = a; p < a + 1000000; p++)\n        ;",
       "statements=16 loops=1"},
      {"a few trips relative to an address", "for (p = a; p < a + 3; p++) *p = 7;", "statements=12 loops=0"},
      {"i / 3 and i % 3", "for (i = 0; i < 3; i++) { a[i] = i / 3; b[i] = i % 3; }", "statements=15 loops=0"},
      {"a loop that only counts up to a variable", "for (i = 0; i < s; i++)\n        ;", "statements=9 loops=0"},
      {"counting down to a variable", "for (i = 50; i > s; i--)\n        ;", "statements=9 loops=0"},
      {"counting up to a variable by NEQ", "for (i = 0; i != s; i++)\n        ;", "statements=9 loops=0"},
      {"up to a variable inclusive may never end", "for (i = 0; i <= s; i++)\n        ;", "statements=18 loops=1"},
      {"up to a variable by twos", "for (i = 0; i < s; i += 2)\n        ;", "statements=18 loops=1"},
      {"up to a variable without a guard", "i = 0;\n    do\n        i++;\n    while (i < s);", "statements=16 loops=1"},
      {"a small body up to a variable", "for (i = 0; i < s; i++) a[i] = 3;", "statements=19 loops=1"},
      {"a small body from a variable to five above it", "int n = s;\n    for (i = n; i < n + 5; i++) a[i] = 3;", "statements=20 loops=0"},
      {"a small body from three below a variable up to it", "int n = s;\n    for (i = n - 3; i < n; i++) a[i] = 3;", "statements=15 loops=0"},
      {"a small body from a variable up by NEQ", "int n = s;\n    for (i = n; i != n + 6; i += 2) a[i] = 3;", "statements=16 loops=0"},
      {"a distance that is no multiple of the step by NEQ", "int n = s;\n    for (i = n; i != n + 5; i += 2) a[i] = 3;", "statements=25 loops=1"},
      {"relative to a variable inclusive", "int n = s;\n    for (i = n; i <= n + 4; i++) a[i] = 3;", "statements=25 loops=1"},
      {"relative to a variable without a guard", "int n = s;\n    i = n;\n    do {\n        a[i] = 3;\n        i++;\n    } while (i < n + 3);", "statements=23 loops=1"},
      {"a fill of bytes with a variable", "char t[12], c = (char)s;\n    for (i = 0; i < 12; i++) t[i] = c;\n    h();", "__memset(12,CONV) statements=10 loops=0"},
      {"a signed counter that an unsigned bound orders unsigned", "i = -5;\n    do {\n        a[i + 5] = 3;\n        i++;\n    } while (i < 10u);", "statements=17 loops=1"},
      {"a fill of ints with a variable stays element by element", "int n = s;\n    for (i = 0; i < 10; i++) a[i] = n;", "statements=27 loops=0"},
  };
  // A case that fails does not stop the others, so one run shows all the summaries that a change
  // to the passes moved.
  for (const LoopCase& c : cases) EXPECT_EQ(loopPassesOf(c.body), c.expected) << c.name;
}

TEST(LoopPasses, TwoCompilationsGiveTheSameObject) {
  for (const char* unit : {"counting_loops", "induction_variables", "x87_parameters"}) {
    const std::string source = fileText(std::string(TESTS_DIRECTORY) + "/execution/" + unit + ".c");
    std::string objects[2];
    // The loop variable is a reference, so each round fills its own element. Each compilation has
    // a fresh directory, so the object must not depend on the path either.
    for (std::string& object : objects) {
      TempDirectory work;
      RunResult compiled = compileSource(work, source, {"-O3"});
      ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
      object = fileText(work.path() + "/s.obj");
    }
    // Two empty files would be equal too, so the first must hold something before the comparison
    // means anything.
    EXPECT_FALSE(objects[0].empty()) << unit;
    EXPECT_EQ(objects[0], objects[1]) << unit;
  }
}

}  // namespace
