// #pragma through mqz7cc: the records that each pragma leaves in the W-code streams and
// where they go (the code stream; the symbol stream at once, at the end of the unit, or
// after the parse), its messages, its copy under -P, and the segments of data_seg and
// alloc_text in the object file.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_test_support.h"

namespace {

// A dump line without its offset.
std::string withoutOffset(const std::string& line) {
  // The offset is the text up to the first blank, so "0012 ENT a=1" becomes "ENT a=1". A line
  // without a blank comes back whole, which keeps the callers' prefix tests valid for it.
  size_t at = line.find(' ');
  return at == std::string::npos ? line : line.substr(at + 1);
}

// The match is plain text anywhere in the line, so a pattern ends in a blank where a longer number
// must not match: "kind=2 " does not accept "kind=25 ".
bool has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }

// What pragmas write into the code stream, between the procedures (ENT ... END).
std::string codeRecords(const std::string& dump) {
  // The dump is read line by line and the records kept stay in their order, so a comparison also
  // shows whether an option stands before, between or after the procedures.
  std::string out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    // Offsets shift whenever a record before them changes length; they are dropped so that the
    // expected texts depend on the records alone.
    std::string r = withoutOffset(line);
    // rfind with position 0 can match only at the start of the line, so it is a prefix test. An
    // option record is kept whole because its value and type are what the cases check.
    if (r.rfind("OPTN ", 0) == 0) out += r + "\n";
    // The procedure records are cut to their first three letters. Their operands vary with the
    // code of the function, and here they only mark where a procedure begins and ends.
    if (r.rfind("ENT ", 0) == 0 || r.rfind("END ", 0) == 0) out += r.substr(0, 3) + "\n";
  }
  return out;
}

// What pragmas write into the symbol stream: their OPTN ('O', 'P') and INFO records, the
// segment-name counts; "SRC" marks the end of the unit's records, so that what follows
// it came after the parse.
std::string symbolRecords(const std::string& dump) {
  std::string out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::string r = withoutOffset(line);
    bool pragmaOption = r.rfind("OPTN ", 0) == 0 && (has(r, "type=79") || has(r, "type=80"));
    bool headName = has(r, "subkind=1 kind=2 ") || has(r, "subkind=1 kind=4 ");
    bool info = r.rfind("INFO ", 0) == 0 && !headName;
    // These records are recognised by the value of a, with b=0 for 15 and 16. In the cases below,
    // a=16 carries in c the length of all names plus one for each: "d1" alone gives 2 + 1 = 3, and
    // "d1" with "code1" gives 3 + 6 = 9.
    bool segmentCount = has(r, "DEF FmtInt3 a=14 ") || has(r, "a=15 b=0") || has(r, "a=16 b=0");
    if (pragmaOption || info || segmentCount) out += r + "\n";
    // The marker is added by a test of its own and without operands. A record expected before
    // "SRC" was written while the unit was being parsed, or at its end, and one expected after it
    // was written once the parse was over.
    if (r.rfind("SRC ", 0) == 0) out += "SRC\n";
  }
  return out;
}

// One compilation and all that it must leave: the exact text on standard output, then the filtered
// code stream and the filtered symbol stream. An empty string is an expectation too, namely that
// nothing passes the filter.
struct RecordCase {
  const char* what;
  std::vector<std::string> options;
  std::string source;
  std::string messages;
  std::string code;     // codeRecords
  std::string symbols;  // symbolRecords
};

// Each source is compiled under the name s.c, which is why the messages begin with it. Dump 0 is
// the code stream and dump 1 the symbol stream. The checks do not stop the loop, so one failing
// case does not hide the next. The exit status is not compared, so cases that end in an error can
// use the same table.
void runRecordCases(const std::vector<RecordCase>& cases) {
  for (const RecordCase& c : cases) {
    StreamDumps d = compileToStreamDumps("s.c", c.source, c.options);
    EXPECT_EQ(d.run.out, c.messages) << c.what;
    EXPECT_EQ(codeRecords(d.dump[0]), c.code) << c.what;
    EXPECT_EQ(symbolRecords(d.dump[1]), c.symbols) << c.what;
  }
}

// What codeRecords returns for a unit with a single function and no option record in the code
// stream.
const char* const oneProcedure = "ENT\nEND\n";

