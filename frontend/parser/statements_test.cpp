/*
 * Parses small C sources and compares the outcome with what is expected: the messages in their
 * order, or a text dump of the code stream caught on its way out. A test joins fixed declarations
 * and the body of a case, then calls parseChecked for messages or codeOf for code. Both set the
 * options between prepare and parse, and the fixture's TearDown puts the option record back. The
 * declarations end in a newline, so positions in a body can be counted from its own text.
 */
#include "parser/statements.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <string>
#include <vector>

#include "base/options.h"
#include "parser/parser_test_support.h"
#include "wcodegen/wcode_lists.h"
#include "wcode_text.h"

namespace {

using Reports = std::vector<std::string>;


std::vector<uint8_t>& codeBytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}
// Appends rather than replaces, so a stream handed over in several pieces comes out whole; bytes
// for other streams are dropped.
void catchCode(int stream, const uint8_t* bytes, uint32_t length) {
  if (stream == CODE_STREAM) codeBytes().insert(codeBytes().end(), bytes, bytes + length);
}

const char* const declarations = "struct S { int m; } s; int a, b;\n";

class StatementTest : public ParserFixture {
 protected:
  void TearDown() override {
    optionRecord = OptionRecord{};
    ParserFixture::TearDown();
  }
  // Parses the text with the optional checks given in force.
  Reports parseChecked(const std::string& text, std::initializer_list<OptionSwitch> checks) {
    prepare(text);
    optionRecord.setByte(OB_CHECKING_IN_FORCE, checks.size() ? 1 : 0);
    // The cases of a test run one after another, so the switches are cleared first and a case does
    // not see what its predecessor turned on. A switch that a new case uses has to be in this list
    // too.
    for (OptionSwitch c : {OPT_Kb, OPT_Kg, OPT_Ke}) optionRecord.set(c, 0);
    for (OptionSwitch c : checks) optionRecord.set(c);
    parse();
    return reported();
  }
  // The code stream of a function with the body, parsed with the option bytes given
  // set to their values; no message is expected.
  std::vector<uint8_t> codeOf(const char* body, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    prepare(std::string(declarations) + "void f(void) { " + body + " }");
    for (auto [byte, value] : bytes) optionRecord.setByte(byte, value);
    // Emptied before the writer is installed, so the result holds this parse alone.
    codeBytes().clear();
    wcodeStreamWriter = catchCode;
    parse();
    // Uninstalled at once, so parses that do not want code add nothing to the buffer.
    wcodeStreamWriter = nullptr;
    EXPECT_EQ(reported(), Reports{}) << body;
    return codeBytes();
  }
};

// Reports are compared as whole vectors, so a missing, additional or reordered message fails the
// case. Some tests put whole definitions into body instead of statements.
struct MessageCase {
  const char* body;  // the statements of a function body, on line 2
  std::initializer_list<OptionSwitch> checks;
  Reports expected;
};

