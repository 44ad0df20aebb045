// Directives read in process: which groups are compiled, and the messages.
#include "preprocessor/directives.h"

#include <gtest/gtest.h>

#include "preprocessor/scanner_test_support.h"

namespace {

// Fixture for all the tests here. The scanner is driven token by token without a parser, so what a
// directive lets through shows in the tokens, and what it reports shows in the message queue.
class DirectivesTest : public ScannerFixture {
 protected:
  // With the listing's option the messages stay queued, where the tests read them.
  void SetUp() override {
    // The base set-up comes first, so that nothing it does to the option record can undo the
    // option set next.
    ScannerFixture::SetUp();
    optionRecord.set(OPT_Ls);
  }
  // The names of the identifiers that reach the parser, joined by blanks.
  std::string compiledNames(const std::string& source) {
    start(source);
    std::string names;
    // The bound ends a scan that never delivers the end of input. A source of more than 1000
    // tokens would be cut short without a failure, so keep test sources below that.
    for (int i = 0; i < 1000; ++i) {
      const TokenRecord* t = SCAN();
      if (t->code == TK_END_OF_INPUT) break;
      // Tokens with a null name add nothing, so a source can hold other tokens without changing
      // the expected string.
      if (t->name) names += (names.empty() ? "" : " ") + std::string(t->name);
    }
    return names;
  }
};

// One row of the table: the source is scanned to its end, then both results are compared. The
// message list must match in full and in order, so an empty list demands that nothing is reported.
struct ConditionalCase {
  const char* what;
  const char* source;
  // Blanks separate the names; an empty string means that no named token got through.
  const char* names;
  std::vector<std::string> messages;
};

// Covers which group is chosen and how errors leave the choice. In the #elif chain 0 and 0 fail
// and 2 is true, so c is compiled; the later #elif 1 is true as well, but d stays out because a
// group was already taken. In the splice row 12 and 34 join to 1234, G(1, 2) gives 12 and 0x1F is
// 31, so all three inequalities are false and a is skipped.
TEST_F(DirectivesTest, ConditionalGroups) {
  const ConditionalCase cases[] = {
      {"#if and #else", "#if 1\na\n#else\nb\n#endif\nc\n", "a c", {}},
      {"false #if", "#if 0\na\n#else\nb\n#endif\n", "b", {}},
      {"#elif chain", "#if 0\na\n#elif 0\nb\n#elif 2\nc\n#elif 1\nd\n#else\ne\n#endif\n", "c", {}},
      {"#elif after a compiled group is not evaluated",
       "#if 1\na\n#elif 1/0\nb\n#elif X\n#else\nc\n#endif\n", "a", {}},
      {"nested groups in a skipped group",
       "#if 0\n#if 1\na\n#else\nb\n#endif\nc\n#else\nd\n#endif\n", "d", {}},
      {"nested compiled groups", "#if 1\n#ifdef M\na\n#else\nb\n#endif\n#endif\n", "b", {}},
      {"#ifdef and #ifndef", "#define M\n#ifdef M\na\n#endif\n#ifndef M\nb\n#endif\n", "a", {}},
      {"#ifndef with #elif", "#define M\n#ifndef M\na\n#elif defined M\nb\n#endif\n", "b", {}},
      {"directives in skipped groups are not run",
       "#if 0\n#define M\n#error no\n#include \"none.h\"\n#endif\n#ifdef M\na\n#endif\nb\n", "b", {}},
      {"a comment hides a directive in a skipped group",
       "#if 0\n/* \n#endif\n*/\na\n#endif\nb\n", "b", {}},
      {"quotes in skipped lines", "#if 0\ndon't\n\"#endif\n#endif\nb\n", "b", {}},
      {"#else after #else", "#if 1\na\n#else\nb\n#else\nc\n#endif\nd\n", "a d", {msg::KJT0411.text}},
      {"#else after a compiled #else", "#if 0\na\n#else\nb\n#else\nc\n#endif\n", "b c",
       {msg::KJT0411.text}},
      {"#elif after a compiled #else", "#if 0\n#else\nb\n#elif 1\nc\n#endif\n", "b c",
       {msg::KJT0410.text}},
      {"#elif after #else in a skipped part", "#if 1\na\n#else\n#elif 1\nb\n#endif\n", "a",
       {msg::KJT0413.text}},
      {"unbalanced #endif", "a\n#endif\nb\n", "a b", {msg::KJT0412.text}},
      {"#else and #elif outside", "#else\n#elif 1\na\n", "a", {msg::KJT0411.text, msg::KJT0410.text}},
      {"missing #endif in a compiled group", "#if 1\na\n", "a", {msg::KJT0408.text}},
      {"missing #endif in a skipped group", "#if 0\na\n", "", {msg::KJT0408.text}},
      {"malformed #if compiles its group", "#if 1 +\na\n#else\nb\n#endif\n", "a", {msg::KJT0424.text}},
      {"tokens after the expression", "#if 0 1\na\n#endif\n", "", {msg::KJT0424.text}},
      {"division by zero skips", "#if 1/0\na\n#endif\nb\n", "b", {msg::KJT0118.text}},
      {"numbers joined by a splice and by ##",
       "#define G(a, b) a##b\n#if 12\\\n34 != 1234 || G(1, 2) != 12 || 0x\\\n1F != 31\na\n#endif\n", "",
       {}},
      {"#ifdef without a name", "#ifdef 3\na\n#endif\n", "a", {"30 KJT0409 #ifdef"}},
      {"tokens after #endif and #else", "#if 0\n#else x\na\n#endif y\n", "a",
       {msg::KJT0405.text, msg::KJT0405.text}},
      {"null and unknown directives", "#\n# 12\n#pragmatic\na\n", "a",
       {"10 KJT0430 12", "10 KJT0430 pragmatic"}},
  };
  for (const ConditionalCase& c : cases) {
    // This call runs the scan, so it has to precede messages().
    EXPECT_EQ(compiledNames(c.source), c.names) << c.what;
    EXPECT_EQ(messages(), c.messages) << c.what;
    // Ends the run after both checks; the next row expects its own messages alone.
    finish();
  }
}

// Entry 0 is reserved, so 60 open levels need 61 entries. With a growth step of 25, stacks of 25
// or 50 entries are too small, and the contents must survive being enlarged.
TEST_F(DirectivesTest, DeepNestingGrowsTheStack) {
  std::string source;
  for (int i = 0; i < 60; ++i) source += "#if 1\n";
  source += "a\n";
  for (int i = 0; i < 60; ++i) source += "#endif\n";
  EXPECT_EQ(compiledNames(source), "a");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(directives.conditionalLevel, 0);
}

// A row where only the messages count; the #line test uses it too.
struct DefineCase {
  const char* what;
  const char* source;
  std::vector<std::string> messages;
};

// The amount of white space between tokens does not matter in a redefinition, but its presence
// does: "1  +  2" equals "1 + 2", while "1+2" differs. In the row on # only F is reported, since #
// is an operator just in function-like macros. A bad constant is reported once per use, hence two
// messages for "B B".
TEST_F(DirectivesTest, DefineAndUndefMessages) {
  const DefineCase cases[] = {
      {"identical redefinition", "#define A 1  +  2\n#define A 1 + 2\n", {}},
      {"different redefinition", "#define A 1+2\n#define A 1 + 2\n", {"10 KJT0423 A"}},
      {"object-like and function-like differ", "#define F (x)\n#define F(x) (x)\n",
       {"10 KJT0423 F"}},
      {"no name", "#define 3\n#undef\n", {"30 KJT0409 #define", "30 KJT0409 #undef"}},
      {"reserved names", "#define __FILE__ 1\n#undef __LINE__\n",
       {"30 KJT0280 __FILE__", "30 KJT0285 __LINE__"}},
      {"repeated parameter", "#define F(a, a) a\n", {"30 KJT0422 a"}},
      {"parameter list ends with the line", "#define F(a,\n", {msg::KJT0550.text}},
      {"invalid parameter", "#define F(a,)\n#define G(1)\n", {msg::KJT0421.text, msg::KJT0421.text}},
      {"# without a parameter", "#define F(a) #b\n#define O #b\n", {msg::KJT0406.text}},
      {"## at either end", "#define A ## b\n#define B b ##\n", {msg::KJT0420.text, msg::KJT0420.text}},
      {"tokens after #undef", "#define A\n#undef A B\n", {msg::KJT0405.text}},
      // Constants are checked where the macro is used, never in the definition.
      {"floating constants never used", "#define PI 3.141592653589793\n#define X 1.5e1\n"
       "#define Y 1e+5 .5e-3f 1.e5L\n#define F(a) (a * 2.5e-1)\n", {}},
      {"an undefined one", "#define PI 3.141592653589793\n#undef PI\n", {}},
      {"one in a skipped group", "#if 0\n#define PI 3.141592653589793\n#endif\n", {}},
      {"bad integers never used", "#define B 12abc 99999999999 09\n", {}},
      {"an integer out of range where used", "#define B 99999999999\nB\n", {msg::KJT0417.text}},
      {"a bad integer where used", "#define B 12abc\nB B\n", {msg::KJT0416.text, msg::KJT0416.text}},
      {"a floating constant out of range where used", "#define H 1e999\nH\n", {msg::KJT0307.text}},
  };
  for (const DefineCase& c : cases) {
    // The names are dropped; the call is needed because directives run, and constants are
    // converted, only as the scan reaches them.
    compiledNames(c.source);
    EXPECT_EQ(messages(), c.messages) << c.what;
    finish();
  }
}

// A replacement list is stored as text: its numbers are converted where the macro is used.
TEST_F(DirectivesTest, FloatingConstantsOfADefinitionConvertWhereUsed) {
  start("#define PI 3.141592653589793\n#define X 1.5e1\nPI X\n");
  const TokenRecord* t = SCAN();
  ASSERT_EQ(t->code, TK_FLOATING_CONSTANT);
  // The comparison is exact, so the scanner must round to the same double as the compiler of this
  // test.
  EXPECT_EQ(t->value.doubleValue, 3.141592653589793);
  t = SCAN();
  ASSERT_EQ(t->code, TK_FLOATING_CONSTANT);
  EXPECT_EQ(t->value.doubleValue, 15.0);
  EXPECT_TRUE(messages().empty());
}

TEST_F(DirectivesTest, DefineHidesAKeywordUntilUndef) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kc);
  compiledNames("#define int long\n#ifdef int\nyes\n#endif\n#undef int\n#ifdef int\nno\n#endif\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"10 KJT0844 int"}));
  finish();
  // After #undef the first token must be the keyword again, not the replacement long.
  start("#define int long\n#undef int\nint x;\n");
  EXPECT_EQ(SCAN()->code, TK_INT);
}