TEST(Pragmas, OptionRecordsGoWhereTheyBelong) {
  runRecordCases({
      {"stack16 in the code stream: before the streams open, then between procedures", {},
       "#pragma stack16(512)\nint f(void) { return 0; }\n#pragma stack16()\nint g(void) { return 1; }\n",
       "", "OPTN FmtTypedValue value=512 type=107\nENT\nEND\nOPTN FmtTypedValue value=4096 type=107\nENT\nEND\n",
       "SRC\n"},
      {"stack16 out of range takes 4096", {}, "#pragma stack16(65536)\nint i;\n",
       "s.c(1:17) : warning KJT0442: The value given with #pragma stack16 is out of range; the default value "
       "is used.\n",
       "OPTN FmtTypedValue value=4096 type=107\n", "SRC\n"},
      {"optlevel waits for the end of the parse", {}, "#pragma optlevel(2)\nint i;\n", "", "",
       "SRC\nOPTN FmtTypedValue value=2 type=79\n"},
      {"optlevel out of range writes 0", {}, "#pragma optlevel(4)\nint i;\n",
       "s.c(1:18) : warning KJT0442: The value given with #pragma optlevel is out of range; the default value "
       "is used.\n",
       "", "SRC\nOPTN FmtTypedValue value=0 type=79\n"},
      {"optlevel after the first token, and a second time", {},
       "#pragma optlevel(1) optlevel(2)\nint i;\n#pragma optlevel(3)\n",
       "s.c(1:21) : warning KJT0444: #pragma optlevel may be given only once, and before any C code; it is "
       "ignored.\n"
       "s.c(3:9) : warning KJT0444: #pragma optlevel may be given only once, and before any C code; it is "
       "ignored.\n",
       "", "SRC\nOPTN FmtTypedValue value=1 type=79\n"},
      {"pagesize writes its option only with a listing", {"-L"}, "#pragma pagesize(20) pagesize(15)\nint i;\n",
       "s.c(1:31) : warning KJT0442: The value given with #pragma pagesize is out of range; the default value "
       "is used.\n",
       "", "SRC\nOPTN FmtTypedValue value=20 type=80\nOPTN FmtTypedValue value=60 type=80\n"},
      {"pagesize without a listing", {}, "#pragma pagesize(20)\nint i;\n", "", "", "SRC\n"},
      {"eib takes any integer constant; empty, it is a fault", {}, "#pragma eib(0x10) eib()\nint i;\n",
       "s.c(1:23) : warning KJT0438: The #pragma eib has a syntax error; it is ignored.\n", "",
       "SRC\nINFO FmtInfo subkind=2 kind=0 value=16\n"},
  });
}

TEST(Pragmas, CommentsWaitForTheEndOfTheParse) {
  runRecordCases({
      {"each kind; date and compiler once, an empty user text none", {},
       "#pragma comment(copyright, \"(c) \\x41\") comment(date) comment(DATE)\n"
       "#pragma comment(user, \"u\\tv\") comment(user, \"\") comment(Compiler) comment(compiler)\nint i;\n",
       "", "",
       "SRC\nINFO FmtInfo subkind=1 kind=1 length=5 text=\"(c) A\"\n"
       "INFO FmtInfo subkind=1 kind=0 length=25 text=\"Sun Sep  9 01:46:40 2001\\x0a\"\n"
       "INFO FmtInfo subkind=1 kind=0 length=3 text=\"u\\x09v\"\n"
       "INFO FmtInfo subkind=1 kind=0 length=30 text=\"Tarnel C Compiler Version 1.00\"\n"},
      {"copyright after the first token, and faults", {},
       "int i;\n#pragma comment(copyright, \"c\")\n#pragma comment(compiler, \"x\") comment(none)\n", 
       "s.c(2:9) : warning KJT0444: #pragma comment:copyright may be given only once, and before any C code; "
       "it is ignored.\n"
       "s.c(3:9) : warning KJT0438: The #pragma comment has a syntax error; it is ignored.\n"
       "s.c(3:40) : warning KJT0439: none is not a keyword that #pragma comment accepts; it is ignored.\n"
       "s.c(3:32) : warning KJT0438: The #pragma comment has a syntax error; it is ignored.\n",
       "", "SRC\n"},
  });
}