// Columns count from 1, and the 15 characters of the function head put a body at column 16: in the
// duplicate-case row the second 3 lies 35 characters further on, at 51. An undefined label is
// reported for the function f in column 0, not at its goto.
TEST_F(StatementTest, StatementsAreDiagnosedWhereTheyStand) {
  const MessageCase cases[] = {
      {"break;", {}, {"30 KJT0200 @2:16"}},
      {"continue;", {}, {"30 KJT0201 @2:16"}},
      {"while (a) { break; continue; }", {}, {}},
      {"if (s) a = 1;", {}, {"30 KJT0121 @2:20", "0 KJT0140 struct S @2:20"}},
      {"while (s) ;", {}, {"30 KJT0121 @2:23", "0 KJT0140 struct S @2:23"}},
      {"for (; s; ) ;", {}, {"30 KJT0121 @2:23", "0 KJT0140 struct S @2:23"}},
      {"do ; while (s);", {}, {"30 KJT0121 @2:28", "0 KJT0140 struct S @2:28"}},
      {"if (a = b) ; else ;", {OPT_Kb}, {"10 KJT0816 @2:20", "10 KJT0813 @2:27", "10 KJT0814 @2:34"}},
      {"if (a) ;", {OPT_Kb}, {"10 KJT0813 @2:23"}},
      {"while (a) ; do ; while (a); for (;;) {}", {OPT_Kb},
       {"10 KJT0815 @2:26", "10 KJT0815 @2:31", "10 KJT0821 @2:50", "10 KJT0815 @2:53"}},
      {"for (a; a; b) ;", {OPT_Kb}, {"10 KJT0812 @2:21", "10 KJT0812 @2:27", "10 KJT0815 @2:30"}},
      {"return; a = 1;", {OPT_Kb}, {"10 KJT0825 @2:24"}},
      {"L: a = 1; L: b = 1;", {}, {"30 KJT0284 L @2:26"}},
      {"goto L; { L: ; }", {OPT_Kg}, {"10 KJT0837 @2:16", "10 KJT0832 @2:26"}},
      {"{ L: ; } goto L;", {OPT_Kg}, {"10 KJT0837 @2:25", "10 KJT0832 @2:25"}},
      {"{ { L: ; } } { { goto L; } }", {OPT_Kg}, {"10 KJT0837 @2:33"}},
      {"if (a) ; else ; while (a = b) ;", {}, {}},
      {"goto M; { M: ; } goto N;", {}, {"30 KJT0287 f @2:0"}},
      {"switch (a) break; switch (a) { case 1: while (b) break; default: break; }", {}, {}},
      {"switch (a) { case 3: case -1: case 3: break; }", {}, {"30 KJT0192 2 @2:51", "0 KJT0196 3 @2:51"}},
      {"switch (a) { case 1: switch (b) { default: ; } default: ; }", {}, {}},
      {"switch (a) { default: ; default: ; }", {}, {"30 KJT0194 @2:40"}},
      {"switch (a = b) { case 1: a = 1; case 2: break; }", {OPT_Kb}, {"10 KJT0816 @2:24", "10 KJT0826 @2:48"}},
      {"switch (a) { case b: ; case 1.0: ; case s: ; }", {},
       {"30 KJT0191 @2:34", "30 KJT0191 @2:44", "30 KJT0191 @2:56"}},
      {"switch (s) case 1: ;", {}, {"30 KJT0190 @2:24"}},
      {"case 1: ; default: ;", {}, {"30 KJT0195 @2:16", "30 KJT0193 @2:26"}},
  };
  for (const MessageCase& c : cases) {
    std::string text = std::string(declarations) + "void f(void) { " + c.body + " }";
    EXPECT_EQ(parseChecked(text, c.checks), c.expected) << c.body;
  }
}

TEST_F(StatementTest, ReturnValuesAgreeWithTheFunction) {
  const MessageCase cases[] = {
      {"void v(void) { return 1; }", {}, {"30 KJT0177 @2:23"}},
      {"int *p; int g(void) { return p; }", {}, {"30 KJT0176 g @2:30"}},
      {"int *q(void) { return a; }", {}, {"30 KJT0176 q @2:23"}},
      {"int u(void) { return s; }", {}, {"30 KJT0176 u @2:22"}},
      {"struct S t(void) { return s; }", {}, {}},
      {"struct S t(void) { return a; }", {}, {"30 KJT0176 t @2:27"}},
      {"int *p; int *n(void) { return 0; } void *w(void) { return p; } double d(void) { return a; }", {}, {}},
      {"int r(void) { return; }", {OPT_Kb}, {"10 KJT0834 @2:21"}},
      {"int r(void) { return; }", {}, {}},
      {"void e(void) { return; }", {OPT_Kb}, {}},
  };
  for (const MessageCase& c : cases) {
    std::string text = std::string(declarations) + c.body;
    EXPECT_EQ(parseChecked(text, c.checks), c.expected) << c.body;
  }
}

// An if head that failed releases the then-statement's code once, whichever way the
// statement ends.
TEST_F(StatementTest, AnErroneousIfHeadGivesBackEachListOnce) {
  // A count follows from the assignments in the branches: the last row has three of them, so 3 * 3
  // = 9. In the row with 17, two assignments give 6 and the while loop with its body the other 11.
  struct Case {
    const char* body;
    uint32_t records;  // the line record, LDC and STR of each assignment in a branch
  } cases[] = {
      {"", 0},
      {"if (s) a = 1;", 3},
      {"if (s) a = 1; else b = 2;", 6},
      {"if (s) { a = 1; b = 2; } else { while (a) a = b; }", 17},
      {"if (undeclared) if (s) a = 1; else b = 1; else b = 2;", 9},
  };
  // The row with the empty body has to come first, because the later rows are measured against the
  // count it leaves here.
  uint32_t unitRecords = 0;  // of the function without the if
  for (const auto& [body, records] : cases) {
    std::string text = std::string(declarations) + "void f(void) { " + body + " a = 3; }";
    prepare(text);
    uint32_t before = wcodeLists.recordCounts[CODE_STREAM];
    parse();
    uint32_t written = wcodeLists.recordCounts[CODE_STREAM] - before;
    if (!*body) {
      unitRecords = written;
      continue;
    }
    EXPECT_FALSE(reported().empty()) << body;
    // The branches were written as they ended; only the if's own records are dropped.
    EXPECT_EQ(written, unitRecords + records) << body;
  }
}