TEST_F(DirectivesTest, LineSetsTheNumberingAndTheFileName) {
  start("#line 10 \"a\\\\b.c\"\nx\n");
  const TokenRecord* t = SCAN();
  EXPECT_EQ(t->position.line, 10);
  EXPECT_STREQ(sourceFileLayer.top->name, "a\\b.c");
  EXPECT_TRUE(messages().empty());
}

// The limit is 32767, the highest line number C90 allows, so 32768 is the first value refused.
TEST_F(DirectivesTest, LineMessages) {
  const DefineCase cases[] = {
      {"no number", "#line\n", {msg::KJT0449.text}},
      {"not decimal", "#line 0x10\n#line x\n", {"10 KJT0434 #line", "10 KJT0434 #line"}},
      {"too large", "#line 32768\n", {msg::KJT0433.text}},
      {"not a literal after the number", "#line 5 x\n", {msg::KJT0403.text}},
      {"tokens after the literal", "#line 5 \"f\" x\n", {msg::KJT0405.text}},
  };
  for (const DefineCase& c : cases) {
    compiledNames(c.source);
    EXPECT_EQ(messages(), c.messages) << c.what;
    finish();
  }
  start("a\n#line 99999999999999999999\nx\n");
  SCAN();
  EXPECT_EQ(SCAN()->position.line, 3);  // the numbering goes on
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0417.text, msg::KJT0433.text}));
}