// The weak record comes first although data_seg and alloc_text stand in the same unit, because
// segment names are collected and written together just before SRC: first the counts, then one
// INFO record for each name, kind 4 for data and kind 5 for code. The two kinds are numbered in
// one sequence, d1 as 1 and code1 as 2. The symbol numbers 43 to 45 follow from the order in which
// names enter the symbol table, so a change to what precedes them there shifts these expectations.
// An undeclared name ends the run with neither stream holding a record, not even SRC.
TEST(Pragmas, WeakPairsAndSegmentNamesInTheSymbolStream) {
  runRecordCases({
      {"weak at once; the segment names at the end of the unit", {},
       "extern int a;\n#pragma weak(a, b)\n#pragma data_seg(d1)\nint c;\n#pragma alloc_text(code1, f)\n"
       "int f(void) { return a; }\n",
       "", oneProcedure,
       "INFO FmtInfo subkind=3 kind=3 symbol=43 value=44 length=0 text=\"\"\n"
       "DEF FmtInt3 a=14 b=0 c=1\nDEF FmtInt3 a=15 b=0 c=1\nDEF FmtInt3 a=16 b=0 c=9\n"
       "INFO FmtInfo subkind=3 kind=4 symbol=1 value=0 length=2 text=\"d1\"\n"
       "INFO FmtInfo subkind=3 kind=5 symbol=2 value=0 length=5 text=\"code1\"\nSRC\n"},
      {"weak of a name not declared", {}, "#pragma weak(a, b)\nint i;\n",
       "s.c(1:0) : error KJT0041: The identifier a is not declared.\n", "", ""},
      {"a handler in a body for a function defined after it", {},
       "int g(void) {\n#pragma handler(f)\n  return 0;\n}\nint f(void) { return 1; }\n", "",
       "ENT\nEND\nENT\nEND\n", "INFO FmtInfo subkind=3 kind=2 symbol=45 value=44 length=0 text=\"\"\nSRC\n"},
  });
}

// The weak pairs of an object file as "weak default" names: the COMENT 0xA8 bytes (one-byte
// indexes) read against the names of its EXTDEF and COMDEF entries.
std::string weakPairs(const std::string& dump) {
  // Names by their index, filled as the dump is read. A pair is resolved at the moment its comment
  // record is met, so the entries it refers to must come earlier in the dump; an index not yet
  // seen gives an empty name and the comparison fails.
  std::map<int, std::string> names;
  std::string pairs;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    int index = 0;
    char name[64] = {};
    // Both conversions must succeed, a number and then a quoted text of at least one character.
    // The width of 63 leaves room for the terminating null in the buffer of 64; a longer name
    // would be cut there.
    if (std::sscanf(line.c_str(), " %d \"%63[^\"]\"", &index, name) == 2) names[index] = name;
    // The pattern is ten characters long with its opening quote, so at + 10 below is the first
    // character of the data.
    size_t at = line.find("class A8 \"");
    if (at == std::string::npos) continue;
    std::vector<int> indexes;
    // Each byte is read in the form \xNN, four characters, with the two digits taken as
    // hexadecimal: "\x01\x02" gives the indexes 1 and 2. The loop ends at the first text of
    // another form, which is the closing quote when all the bytes are printed that way. The bound
    // on i keeps both digits inside the line.
    for (size_t i = at + 10; i + 3 < line.size() && line.compare(i, 2, "\\x") == 0; i += 4)
      indexes.push_back(std::stoi(line.substr(i + 2, 2), nullptr, 16));
    // The indexes are taken two at a time, the weak name first and its default second. One record
    // may hold several pairs, and each gives a line of its own, repetitions included.
    for (size_t i = 0; i + 1 < indexes.size(); i += 2)
      pairs += names[indexes[i]] + " " + names[indexes[i + 1]] + "\n";
  }
  return pairs;
}

