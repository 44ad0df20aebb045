// What the front end writes into its three W-code streams, run through the driver and
// shown by the wcode tool: the closing records, and the option, name and library
// records at the head of the symbol stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e_test_support.h"
#include "vtx.h"

namespace {

// Runs mqz7cc on an empty unit with the streams kept and dumps them.
StreamDumps compile(std::vector<std::string> args) { return compileToStreamDumps("prog.c", "", args); }

std::string optionRecords(const std::string& processor = "3") {
  return "0 OPTN FmtTypedValue value=0 type=100\n"
         "12 OPTN FmtTypedValue value=0 type=101\n"
         "24 OPTN FmtTypedValue value=1 type=112\n"
         "36 OPTN FmtTypedValue value=0 type=81\n"
         "48 OPTN FmtTypedValue value=0 type=113\n"
         "60 OPTN FmtTypedValue value=0 type=84\n"
         "72 OPTN FmtTypedValue value=" + processor + " type=77\n"
         "84 OPTN FmtTypedValue value=0 type=111\n"
         "96 OPTN FmtTypedValue value=0 type=122\n"
         "108 OPTN FmtTypedValue value=0 type=104\n"
         "120 OPTN FmtTypedValue value=0 type=108\n";
}

// The INFO name record of a kind and text as the dump shows its body.
std::string nameBytes(int kind, const std::string& text) {
  return "kind=" + std::to_string(kind) + " length=" + std::to_string(text.size()) + " text=\"" + text + "\"";
}

// The name records after the OPTN records, without their offsets.
std::vector<std::string> infoRecords(const std::string& dump) {
  const std::string head = " INFO FmtInfo subkind=1 ";
  std::vector<std::string> records;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    size_t info = line.find(head);
    if (info != std::string::npos) records.push_back(line.substr(info + head.size()));
  }
  return records;
}

TEST(WcodeOutput, AnEmptyUnitWritesTheClosingRecords) {
  StreamDumps c = compile({});
  EXPECT_EQ(c.run.exitCode, 0) << c.run.out << c.run.err;
  EXPECT_EQ(c.dump[0], "stream shm:" + std::string() + c.dump[0].substr(11, c.dump[0].find('\n') - 11) +
                           "\n0 EOF FmtInt2 a=1 b=0\nend\n");
  EXPECT_NE(c.dump[1].find(optionRecords() + "132 OPTN FmtTypedValue value=0 type=68\n144 INFO"),
            std::string::npos)
      << c.dump[1];
  EXPECT_NE(c.dump[1].find(" EOF FmtInt2 a=1 b=0\nend\n"), std::string::npos);
  EXPECT_NE(c.dump[2].find("\n0 BGN FmtType type=2\n5 EOF FmtInt2 a=1 b=0\nend\n"), std::string::npos)
      << c.dump[2];
}

TEST(WcodeOutput, StreamsThatSpillReadBackWhole) {
  StreamDumps small = compile({"--stream-capacity=12"});
  StreamDumps large = compile({});
  for (int i = 0; i < 3; ++i) {
    auto body = [](const std::string& d) { return d.substr(d.find('\n')); };
    EXPECT_EQ(body(small.dump[i]), body(large.dump[i])) << i;
  }
}

struct HeadCase {
  std::vector<std::string> options;
  std::vector<std::string> names;  // the INFO name records in order
  std::string extraOptions;        // OPTN records after 'l' (offsets from 132)
};