// 5000 characters exceed errorTextSize, so the text is cut to 4096 and a message about this comes
// first. The buffer has one more byte for the terminator.
TEST_F(DirectivesTest, ErrorTextIsBoundedByItsBuffer) {
  std::string text(5000, 'e');
  compiledNames("#error " + text + "\n");
  std::vector<std::string> got = messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], msg::KJT0426.text);
  EXPECT_EQ(got[1], "30 KJT0427 " + text.substr(0, errorTextSize));
  finish();
  compiledNames("#error  stop /* here */ now\n");
  // The blanks before the text are dropped, while two blanks remain where the comment stood.
  EXPECT_EQ(messages(), (std::vector<std::string>{"30 KJT0427 stop  now"}));
}

TEST_F(DirectivesTest, IncludeReadsTheFileAndReportsBadNames) {
  // The stream is a temporary, destroyed at the end of the statement, so the file is written and
  // closed before the scan opens it.
  std::ofstream(directory_ + "/inc.h") << "inside\n";
  // The #include names no directory, so this path must be set before the scan.
  driverImport.quoteIncludePath = directory_.c_str();
  EXPECT_EQ(compiledNames("#include \"inc.h\"\nafter\n"), "inside after");
  EXPECT_EQ(messages(), std::vector<std::string>{});
  finish();
  compiledNames("#include x\n#include \"\"\n#include <inc.h> y\n");
  std::vector<std::string> got = messages();
  // ASSERT stops the test before the indexing below could run past the end. Messages after the
  // third are not checked.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], msg::KJT0407.text);
  EXPECT_EQ(got[1], msg::KJT0551.text);
  EXPECT_EQ(got[2], msg::KJT0405.text);
}

}  // namespace