// A weak pair of a function or object that the unit defines names it through an external
// of its name; handler and weak inside a function body name the file-scope declarations,
// also of a function declared in the block.
TEST(Pragmas, WeakPairsAndHandlersOfDefinedAndFileScopeNames) {
  // The expected text is in the form that weakPairs returns. A pair requested twice is expected
  // twice, and the handler case expects none, since a handler must not turn into a weak pair.
  const struct {
    const char* what;
    const char* source;
    const char* pairs;
  } cases[] = {
      {"weak to a defined function", "extern int f(void);\nint g(void) { return 1; }\n#pragma weak(f, g)\n"
       "int h(void) { return f(); }\n", "f g\n"},
      {"weak of a defined function", "int f(void) { return 2; }\n#pragma weak(f, g)\n", "f g\n"},
      {"weak of a common to defined data, twice", "int f;\nint g = 3;\n#pragma weak(f, g) weak(f, g)\n",
       "f g\nf g\n"},
      {"weak in a body", "extern int f(void);\nint g(void);\nint h(void) {\n#pragma weak(f, g)\n"
       "  return f() + g();\n}\n", "f g\n"},
      {"weak in a body of a function declared there", "int g(void) {\n  extern int f(void);\n#pragma weak(f, h)\n"
       "  return f();\n}\n", "f h\n"},
      {"handler in a body", "int f(void) { return 1; }\nint g(void) {\n#pragma handler(f)\n  return f();\n}\n", ""},
  };
  // The pairs have to be the same whether the code is optimized or not, so the table is run at
  // both settings.
  for (const char* level : {"-O", "-O-"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + level);
      // A fresh directory for each run, so that the s.obj dumped below can only be the one that
      // this run wrote.
      TempDirectory work;
      RunResult r = compileSource(work, c.source, {level});
      EXPECT_EQ(outcome(r), "exit 0");
      EXPECT_EQ(r.out + r.err, "");
      RunResult dumped = runProgram(binDirectory() + "/omfdump", {work.path() + "/s.obj"});
      // A default that the unit defines itself is found only if the object also has an external
      // entry of that name. Without it the name would be empty here, as in "f " in place of "f g".
      // The whole dump is printed on a mismatch.
      EXPECT_EQ(weakPairs(dumped.out), c.pairs) << dumped.out;
    }
}

// One compilation judged only by its messages. The source may carry checks of its own, through
// holds or #error, which speak up in the same output when they fail.
struct MessageCase {
  const char* what;
  std::vector<std::string> options;
  std::string source;
  std::string messages;
};

// The whole standard output is compared, so the order of the messages counts, and an empty
// expectation means that no message came and that the checks built into the source held as well.
// The exit status is not compared; the severity shows in the text of each message.
void runMessageCases(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    TempDirectory work;
    RunResult r = compileSource(work, c.source, c.options);
    EXPECT_EQ(r.out, c.messages) << c.what;
  }
}

// Fails the compilation (a negative array size) when the condition does not hold.
std::string holds(const std::string& condition) {
  // The counter gives every check a name of its own, since a unit may hold several of them and two
  // typedefs of one name with different types would clash. holds("(char)-1 < 0") gives an array of
  // 1 element where char is signed and of -1 where it is not. Which number a check gets depends on
  // the order of the calls, so no expected message may rely on it.
  static int n = 0;
  return "typedef char check" + std::to_string(++n) + "[(" + condition + ") ? 1 : -1];\n";
}

TEST(Pragmas, NamesOnALine) {
  runMessageCases({
      {"#pragma alone", {}, "#pragma\nint i;\n", ""},
      {"a token that is not a name", {}, "#pragma 5\nint i;\n",
       "s.c(1:9) : warning KJT0438: The #pragma has a syntax error; it is ignored.\n"},
      {"names match by case; the argument group is passed over", {}, "#pragma PACK(2) pack(2)\nint i;\n",
       "s.c(1:9) : warning KJT0441: The #pragma PACK is not recognised; it is ignored.\n"},
      {"an unknown pragma's group not closed on its line", {}, "#pragma foo(a, (b\nint i;\n",
       "s.c(1:9) : warning KJT0441: The #pragma foo is not recognised; it is ignored.\n"},
      {"a pragma of the MIG level elsewhere", {}, "#pragma message(\"m\")\nint i;\n",
       "s.c(1:9) : warning KJT0441: The #pragma message is not recognised; it is ignored.\n"},
      {"a pragma of the MIG level at MIG", {"-Sm"}, "#pragma message(\"m\") check_stack\nint i;\n",
       "s.c(1:9) : warning KJT0643: #pragma message has no effect.\n"
       "s.c(1:22) : warning KJT0643: #pragma check_stack has no effect.\n"},
      {"no argument group: the next token is taken as a name", {}, "#pragma pack 2\nint i;\n",
       "s.c(1:14) : warning KJT0438: The #pragma pack has a syntax error; it is ignored.\n"
       "s.c(1:14) : warning KJT0438: The #pragma has a syntax error; it is ignored.\n"},
      {"margins without its second column leaves the ) to the line", {}, "#pragma margins(10)\nint i;\n",
       "s.c(1:19) : warning KJT0438: The #pragma margins has a syntax error; it is ignored.\n"
       "s.c(1:19) : warning KJT0438: The #pragma has a syntax error; it is ignored.\n"},
  });
}