TEST(WcodeOutput, TheSymbolStreamStartsWithOptionsNamesAndLibraries) {
  const std::string exe = nameBytes(2, "_exeentry");
  const std::string dll = nameBytes(2, "_dllentry");
  const std::string vtx = nameBytes(4, "VTX386.LIB");
  const HeadCase cases[] = {
      {{}, {exe, vtx, nameBytes(4, "mqz7sbs.lib")}, "132 OPTN FmtTypedValue value=0 type=68\n"},
      {{"-Gm"}, {exe, vtx, nameBytes(4, "mqz7mbs.lib")}, ""},
      {{"-Gm", "-Gd"}, {exe, vtx, nameBytes(4, "mqz7mbsi.lib")}, ""},
      {{"-Rn"}, {exe, vtx, nameBytes(4, "mqz7nbs.lib")},
       "132 OPTN FmtTypedValue value=0 type=68\n144 OPTN FmtTypedValue value=110 type=99\n"},
      {{"-Sm"}, {exe, vtx, nameBytes(4, "mqz7sbs.lib"), nameBytes(4, "mqz7sbm.lib")}, ""},
      {{"-Sm", "-Gm", "-Gd"}, {exe, vtx, nameBytes(4, "mqz7mbsi.lib"), nameBytes(4, "mqz7mbmi.lib")}, ""},
      {{"-Sm", "-Rn"}, {exe, vtx, nameBytes(4, "mqz7nbs.lib")}, ""},
      {{"-Gn"}, {exe}, ""},
      {{"-Ge-"}, {dll, vtx, nameBytes(4, "mqz7sbs.lib")}, "132 OPTN FmtTypedValue value=1 type=68\n"},
      {{"-VBuilt by test"}, {nameBytes(1, "Built by test"), exe, vtx, nameBytes(4, "mqz7sbs.lib")}, ""},
  };
  for (const auto& c : cases) {
    StreamDumps r = compile(c.options);
    std::string what = c.options.empty() ? "defaults" : c.options[0];
    EXPECT_EQ(r.run.exitCode, 0) << what << r.run.out;
    EXPECT_NE(r.dump[1].find("\n" + optionRecords() + c.extraOptions), std::string::npos) << what << "\n"
                                                                                          << r.dump[1];
    EXPECT_EQ(infoRecords(r.dump[1]), c.names) << what;
  }
  StreamDumps processor = compile({"-G5", "-Ti", "-Gs"});
  EXPECT_NE(processor.dump[1].find("0 OPTN FmtTypedValue value=1 type=100\n"), std::string::npos);
  EXPECT_NE(processor.dump[1].find("24 OPTN FmtTypedValue value=0 type=112\n"), std::string::npos);
  EXPECT_NE(processor.dump[1].find("72 OPTN FmtTypedValue value=5 type=77\n"), std::string::npos);
}

struct MacroCase {
  std::vector<std::string> options;
  std::string out;
  int exitCode;
};

TEST(WcodeOutput, CommandLineMacroFailuresAreReported) {
  const std::string name300(300, 'n');
  const MacroCase cases[] = {
      {{"-DA=1", "-DA=1"}, "", 0},
      {{"-DA=1", "-DA=2"},
       "prog.c(0:0) : warning KJT0468: The macro A given with /D is already defined differently; the first "
       "definition stays.\n",
       4},
      {{"-D9X"},
       "prog.c(0:0) : warning KJT0460: The name 9X given with /D does not start with a letter or an "
       "underscore; it is ignored.\n",
       4},
      {{"-DA-B=1"},
       "prog.c(0:0) : warning KJT0470: The name A-B given with /D holds a character that is not allowed in an "
       "identifier; it is ignored.\n",
       4},
      {{"-D__LINE__=1"},
       "prog.c(0:0) : error KJT0461: The reserved name __LINE__ cannot be defined with /D; it is ignored.\n", 12},
      {{"-D" + name300 + "=1"},
       "prog.c(0:0) : warning KJT0469: The name " + name300 + " given with /D is too long; it is cut to " +
           name300.substr(0, 255) + ".\n",
       4},
      {{"-U__STDC__"}, "prog.c(0:0) : error KJT0476: The reserved name __STDC__ cannot be undefined; the "
                       "request is ignored.\n", 12},
      {{"-Sm", "-U__STDC__"}, "", 0},
      {{"-Sm", "-D__STDC__=0"}, "", 0},
      {{"-D__STDC__=0"},
       "prog.c(0:0) : error KJT0461: The reserved name __STDC__ cannot be defined with /D; it is ignored.\n", 12},
  };
  for (const auto& c : cases) {
    StreamDumps r = compile(c.options);
    EXPECT_EQ(r.run.out, c.out) << c.options.back();
    EXPECT_EQ(r.run.exitCode, c.exitCode) << c.options.back();
  }
}

// The records of one stream as the dump shows them: operator and fields by offset.
struct DumpedRecord {
  std::string op;
  std::map<std::string, long> fields;
};

std::vector<DumpedRecord> dumpedRecords(const std::string& dump) {
  std::vector<DumpedRecord> records;
  std::istringstream in(dump);
  std::string line;
  std::getline(in, line);  // the stream's name
  for (; std::getline(in, line) && line != "end";) {
    std::istringstream words(line);
    std::string offset, format, word;
    DumpedRecord r;
    words >> offset >> r.op >> format;
    while (words >> word) {
      size_t eq = word.find('=');
      if (eq != std::string::npos && word.find('"') == std::string::npos)
        r.fields[word.substr(0, eq)] = std::strtol(word.c_str() + eq + 1, nullptr, 10);
    }
    records.push_back(r);
  }
  return records;
}