namespace {

TEST_F(DirectivesTest, CheckoutTracesOfConditionals) {
  optionRecord.setByte(OB_CHECKING_IN_FORCE, 1);
  optionRecord.set(OPT_Kt);
  compiledNames("#if 0\n#else\n#endif\n#line 7 \"n.c\"\n#define A\n#define A\n#undef A\n");
  // The literals are split after \x01 because a hex escape takes in every hex digit that follows;
  // "\x010" would be a single character. Before n.c no split is needed, as n is not a hex digit.
  // The identical second #define of A adds no redefinition message.
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "10 KJT0855 #if\x01" "0", msg::KJT0857.text, "10 KJT0859 if\x01" "1",
                            "10 KJT0859 #else\x01" "1", msg::KJT0858.text, "10 KJT0859 #endif\x01" "1",
                            "10 KJT0854 7\x01n.c", "10 KJT0853 A", "10 KJT0852 A"}));
}

}  // namespace

namespace {

// The nesting must be counted exactly at a depth that one call per level could hardly survive: the
// #else after the 50000 #endif lines belongs to the outer #if 0, so a is compiled.
TEST_F(DirectivesTest, DeepNestingInASkippedGroupAndItsMessages) {
  std::string source = "#if 0\n";
  for (int i = 0; i < 50000; ++i) source += "#ifdef X\n";
  for (int i = 0; i < 50000; ++i) source += "#endif\n";
  source += "#else\na\n#endif\n";
  EXPECT_EQ(compiledNames(source), "a");
  EXPECT_TRUE(messages().empty());
  finish();
  // Inside a skipped group no condition is evaluated, yet the order of #else and #elif is still
  // checked for the nested conditional. The misplaced #elif gives KJT0413 here, against KJT0410
  // after a compiled #else.
  compiledNames("#if 0\n#if 1\n#else\n#elif 1\n#else\n#endif\n#endif\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{msg::KJT0413.text, msg::KJT0411.text}));
}

}  // namespace