TEST(Pragmas, LeadingPragmasAndTheirPermissions) {
  runMessageCases({
      {"chars and langlvl together on the first line", {},
       "#pragma chars(signed) langlvl(ansi)\nint i;\n" +
           holds("(char)-1 < 0") +
           "#if !defined(__ANSI__) || !defined(__STDC__) || defined(__EXTENDED__)\n#error level\n#endif\n"
           "#if !defined(_CHAR_SIGNED) || defined(_CHAR_UNSIGNED)\n#error signedness\n#endif\n",
       ""},
      {"langlvl after another directive", {}, "#pragma chars(signed)\n#pragma langlvl(ansi)\nint i;\n",
       "s.c(2:9) : warning KJT0443: #pragma langlvl must come before any C code and any other directive but "
       "#line; it is ignored.\n"},
      {"chars after #define", {}, "#define X\n#pragma chars(signed)\nint i;\n",
       "s.c(2:9) : warning KJT0443: #pragma chars must come before any C code and any other directive but "
       "#line; it is ignored.\n"},
      {"chars after #line", {}, "#line 7\n#pragma chars(signed)\nint i;\n" + holds("(char)-1 < 0"), ""},
      {"an explicit /J decides", {"-J"}, "#pragma chars(signed)\nint i;\n" + holds("(char)-1 > 0"), ""},
      {"strings after the first token", {}, "int i;\n#pragma strings(readonly)\n",
       "s.c(2:9) : warning KJT0444: #pragma strings may be given only once, and before any C code; it is "
       "ignored.\n"},
      {"langlvl zul and zull2", {},
       "#pragma langlvl(zul)\n#if !defined(__ZUL__) || !defined(__ZUL_L2__) || defined(__EXTENDED__)\n#error\n"
       "#endif\n",
       ""},
      {"langlvl zull2", {}, "#pragma langlvl(ZULL2)\n#if defined(__ZUL__) || !defined(__ZUL_L2__)\n#error\n#endif\n",
       ""},
      {"langlvl mig defines the migration keywords", {}, "#pragma langlvl(mig)\nint far x;\n", ""},
      {"an explicit level leaves langlvl without effect, whatever its keyword", {"-Sa"},
       "#pragma langlvl(nonsense)\n#if !defined(__ANSI__)\n#error\n#endif\nint i;\n", ""},
      {"an unknown keyword", {}, "#pragma strings(never)\nint i;\n",
       "s.c(1:17) : warning KJT0439: never is not a keyword that #pragma strings accepts; it is ignored.\n"},
  });
}

TEST(Pragmas, NumericArguments) {
  // The size tells which packing is in force. The four-byte int stands at offset 1, 2 or 4 for a
  // packing of 1, 2 or 4, which gives sizes of 5, 6 and 8.
  const std::string layout = "struct s { char c; int i; };\n";
  runMessageCases({
      {"pack twice on a line: the last one holds", {}, "#pragma pack(2) pack(4)\n" + layout + holds("sizeof(struct s) == 8"),
       ""},
      {"pack 2, and a hexadecimal form", {}, "#pragma pack(0x2)\n" + layout + holds("sizeof(struct s) == 6"), ""},
      {"pack out of range takes the /Sp packing", {"-Sp1"}, "#pragma pack(3)\n" + layout + holds("sizeof(struct s) == 5"),
       "s.c(1:14) : warning KJT0442: The value given with #pragma pack is out of range; the default value is "
       "used.\n"},
      {"pack() restores the /Sp packing", {"-Sp2"}, "#pragma pack(1)\n#pragma pack()\n" + layout +
                                                      holds("sizeof(struct s) == 6"),
       ""},
      {"skip and pagesize at their limits", {}, "#pragma skip(254) skip(255) pagesize(16)\nint i;\n",
       "s.c(1:24) : warning KJT0442: The value given with #pragma skip is out of range; the default value is "
       "used.\n"},
      {"not a decimal number, not an integer constant", {}, "#pragma page(0x2) pack(x)\nint i;\n",
       "s.c(1:14) : warning KJT0434: page must be followed by a decimal number.\n"
       "s.c(1:14) : warning KJT0438: The #pragma page has a syntax error; it is ignored.\n"
       "s.c(1:24) : warning KJT0517: #pragma pack must be given an integer constant.\n"
       "s.c(1:24) : warning KJT0438: The #pragma pack has a syntax error; it is ignored.\n"},
  });
}