// A whole small program: every record of its three streams reads back as a record of
// its own (no raw bytes), and what the symbol stream says of the code and data streams
// agrees with them: per procedure its records from ENT to END (DEF 8) and its highest
// label (DEF 7), and the unit's literal count (DEF 5).
TEST(WcodeOutput, AWholeProgramsStreamsReadBackAndAgreeWithTheirCounts) {
  const char* program =
      "double total;\n"
      "int scale(int n, char c) { if (n) n = c; while (n) n = n - 1; total = n * 2.5; return n; }\n"
      "old(a, b) float a; int b; { b = a; }\n"
      "int main(void) { total = 1; }\n";
  StreamDumps c = compileToStreamDumps("prog.c", program, {});
  ASSERT_EQ(c.run.exitCode, 0) << c.run.out << c.run.err;
  for (const std::string& dump : c.dump) EXPECT_EQ(dump.find(" raw "), std::string::npos) << dump;

  std::map<long, long> recordCount, highestLabel;
  long enteredSymbol = 0, count = 0, label = 0;
  for (const DumpedRecord& r : dumpedRecords(c.dump[0])) {
    if (r.op == "ENT") enteredSymbol = r.fields.at("symbol"), count = 0, label = 0;
    ++count;
    if (r.op == "LAB") label = std::max(label, r.fields.at("label"));
    if (r.op != "END") continue;
    EXPECT_EQ(r.fields.at("symbol"), enteredSymbol);
    recordCount[enteredSymbol] = count;
    highestLabel[enteredSymbol] = label;
  }
  EXPECT_EQ(recordCount.size(), 3u);

  std::map<long, long> def8, def7;
  long literals = -1;
  for (const DumpedRecord& r : dumpedRecords(c.dump[1])) {
    if (r.op != "DEF") continue;
    long kind = r.fields.at("a");
    if (kind == 8) def8[r.fields.at("b")] = r.fields.at("c");
    if (kind == 7) def7[r.fields.at("b")] = r.fields.at("c");
    if (kind == 5) literals = r.fields.at("c");
  }
  EXPECT_EQ(def8, recordCount);
  EXPECT_EQ(def7, highestLabel);
  EXPECT_GT(highestLabel.begin()->second, 1);
  long lit = 0;
  for (const DumpedRecord& r : dumpedRecords(c.dump[2])) lit += r.op == "LIT";
  EXPECT_EQ(literals, lit);
  EXPECT_GT(lit, 0);
}

// A function whose body repeats a line n times, the line's %d the repetition's number.
std::string repeatedBody(const char* head, const char* line, int n, const char* tail) {
  std::string source = head;
  char text[64];
  for (int i = 0; i < n; ++i) {
    std::snprintf(text, sizeof text, line, i);
    source += text;
  }
  return source + tail;
}

// Literal numbers are 16-bit in W-code: a unit that needs more than 32767 of them, by
// distinct constants, by the offsets of a large automatic initializer or by initialized
// locals, ends with the message that names the limit; 32767 of them still compile.
TEST(WcodeOutput, LiteralNumbersBeyondTheFormatsLimitEndTheRunWithAMessage) {
  const std::string message = " : severe error KJT0636: The unit needs more than 32767 distinct constants and "
                              "string literals, the most that W-code can number.\n";
  std::string ones = "int f(void) {\n  int a[40000] = {1";
  for (int i = 1; i < 40000; ++i) ones += ",1";
  const struct {
    std::string source;
    bool fits;
  } cases[] = {
      {repeatedBody("int f(int x) {\n", "  x += %d;\n", 33000, "  return x;\n}\n"), false},
      {ones + "};\n  return a[5];\n}\n", false},
      {repeatedBody("int f(void) {\n", "  int v%1$d = %1$d;\n", 100000, "  return v5;\n}\n"), false},
      {repeatedBody("char *f(int x) {\n", "  if (x == 0) return \"s%d\";\n", 33000, "  return 0;\n}\n"), false},
      {repeatedBody("int f(int x) {\n", "  x += %d;\n", 32767, "  return x;\n}\n"), true},
  };
  for (const auto& c : cases) {
    TempDirectory work;
    RunResult r = compileSource(work, c.source, {"-O-"});
    std::string head = c.source.substr(0, c.source.find('\n', 20));
    if (c.fits) {
      EXPECT_EQ(r.exitCode, 0) << head << "\n" << r.out;
      continue;
    }
    EXPECT_EQ(r.exitCode, 12) << head;
    size_t colon = r.out.find(" : ");
    EXPECT_EQ(colon == std::string::npos ? r.out : r.out.substr(colon), message) << head;
  }
}