// A switch on an enumeration takes only its own enumerators under /Ke.
TEST_F(StatementTest, CasesOfAnEnumerationSwitch) {
  // Z has the same value as X, namely 0, and 1 is the value of Y, so the second row shows that the
  // enumeration a constant belongs to decides, not its value. A switch on the int a takes plain
  // and enumeration constants alike, even under OPT_Ke.
  const MessageCase cases[] = {
      {"enum E { X, Y } e; enum F { Z } g; void f(void) { switch (e) { case X: case Y: ; } }", {OPT_Ke}, {}},
      {"enum E { X, Y } e; enum F { Z } g; void f(void) { switch (e) { case Z: case 1: ; } }", {OPT_Ke},
       {"10 KJT0831 @2:69", "10 KJT0831 @2:77"}},
      {"enum E { X, Y } e; enum F { Z } g; void f(void) { switch (e) { case Z: case 1: ; } }", {}, {}},
      {"enum E { X, Y } e; void f(void) { switch (a) { case 1: case X: ; } }", {OPT_Ke}, {}},
  };
  for (const MessageCase& c : cases) {
    std::string text = std::string(declarations) + c.body;
    EXPECT_EQ(parseChecked(text, c.checks), c.expected) << c.body;
  }
}

// Nesting has no bound of its own: loops, blocks, ifs and switches nest as deep as the
// input.
TEST_F(StatementTest, DeepNestingOfLoopsAndBlocks) {
  const int depth = 300;
  std::string loops, blocks, ifs, switches;
  for (int i = 0; i < depth; ++i) {
    loops += "while (a) ";
    // The levels repeat case 1 and default without a message, as labels are compared within their
    // own switch.
    switches += "switch (a) { case 1: default: ";
    blocks += "{ ";
    // A round leaves an if, a for and a do open; one ` while (b);` from the loop below ends the do
    // and with it the for and the if around it.
    ifs += "if (a) for (;;) do ";
  }
  // The break sits inside 300 blocks and has to find the while loop put in front of them.
  blocks += "break;";
  for (int i = 0; i < depth; ++i) blocks += " }";
  ifs += ";";
  switches += "break;";
  for (int i = 0; i < depth; ++i) {
    ifs += " while (b);";
    switches += " }";
  }
  const std::string bodies[] = {loops + "{ continue; }", "while (b) " + blocks, ifs, switches};
  for (const std::string& body : bodies) {
    std::string text = std::string(declarations) + "void f(void) { " + body + " }";
    EXPECT_EQ(parseChecked(text, {}), Reports{}) << body.substr(0, 40);
    EXPECT_EQ(statementState.loopDepth, 0);
    EXPECT_TRUE(statementState.switches.empty());
  }
}

// The markers of the statements' marked line records (class 10, value 0) in the code
// stream: blocks open (6) and close (7), the kinds of statement that follow an if head
// (13), an else (14), a loop head (12) or an end (18), and the jumps out of blocks (17).
std::string markedLines(const std::vector<uint8_t>& bytes) {
  std::string dump, marks;
  dumpWcodeStream("code", bytes, &dump);
  const char* const marked = "LOC FmtInt5 a=0 ";
  for (size_t at = dump.find(marked); at != std::string::npos; at = dump.find(marked, at + 1)) {
    // The marker is the text from behind ` e=` to the end of the line, so e has to remain the last
    // field of the dumped record.
    size_t e = dump.find(" e=", at);
    marks += (marks.empty() ? "" : " ") + dump.substr(e + 3, dump.find('\n', e) - e - 3);
  }
  return marks;
}