TEST(Pragmas, CheckoutSuspendsTheChecksOfTheKOptions) {
  // Five characters, one more than the four bytes that a constant can hold. The warning stands at
  // the closing quote, column 15, so each case changes only the line number by what it puts in
  // front.
  const std::string longConstant = "int a = 'abcde';\n";
  const std::string warning = " : warning KJT0464: ";
  runMessageCases({
      {"/Kb alone puts checking in force", {"-Kb"}, longConstant,
       "s.c(1:15)" + warning + "The character constant holds more than four bytes; only the last four are used.\n"},
      {"two suspends need two resumes", {"-Kb"},
       "#pragma checkout(suspend) checkout(Suspend)\n#pragma checkout(resume)\n" + longConstant +
           "#pragma checkout(resume)\nint b = 'abcde';\n",
       "s.c(5:15)" + warning + "The character constant holds more than four bytes; only the last four are used.\n"},
      {"a resume with nothing suspended; an argument that is neither", {"-Kb"},
       "#pragma checkout(resume) checkout(RESUMED) checkout(on) checkout\n" + longConstant,
       "s.c(1:53) : warning KJT0438: The #pragma CHECKOUT has a syntax error; it is ignored.\n"
       "s.c(1:65) : warning KJT0438: The #pragma CHECKOUT has a syntax error; it is ignored.\n"
       "s.c(2:15)" + warning + "The character constant holds more than four bytes; only the last four are used.\n"},
  });
}

// Unlike the message cases, these compare the exit status as well, because a fault whose message
// goes only to the listing shows nowhere else: the refused margins print nothing and end with 4.
struct CopyCase {
  const char* what;
  std::vector<std::string> options;
  std::string source;
  std::string out;  // standard output: the preprocessed text with the messages between
  int exitCode;
};

TEST(Pragmas, PreprocessOnlyCopiesWhatItDoesNotRun) {
  const std::string head = "#line 1 \"s.c\"\n";
  // The letter at position n stands in column n, so the result shows which columns were read:
  // margins(1, 20) keeps a to t, and sequence(20, 22) takes out t, u and v.
  const std::string line26 = "abcdefghijklmnopqrstuvwxyz\n";
  const CopyCase cases[] = {
      {"the name, then the rest of the line as written", {}, "#pragma   pack ( 2 )\nint i;\n",
       head + "#pragma pack ( 2 )\nint i;\n", 0},
      {"the listing pragmas", {}, "#pragma title(\"T\") subtitle(\"S\")\n#pragma page(2) skip(3)\nx\n",
       head + "#pragma title(\"T\") subtitle(\"S\")\n#pragma page(2) skip(3)\nx\n", 0},
      {"macros stay unexpanded in a copy", {}, "#define M 1\n#pragma pack(M)\nM\n",
       "#line 2 \"s.c\"\n#pragma pack(M)\n1\n", 0},
      {"a comment becomes a blank; with -Pc it stays", {}, "#pragma pack(2) /* c */\nx\n",
       head + "#pragma pack(2)  \nx\n", 0},
      {"with -Pc", {"-Pc"}, "#pragma pack(2) /* c */\nx\n", head + "#pragma pack(2) /* c */\nx\n", 0},
      {"a spliced line", {}, "#pragma pack(\\\n2)\nx\n", head + "#pragma pack(\\\n2)\nx\n", 0},
      {"a pragma of the MIG level at MIG", {"-Sm"}, "#pragma message(\"hi\")\nx\n",
       head + "#pragma message(\"hi\")\nx\n", 0},
      {"langlvl is copied and takes effect", {}, "#pragma langlvl(ansi)\n#ifdef __ANSI__\nyes\n#endif\n",
       head + "#pragma langlvl(ansi)\n\nyes\n", 0},
      {"margins take effect for the lines after them, and leave no line", {},
       "a\n#pragma margins(1, 20)\n" + line26 + "#pragma nomargins\n" + line26,
       head + "a\n\nabcdefghijklmnopqrst\n\n" + line26, 0},
      {"sequence columns", {}, "#pragma sequence(20, 22)\n" + line26 + "#pragma nosequence\n" + line26,
       "#line 2 \"s.c\"\nabcdefghijklmnopqrswxyz\n\n" + line26, 0},
      {"margins that are refused change nothing (their message is for the listing)", {},
       "a\n#pragma margins(10, 5)\n" + line26, head + "a\n\n" + line26, 4},
      {"an unknown pragma is reported and dropped", {}, "a\n#pragma unknown(1)\nb\n",
       head + "a\ns.c(2:9) : warning KJT0441: The #pragma unknown is not recognised; it is ignored.\n\nb\n", 4},
      {"a pragma that is no longer allowed", {}, "int i;\n#pragma chars(signed)\nx\n",
       head + "int i;\ns.c(2:9) : warning KJT0443: #pragma chars must come before any C code and any other "
              "directive but #line; it is ignored.\n\nx\n",
       4},
  };
  for (const CopyCase& c : cases) {
    TempDirectory work;
    std::vector<std::string> options = c.options;
    // The case's own options come first and the two that ask for preprocessing follow. With both,
    // the text goes to standard output together with the messages, where a single comparison
    // covers their order.
    options.insert(options.end(), {"-P", "-Pd"});
    RunResult r = compileSource(work, c.source, options);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
  }
}