// The outcome of a unit that reaches a limit or holds an error: what mqz7cc prints, its
// exit code, and whether an object is written.
struct OutcomeCase {
  std::string source;
  std::vector<std::string> options;
  std::string out;
  int exitCode;
};

void expectOutcomes(const std::vector<OutcomeCase>& cases) {
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    TempDirectory work;
    RunResult r = compileSource(work, c.source, c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(std::filesystem::exists(work.path() + "/s.obj"), c.exitCode < 12);
  }
}

// Objects, frames and parameter areas hold at most 2147483647 bytes, as do the offsets
// of __offsetof and an array that its initializer sizes: past that the size message, once,
// never a wrapped value.
TEST(WcodeOutput, SizesPastTheTargetsLimitGetTheSizeMessage) {
  const std::string size = " : error KJT0228: The object is larger than 2147483647 bytes, more than the target "
                           "can address.\n";
  expectOutcomes({
      {"int f(void) { char a[2147483600]; char b[100]; char c; a[0] = 1; return b[0] + c; }\n", {},
       "s.c(1:0)" + size, 12},
      {"struct B { char x[2147483000]; };\nint g(struct B p, struct B q) { return p.x[0] + q.x[0]; }\n", {},
       "s.c(2:0)" + size, 12},
      {"struct S { char a[1073741824]; char b[1073741824]; char c[1073741824]; };\n"
       "int n = sizeof(struct S);\n",
       {}, "s.c(1:1)" + size, 12},
      {"struct S { char c; int b[100]; };\nint o = __offsetof(struct S, b[536870911]);\n", {},
       "s.c(2:32)" + size, 12},
      {"struct E { char x[8]; int b; };\nstruct T { struct E a[2]; };\n"
       "int o = __offsetof(struct T, a[178956970].b);\n",
       {}, "s.c(3:43)" + size, 12},
      {"struct S { char c; int b[100]; };\nint o = __offsetof(struct S, b[536870908]);\n", {}, "", 0},
      {"char big[][1073741824] = {{1}, {2}};\n", {}, "s.c(1:32)" + size, 12},
  });
}

// Every walk of an expression tree recurses with its levels: past 2000 levels of
// operations, counted as the code generator counts its own, the tree is refused as the
// grammar builds it, with the message of the limit, before any walk and never by a
// stack overflow; at the limit it compiles, the code generator taking it too.
TEST(WcodeOutput, ExpressionsPastTheLevelLimitGetItsMessage) {
  const std::string message = " : severe error KJT0243: An expression is nested too deeply: the compiler takes at "
                              "most 2000 levels of operations.\n";
  const std::string function = "int g();\nint f(int x, int (*p)(int)) {\n  int a[9];\n  return ";
  const struct {
    std::string expression;  // at the limit; with one level more, past it
    std::string past;
  } cases[] = {
      {chained(1999, "x", "+"), chained(2000, "x", "+")},
      {nested(1998, "x", "x+(", ")"), nested(1999, "x", "x+(", ")")},
      {nested(1998, "x", "(", "+x)"), nested(1999, "x", "(", "+x)")},
      {nested(998, "x", "(char)(short)", ""), nested(1000, "x", "(char)(short)", "")},
      {nested(1998, "x", "p(", ")"), nested(1999, "x", "p(", ")")},
      {nested(1998, "x", "-(", ")"), nested(1999, "x", "-(", ")")},
      {nested(999, "x", "!", ""), nested(1000, "x", "!", "")},
      {nested(999, "0", "a[", "]"), nested(1000, "0", "a[", "]")},
      {nested(20000, "x", "(", ")"), nested(20000, chained(2000, "x", "+"), "(", ")")},
      {"g(" + chained(1998, "x", ",") + ")", "g(" + chained(1999, "x", ",") + ")"},
      {"", nested(100000, "x", "x+(", ")")},
      {"", nested(20000, "x", "(char)(short)", "")},
  };
  for (const auto& c : cases) {
    for (bool past : {false, true}) {
      const std::string& expression = past ? c.past : c.expression;
      if (expression.empty()) continue;
      SCOPED_TRACE(expression.substr(0, 40) + (past ? " past" : " at") + " the limit");
      TempDirectory work;
      RunResult r = compileSource(work, function + expression + ";\n}\n");
      EXPECT_EQ(r.exitCode, past ? 12 : 0) << r.err;
      size_t colon = r.out.find(" : ");
      EXPECT_EQ(colon == std::string::npos ? r.out : r.out.substr(colon), past ? message : "");
      EXPECT_EQ(std::filesystem::exists(work.path() + "/s.obj"), !past);
    }
  }
  TempDirectory work;
  RunResult r = compileSource(work, "int a = " + nested(2000, "1", "1+(", ")") + ";\n");
  EXPECT_EQ(r.exitCode, 12);
  EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
}