// In the first while row, 6 opens the body, 13 marks the break after the if head and 17 its jump,
// 18 the continue after the if and 17 its jump, 7 closes the body and 18 marks the statement after
// the loop. With the kinds off, 6 17 17 7 remain. The switch row adds 15 after the case label and
// 16 after default, and a call is enclosed in 10 and 11.
TEST_F(StatementTest, DebugLineRecordsMarkBlocksKindsAndJumps) {
  struct Case {
    const char* body;
    uint8_t statementKinds;  // byte 66: the statement-kind records
    const char* marks;
  } cases[] = {
      {"{ a = 1; }", 1, "6 7"},
      {"if (a) b = 1; else b = 2; a = 3;", 1, "13 14 18"},
      {"if (a) b = 1; else b = 2; a = 3;", 0, ""},
      {"while (a) { if (b) break; continue; } a = 1;", 1, "6 13 17 18 17 7 18"},
      {"while (a) { if (b) break; continue; }", 0, "6 17 17 7"},
      {"do ; while (a); for (;;) break; return;", 1, "12 18 12 17 18 17"},
      {"while (a) break; return;", 0, ""},
      {"{ return; } L: goto L;", 0, "6 17 7 17"},
      {"switch (a) { case 1: break; default: ; } a = 1;", 1, "6 15 17 16 7 18"},
      {"{ int g(int); g(a); a = g(1) + g(2); }", 1, "6 10 11 10 11 10 11 7"},
      {"{ int g(int); g(a); }", 0, "6 7"},
  };
  driverImport.defaultLinkage = LINKAGE_OPTLINK;  // as the driver gives it
  for (const Case& c : cases) {
    std::vector<uint8_t> code =
        codeOf(c.body, {{OB_DEBUG_INFO, 1}, {OB_DEBUG_BLOCK_LINES, 1}, {OB_DEBUG_EXTRA_LINES, c.statementKinds}});
    EXPECT_EQ(markedLines(code), c.marks) << c.body;
  }
  for (size_t byte : {OB_DEBUG_INFO, OB_DEBUG_BLOCK_LINES, OB_DEBUG_EXTRA_LINES}) optionRecord.setByte(byte, 0);
  // StatementTest's TearDown resets the option record but not the driver's values, so the linkage
  // is put back here.
  driverImport.defaultLinkage = 0;
}

// The end of a function body is recorded at the body's closing brace, whatever the
// body holds.
TEST_F(StatementTest, TheFunctionEndLineStandsAtTheClosingBraceOfEveryBodyShape) {
  for (const char* body : {"", "int x;", "a = 1;", "int x; a = 1;", "{ }"}) {
    std::string text = std::string(body) + "\n\n";
    std::string dump;
    dumpWcodeStream("code", codeOf(text.c_str(), {{OB_DEBUG_INFO, 1}}), &dump);
    size_t at = dump.find("LOC FmtInt5 a=-1 ");
    ASSERT_NE(at, std::string::npos) << body;
    EXPECT_EQ(dump.substr(at, dump.find('\n', at) - at), "LOC FmtInt5 a=-1 b=4 c=4 d=0 e=8") << body;
  }
  optionRecord.setByte(OB_DEBUG_INFO, 0);
}