// Returning to d1 adds no entry: the count under a=14 stays 1 and the name is written once. Since
// data and code names share the table, a name belongs to the kind that used it first, and using it
// for the other kind is an error. For a function placed again, the same segment only draws a
// warning, here under -Kc, and a different one is an error that leaves the first placement in
// force.
TEST(Pragmas, SegmentNamesShareOneTable) {
  runRecordCases({
      {"a name comes back in force without a second entry", {},
       "#pragma data_seg(d1)\nint a;\n#pragma data_seg()\nint b;\n#pragma data_seg(d1)\nint c;\n", "", "",
       "DEF FmtInt3 a=14 b=0 c=1\nDEF FmtInt3 a=16 b=0 c=3\n"
       "INFO FmtInfo subkind=3 kind=4 symbol=1 value=0 length=2 text=\"d1\"\nSRC\n"},
  });
  runMessageCases({
      {"a data segment's name for code", {}, "#pragma data_seg(d1)\n#pragma alloc_text(d1, f)\nint f(void);\n",
       "s.c(2:20) : error KJT0649: The segment name d1 is already used for the other kind of segment.\n"},
      {"a code segment's name for data", {}, "#pragma alloc_text(c1, f)\n#pragma data_seg(c1)\nint f(void);\n",
       "s.c(2:18) : error KJT0649: The segment name c1 is already used for the other kind of segment.\n"},
      {"a function placed twice", {"-Kc"},
       "#pragma alloc_text(c1, f, g)\n#pragma alloc_text(c1, g)\n#pragma alloc_text(c2, f)\nint f(void);\n",
       "s.c(2:0) : warning KJT0836: #pragma alloc_text gives g the same setting again.\n"
       "s.c(3:0) : error KJT0298: The #pragma alloc_text gives f a second, different setting; the first one "
       "stays.\n"},
      {"alloc_text of an object", {}, "int i;\n#pragma alloc_text(c1, i)\n",
       "s.c(2:24) : warning KJT0438: The #pragma alloc_text has a syntax error; it is ignored.\n"},
  });
}

// A unit with a data_seg pragma and an object in each of count segments.
std::string namedSegments(int count) {
  std::string source;
  for (int i = 1; i <= count; ++i)
    source += "#pragma data_seg(s" + std::to_string(i) + ")\nint v" + std::to_string(i) + " = 1;\n";
  return source;
}

TEST(Pragmas, TheSegmentTableHolds251Names) {
  TempDirectory work;
  RunResult compiled = compileSource(work, namedSegments(251));
  // Without an object file the dump below has nothing to show, so the test stops here and prints
  // the compiler's messages.
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  RunResult dumped = runProgram(binDirectory() + "/omfdump", {work.path() + "/s.obj"});
  EXPECT_NE(dumped.out.find("SEGDEF32 255 \"s251\" class \"DATA\""), std::string::npos) << dumped.out;
  // The object must also lie in that segment: its public name is listed under index 255, not under
  // the default data segment.
  EXPECT_NE(dumped.out.find("PUBDEF32 group 0 segment 255 \"s251\"\n        \"v251\""), std::string::npos);

  TempDirectory full;
  RunResult refused = compileSource(full, namedSegments(252));
  EXPECT_EQ(refused.out,
            "s.c(503:18) : error KJT0650: No more than 251 segment names can be given; the name is ignored.\n");
  // The message speaks of ignoring the name, but it is an error, so the compilation as a whole
  // ends with 12.
  EXPECT_EQ(refused.exitCode, 12);
}