// The walks of a structure's members recurse with its nesting, and the symbols of a
// function type number the levels below it once for each function level above them:
// 2000 levels of structures compile (an object of them at file scope and in a function
// alike), and so does a declarator of 2000 function levels; one more, or far more, ends
// the run with the message of the limit.
TEST(WcodeOutput, NestingPastTheLimitsGetsTheirMessages) {
  auto structures = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "struct s" + std::to_string(i) + " { int m;\n";
    for (int i = levels - 1; i > 0; --i) text += "} f" + std::to_string(i) + ";\n";
    return text + "}";
  };
  auto functions = [](int levels) { return "int " + nested(levels, "p", "(*", ")(void)") + ";\n"; };
  const std::string severe = " : severe error ";
  const std::string structureMessage = "s.c(2001:1)" + severe + "KJT0245: Structures and unions are nested "
                                       "too deeply: the compiler takes at most 2000 levels of them.\n";
  const std::string functionMessage = severe + "KJT0246: A declarator is nested too deeply: the compiler "
                                      "takes at most 2000 function levels in one.\n";
  const struct {
    std::string source;
    std::string out;  // after the position for a declarator
  } cases[] = {
      {structures(2000) + " v;\n", ""},
      {"int f(void) {\n" + structures(2000) + " v;\n  return v.m;\n}\n", ""},
      {structures(2001) + " v;\n", structureMessage},
      {structures(100000) + " v;\n", structureMessage},
      {functions(2000), ""},
      {functions(2001), functionMessage},
      {functions(100000), functionMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 40));
    TempDirectory work;
    RunResult r = compileSource(work, c.source);
    EXPECT_EQ(r.exitCode, c.out.empty() ? 0 : 12) << r.err;
    size_t colon = r.out.find(severe);
    bool positioned = c.out.starts_with(severe);
    EXPECT_EQ(positioned && colon != std::string::npos ? r.out.substr(colon) : r.out, c.out);
  }
}

// Recovery and implicit declarations leave nothing that a later step takes for an
// internal error, a long /V text is cut to what one record holds, and _Far16 alone is
// the _Far16 _Cdecl linkage, defined with its entry thunk and called through the thunk.
TEST(WcodeOutput, UserErrorsAndLimitsAreNoInternalErrors) {
  expectOutcomes({
      {"struct S { int x; int (char)d; } s;\n", {}, "s.c(1:24) : error KJT0350: Syntax error.\n", 12},
      {"x = 4294967296;\n", {},
       "s.c(1:1) : error KJT0043: The declaration of x has no type specifier; int is assumed.\n"
       "s.c(1:15) : error KJT0417: The value is outside the range of an integer constant.\n",
       12},
      {"int main(void) { return 0; }\n", {"-V" + std::string(32000, 'v')},
       "s.c (0) : warning KJT4027  QWEMIT(6359): A comment is longer than 255 bytes; it is cut.\n", 4},
      {"_Far16 f() { return 0; }\n", {}, "", 0},
      {"int _Far16 g(short);\nint h(void) { return g(1); }\n", {}, "", 0},
  });
  StreamDumps far16 = compileToStreamDumps("f.c", "_Far16 f() { return 0; }\n");
  EXPECT_NE(far16.dump[1].find(" SYM FmtSymbolStorage symbol=43 a=1 b=1 c=7 "), std::string::npos)
      << far16.dump[1];
}

}  // namespace