// The debug scopes around the line records: BSCP as "[number/level", ESCP as
// "number/level]", between the block markers 6 and 7.
std::string scopesAndBlockLines(const std::vector<uint8_t>& bytes) {
  std::string dump, out;
  dumpWcodeStream("code", bytes, &dump);
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    auto field = [&line](const char* name) {
      size_t start = line.find(name) + std::strlen(name);
      return line.substr(start, line.find(' ', start) - start);
    };
    std::string item;
    if (line.find(" BSCP ") != std::string::npos) item = "[" + field(" a=") + "/" + field(" b=");
    else if (line.find(" ESCP ") != std::string::npos) item = field(" a=") + "/" + field(" b=") + "]";
    else if (line.find(" LOC FmtInt5 a=0 ") != std::string::npos) item = field(" e=");
    if (item == "6" || item == "7" || item[0] == '[' || item.back() == ']') out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

// The function body is scope 1 at level 1. Numbers go on in the order the blocks open, while the
// level follows the nesting: in `{ { } } { }` the blocks get 2/2, 3/3 and 4/2. An empty block has
// its scope too, and with the byte at 0 just the function's scope is left.
TEST_F(StatementTest, DebugScopesEncloseTheFunctionBodyAndEachBlock) {
  struct Case {
    const char* body;
    uint8_t blocks;  // byte 64: the block records
    const char* scopes;
  } cases[] = {
      {"a = 1;", 1, "[1/1 1/1]"},
      {"{ a = 1; }", 1, "[1/1 [2/2 6 7 2/2] 1/1]"},
      {"{ }", 1, "[1/1 [2/2 6 7 2/2] 1/1]"},
      {"{ { } } { }", 1, "[1/1 [2/2 6 [3/3 6 7 3/3] 7 2/2] [4/2 6 7 4/2] 1/1]"},
      {"{ a = 1; }", 0, "[1/1 1/1]"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> code = codeOf(c.body, {{OB_DEBUG_INFO, 1}, {OB_DEBUG_BLOCK_LINES, c.blocks}});
    EXPECT_EQ(scopesAndBlockLines(code), c.scopes) << c.body;
  }
}

// Calls: the callee, the arguments against a prototype, the implicit declaration of
// an undeclared function (the body stands on line 3).
const char* const callDeclarations =
    "int one(int); int two(int, char *); int any(int, ...); int old(); void none(void);\n"
    "enum E { A } e; enum F { B }; void takesE(enum E); int x; struct T *tp; int (*fp)(int);"
    " int (*unprototyped)(); void takesFp(int (*)(int)); int withLong(long);\n";

TEST_F(StatementTest, CallsAreCheckedAgainstTheirCallee) {
  driverImport.defaultLinkage = LINKAGE_OPTLINK;  // as the driver gives it
  const MessageCase cases[] = {
      {"one(1); two(1, \"s\"); any(1, 2.0, x); old(1.0f); fp(one(2));", {}, {}},
      {"one(1, 2);", {}, {"30 KJT0328 @3:23"}},
      {"one();", {}, {"30 KJT0332 @3:16"}},
      {"any();", {}, {"30 KJT0332 @3:16"}},
      {"two(1, 2);", {}, {"30 KJT0322 \1two @3:23", "0 KJT0141 pointer to  unsigned char  @3:23", "0 KJT0147 signed int  @3:23"}},
      {"two(1, fp);", {}, {"30 KJT0322 \1two @3:23", "0 KJT0141 pointer to  unsigned char  @3:23", "0 KJT0147 pointer to  _Optlink function returning  signed int  @3:23"}},
      {"takesFp(one); takesFp(fp); takesFp(&one);", {}, {}},
      {"takesFp(two);", {}, {"30 KJT0322 \1takesFp @3:24", "0 KJT0141 pointer to  _Optlink function returning  signed int  @3:24", "0 KJT0147 _Optlink function returning  signed int  @3:24"}},
      {"takesFp(takesE);", {}, {"30 KJT0322 \1takesFp @3:24", "0 KJT0141 pointer to  _Optlink function returning  signed int  @3:24", "0 KJT0147 _Optlink function returning  void  @3:24"}},
      {"takesFp(withLong);", {}, {"30 KJT0322 \1takesFp @3:24", "0 KJT0141 signed int  @3:24", "0 KJT0147 signed long  @3:24"}},
      {"x(1);", {}, {"30 KJT0112 x @3:16"}},
      {"(x + 1)(2);", {}, {"30 KJT0112 @3:16"}},
      {"one(none());", {}, {"30 KJT0184 @3:20"}},
      {"takesE(A); takesE(e); takesE(B);", {OPT_Ke}, {"10 KJT0830 @3:45"}},
      {"x(undeclared); x(2);", {}, {"30 KJT0112 x @3:16", "30 KJT0041 undeclared @3:18", "30 KJT0112 x @3:31"}},
      {"unprototyped(1); unprototyped(2);", {OPT_Kb}, {"10 KJT0827 @1:63", "10 KJT0827 @2:108", "10 KJT0185 unprototyped @3:16"}},
      {"old(1); old(2);", {OPT_Kb}, {"10 KJT0827 @1:63", "10 KJT0827 @2:108", "10 KJT0185 old @3:16"}},
      {"undeclared(1); undeclared(2); x = undeclared(3);", {OPT_Kb}, {"10 KJT0827 @1:63", "10 KJT0827 @2:108", "10 KJT0185 undeclared @3:16"}},
  };
  for (const MessageCase& c : cases) {
    std::string text = std::string(callDeclarations) + "void f(void) { " + c.body + " }";
    EXPECT_EQ(parseChecked(text, c.checks), c.expected) << c.body;
  }
  driverImport.defaultLinkage = 0;
}

}  // namespace