TEST(Pragmas, NamingFaults) {
  runMessageCases({
      {"the same linkage again is silent without /Kc", {}, "#pragma linkage(f, optlink) linkage(f, OPTLINK)\nint f(void);\n",
       ""},
      {"the same linkage again with /Kc; then another", {"-Kc"},
       "#pragma linkage(f, optlink)\n#pragma linkage(f, optlink)\n#pragma linkage(f, system)\nint f(void);\n",
       "s.c(2:0) : warning KJT0836: #pragma linkage gives f the same setting again.\n"
       "s.c(3:26) : error KJT0339: Two different linkages are given to the declaration.\n"},
      {"linkage of an object, an unknown keyword, an unknown 16-bit convention", {},
       "int x;\n#pragma linkage(x, system) linkage(y, fast) linkage(z, far16 near)\n",
       "s.c(2:17) : error KJT0297: A linkage keyword or #pragma linkage can only be given for a function.\n"
       "s.c(2:39) : warning KJT0439: fast is not a keyword that #pragma linkage accepts; it is ignored.\n"
       "s.c(2:62) : warning KJT0438: The #pragma linkage has a syntax error; it is ignored.\n"},
      {"a second map, but not over a reserved prefix", {},
       "#pragma map(f, \"F1\") map(f, \"F2\")\n#pragma map(g, \"VR$g\") map(g, \"G\")\nint f(void), g(void);\n",
       "s.c(1:0) : error KJT0299: The external name of f is already given by #pragma map; the first one stays.\n"},
      {"a keyword where a name is expected", {}, "#pragma map(int, \"x\") seg16(char)\nint i;\n",
       "s.c(1:21) : warning KJT0050: A keyword cannot stand where the #pragma expects the name of a function or "
       "an object.\n"
       "s.c(1:34) : warning KJT0050: A keyword cannot stand where the #pragma expects the name of a function or "
       "an object.\n"},
      {"handlers: another one, an object, a handler of another type", {},
       "#pragma handler(f, h1) handler(f, h2)\nint x;\n#pragma handler(x)\nint h3;\n#pragma handler(g, h3)\n"
       "int f(void);\n",
       "s.c(1:0) : error KJT0298: The #pragma handler gives f a second, different setting; the first one stays.\n"
       "s.c(3:0) : error KJT0303: A #pragma handler can only name a function.\n"
       "s.c(5:22) : warning KJT0438: The #pragma handler has a syntax error; it is ignored.\n"},
      {"weak of a static function, of a static object", {},
       "extern int f(void);\nstatic int g(void) { return 1; }\n#pragma weak(f, g)\nstatic int s;\n"
       "#pragma weak(s, f)\nint h(void) { return f() + g() + s; }\n",
       "s.c(3:0) : warning KJT0643: #pragma weak has no effect.\n"
       "s.c(5:0) : warning KJT0643: #pragma weak has no effect.\n"},
      {"seg16 after the declaration: the size, and a named data segment (not a code segment)", {},
       "#pragma data_seg(d)\nint a;\nchar b[65537];\n#pragma alloc_text(c, f)\nint f(void);\n"
       "#pragma seg16(a) seg16(b) seg16(f)\n",
       "s.c(6:15) : warning KJT0642: a is taken out of its named data segment by #pragma seg16.\n"
       "s.c(6:24) : warning KJT0642: b is taken out of its named data segment by #pragma seg16.\n"
       "s.c(6:0) : error KJT0641: An object larger than 65536 bytes cannot be placed in a 16-bit segment.\n"},
      {"inline against noinline, inside a scope, of an object", {},
       "#pragma inline(f) noinline(f)\nint f(void) {\n#pragma inline(f)\nreturn 0; }\nint x;\n#pragma noinline(x)\n",
       "s.c(1:0) : warning KJT0398: The #pragma inline or noinline for f is ignored: it stands inside a scope, "
       "or contradicts an earlier request.\n"
       "s.c(3:0) : warning KJT0398: The #pragma inline or noinline for f is ignored: it stands inside a scope, "
       "or contradicts an earlier request.\n"
       "s.c(6:18) : error KJT0297: A linkage keyword or #pragma linkage can only be given for a function.\n"},
      {"pit: a function's pit without the option, then another environment", {},
       "#pragma pit(*, , \"abc\", 1) pit(f, , \"ABC\", 2) pit(*, , \"ABD\", 3)\nint f(void);\n",
       "s.c(1:0) : warning KJT0306: #pragma pit for a function is ignored: pit is not enabled for the "
       "compilation.\n"
       "s.c(1:63) : warning KJT0445: The environment of this #pragma pit differs from that of the first #pragma "
       "pit of the unit; it is ignored.\n"},
  });
}

}  // namespace
