// The debug tables of an object file from C source compiled with -Ti, and from W-code
// with debug statements (debug_tables/unit.txt: scalars, pointers, an array, a structure with a bit-field, a
// union, an enumeration, a typedef, a structure without members and a function type; a
// static, a typedef and a tag name at file scope; a procedure with a parameter, a local
// of the typedef's type and an empty inner block), decoded by omfdump in both styles
// against debug_tables/styleN.dump. The W-code unit stays for what no C source gives: a
// structure without members, option 'd' from an options block, debug statements
// without option 'd', and the debug statements that are not valid.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>

#include "e2e_test_support.h"

namespace {

const std::string styleOption = "OPTN FmtTypedValue value=1 type=100";

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string unitText(int style) {
  std::string text = fileText(std::string(DEBUG_TABLES_DIRECTORY) + "/unit.txt");
  size_t at = text.find(styleOption);
  EXPECT_NE(at, std::string::npos);
  text.replace(at, styleOption.size(), "OPTN FmtTypedValue value=" + std::to_string(style) + " type=100");
  return text;
}

struct Compiled {
  RunResult run;
  std::string dump;  // omfdump --debug of the object, empty without one
};

Compiled compileUnit(const std::string& program, const std::string& text, bool object = true) {
  TempDirectory dir;
  dir.writeFile("u.txt", text);
  RunOptions options;
  options.env = {"DPATH", "TMP=" + dir.path()};
  options.workingDirectory = dir.path();
  RunResult built = runProgram(binDirectory() + "/wcode", {"build", "u.txt", "u.wh", "u.wi", "u.w"}, options);
  EXPECT_EQ(built.exitCode, 0) << built.err;
  std::vector<std::string> args = {"-F", "u", "-S", "u.c"};
  if (object) args.insert(args.end(), {"-O", "u.obj"});
  Compiled c{runProgram(binDirectory() + "/" + program, args, options), ""};
  if (std::filesystem::exists(dir.path() + "/u.obj"))
    c.dump = runProgram(binDirectory() + "/omfdump", {"--debug", dir.path() + "/u.obj"}).out;
  return c;
}

std::string tablesOf(const std::string& dump) {
  size_t at = dump.find("$$TYPES\n");
  return at == std::string::npos ? "" : dump.substr(at);
}

std::string typesOf(const std::string& dump) {
  std::string tables = tablesOf(dump);
  return tables.substr(0, tables.find("$$SYMBOLS\n"));
}

// The text with from replaced by to, which makes the stream's records grow by growth
// bytes there: the offsets of the stream's later records move with them.
std::string replacedGrowing(std::string text, const std::string& from, const std::string& to, int32_t growth) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  text.replace(at, from.size(), to);
  std::string out = text.substr(0, text.find('\n', at + to.size() - 1) + 1);
  std::istringstream rest(text.substr(out.size()));
  bool moving = true;
  for (std::string line; std::getline(rest, line);) {
    if (line == "end") moving = false;
    size_t space = line.find(' ');
    if (moving && space != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])))
      line = std::to_string(std::stol(line.substr(0, space)) + growth) + line.substr(space);
    out += line + "\n";
  }
  return out;
}

TEST(DebugTables, BothStylesGiveTheirTypesAndSymbols) {
  for (int style : {1, 2}) {
    SCOPED_TRACE(style);
    std::string golden = fileText(std::string(DEBUG_TABLES_DIRECTORY) + "/style" + std::to_string(style) + ".dump");
    Compiled opt = compileUnit("qwopt", unitText(style));
    ASSERT_EQ(opt.run.exitCode, 0) << opt.run.out;
    EXPECT_EQ(tablesOf(opt.dump), golden);
    // The publics and commons carry their debug types.
    EXPECT_TRUE(holds(opt.dump, "\"f\" offset 0x00000000 type 512\n")) << opt.dump;
    EXPECT_TRUE(holds(opt.dump, "\"g\" type 130 near size 0x4\n")) << opt.dump;
    // qwplain's code differs, its types do not.
    Compiled plain = compileUnit("qwplain", unitText(style));
    ASSERT_EQ(plain.run.exitCode, 0) << plain.run.out;
    EXPECT_EQ(typesOf(plain.dump), typesOf(golden));
    EXPECT_TRUE(holds(plain.dump, "procedure offset 0x0 type 0x200")) << plain.dump;
    // Without an object the records are built and dropped.
    EXPECT_EQ(outcome(compileUnit("qwopt", unitText(style), false).run), "exit 0");
  }
}

// Option 'd' from the options block of an INFO record instead of an OPTN record.
TEST(DebugTables, TheOptionsBlockAsksForTheSameTables) {
  std::string text = replacedGrowing(unitText(1), styleOption,
                                     "INFO FmtInfo subkind=0 options=1 c=0 M=0 O=0 P=0 W=0 k=0", 12);
  Compiled c = compileUnit("qwopt", text);
  ASSERT_EQ(c.run.exitCode, 0) << c.run.out;
  EXPECT_EQ(tablesOf(c.dump), fileText(std::string(DEBUG_TABLES_DIRECTORY) + "/style1.dump"));
  EXPECT_TRUE(holds(c.dump, "LEDATA32 segment 6 \"$$TYPES\" offset 0x00000000")) << c.dump;
}

// Without option 'd' the debug statements (BSCP and ESCP come with line numbers alone)
// describe nothing and the module has no debug segments.
TEST(DebugTables, WithoutDebugInformationTheStatementsDescribeNothing) {
  for (const char* program : {"qwopt", "qwplain"}) {
    Compiled c = compileUnit(program, unitText(0));
    EXPECT_EQ(outcome(c.run), "exit 0") << c.run.out;
    EXPECT_FALSE(holds(c.dump, "$$SYMBOLS\"")) << c.dump;
    EXPECT_TRUE(holds(c.dump, "$$TYPES\n$$SYMBOLS\n")) << c.dump;
  }
}

TEST(DebugTables, StatementsThatDescribeNothingValidAreMessageSix) {
  const struct {
    const char* what;
    std::string from, to;  // a replacement in the unit's text
    const char* outcome;
  } cases[] = {
      {"an automatic without its symbol", "e=45 f=0 g=0 h=1 length=1 text=\"x\"",
       "e=0 f=0 g=0 h=1 length=1 text=\"x\"", "exit 16"},
      {"a name of an unknown kind", "a=1 b=2 c=0 d=0 e=45", "a=1 b=6 c=0 d=0 e=45", "exit 16"},
      {"a procedure scope without its procedure", "a=4 b=128 c=0 d=0 e=44", "a=4 b=128 c=0 d=0 e=0", "exit 16"},
      {"a scope left open", "ESCP FmtShort2 a=1 b=1", "ESCP FmtShort2 a=1 b=2", "exit 12"},
      {"a pointer to a row beyond any table", "PTR FmtInt2 a=6 b=5", "PTR FmtInt2 a=6 b=99999999", "exit 16"},
      {"an operator without a generator", "RET FmtBare", "VBLK FmtBare", "exit 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = unitText(1);
    size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    Compiled compiled = compileUnit("qwopt", text);
    EXPECT_EQ(outcome(compiled.run), c.outcome) << compiled.run.out << compiled.run.err;
    EXPECT_EQ(compiled.run.err, "");
    EXPECT_TRUE(holds(compiled.run.out, "KJT4005")) << compiled.run.out;
  }
}

}  // namespace

// Every kind of type and name that a debugger shows, at file scope and in functions.
const std::string debugSource =
    "typedef int myint;\n"
    "struct bits { unsigned a:3; unsigned b:5; int c; };\n"
    "struct empty;\n"
    "struct none *unknown;\n"
    "union u { int i; float f; };\n"
    "enum color { RED, GREEN = 5 };\n"
    "static enum color col;\n"
    "int arr[10];\n"
    "char *p;\n"
    "double d;\n"
    "int (*fp)(int, char *);\n"
    "int f(int a, myint b) { int local = a + b; { int inner = local; local = inner; } return local; }\n"
    "int g(void) { struct bits bb; union u uu; bb.a = 1; uu.i = 2; return bb.a + uu.i + arr[0] + (int)d + col; }\n"
    "int main() { return f(1, 2) + g(); }\n";

std::string debugTablesOf(const TempDirectory& work) {
  return tablesOf(runProgram(binDirectory() + "/omfdump", {"--debug", work.path() + "/s.obj"}).out);
}

void expectParts(const std::string& tables, std::initializer_list<const char*> parts) {
  ASSERT_NE(tables, "");
  for (const char* part : parts) EXPECT_TRUE(holds(tables, part)) << part << "\n" << tables;
}

// The driver's steps with the driver block written here: debug level 2 (the second
// style) has no option of its own.
std::string tablesFromDriverBlock(const std::string& source, std::initializer_list<OptionByte> extraBytes) {
  TempDirectory work;
  work.writeFile("s.c", source);
  DriverBlockContents c;
  c.options.set(OPT_Ge);
  c.options.set(OPT_Ti);
  c.options.setByte(OB_DEFAULT_LINKAGE, defaultLinkageCode);
  c.options.setByte(OB_RUNTIME_ENV, 'e');
  c.options.setU16(OB_LEFT_MARGIN, defaultLeftMargin);
  c.options.setU16(OB_RIGHT_MARGIN, defaultRightMargin);
  c.options.setU16(OB_SEQUENCE_FIRST, defaultFirstSequenceColumn);
  c.options.setU16(OB_SEQUENCE_LAST, defaultLastSequenceColumn);
  c.options.setByte(OB_LANGUAGE_LEVEL, LANG_EXTENDED);
  c.options.setU16(OB_WARNING_THRESHOLD, 10);
  c.options.setU16(OB_PAGE_LENGTH, 66);
  c.options.setU16(OB_ERROR_LIMIT, 0xFFFF);
  c.options.setU16(OB_EXTERN_LENGTH, 255);
  c.options.setU16(OB_PROCESSOR, 3);
  c.options.setU16(OB_PACKING, 4);
  for (OptionByte b : {OB_DEBUG_INFO, OB_LINE_NUMBERS, OB_DEBUG_SYMBOLS, OB_DEBUG_BLOCK_LINES}) c.options.setByte(b, 1);
  for (OptionByte b : extraBytes) c.options.setByte(b, 1);
  c.explicitOptions = c.options;
  c.explicitOptions.setByte(OPT_J, explicitJAbsent);
  c.setFileName(FN_SOURCE, "s.c");
  TestDriverBlock block("DBG");
  block.writeWithStreams(c, 1 << 20);
  EXPECT_EQ(block.streamNames().size(), 3u);
  if (block.streamNames().size() != 3) return "";
  RunOptions options;
  options.env = {"TZ=UTC", "DPATH", "INCLUDE", "TMP=" + work.path()};
  options.workingDirectory = work.path();
  RunResult front = runProgram(binDirectory() + "/mqz7fe", {block.name(), "0"}, options);
  EXPECT_EQ(front.exitCode, 0) << front.out << front.err;
  const std::vector<std::string>& streams = block.streamNames();  // code, symbols, data
  RunResult back = runProgram(binDirectory() + "/qwplain",
                              {streams[1], streams[2], streams[0], "-M", "-S", "s.c", "-I", "0", "-O", "s.obj"}, options);
  EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
  return debugTablesOf(work);
}

// From C source, -Ti alone puts both tables into the object: the types of the file-scope
// names, every function's procedure record with its block, its parameters and its locals
// on the frame. A unit of several functions gives each its own procedure record: a
// function defined after another's body is still a file-scope name.
TEST(DebugTables, TiFromCSourceDescribesEveryFunctionAndType) {
  TempDirectory work;
  RunResult r = compileSource(work, debugSource, {"-Ti"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  expectParts(debugTablesOf(work),
              {"typedef flags 0x0 target index 0x82 name \"myint\"", "structure flags 0x0 size 0x8 members 0x3",
               "bit-field flags 0x8 offset 0x3 width 5", "structure flags 0x0 size 0x4 members 0x2",
               "array flags 0x0 size 0x28", "enumeration flags 0x0 base index 0x84",
               "list kind 0x3 \"RED\" 0 \"GREEN\" 5", "$$SYMBOLS",
               "static offset 0x0 segment 0x0 type 0xa4 name \"p\"", "name \"f\"", "name \"g\"", "name \"main\"",
               "automatic frame 8 type 0x82 name \"a\"", "automatic frame 12 type 0x201 name \"b\"",
               "name \"inner\"", "name \"uu\""});
}

// The second style from the same source, with the statement-kind line records on too:
// the enum-typed object at file scope is described by the size of its enumeration.
TEST(DebugTables, DebugLevelTwoFromCSourceGivesTheSecondStyle) {
  expectParts(tablesFromDriverBlock(debugSource, {OB_DEBUG_LEVEL2, OB_DEBUG_EXTRA_LINES}),
              {"structure bits 64 members 3", "structure bits 32 members 2", "array bits 320 element index 0x82",
               "pointer mode 0x74 target index 0x206", "list \"a\" 0 \"b\" 0 \"c\" 4",
               "static offset 0x0 segment 0x0 type 0x80 name \"col\"", "attributes 0x0 name \"f\"",
               "attributes 0x0 name \"g\"", "attributes 0x0 name \"main\"",
               "automatic frame 12 type 0x82 name \"b\"", "automatic frame -8 type 0x82 name \"inner\""});
}

// Structures, unions and bit-fields declared inside a function, in its body and in an
// inner block, nested and as a static: each gets its members' description and its tag,
// and the objects of those types are described in their blocks.
const std::string localTagsSource =
    "int f(int n) {\n"
    "  static struct st { int a; unsigned b:3; } z;\n"
    "  struct out { struct in { char x; } i[2]; int c; } v;\n"
    "  { union un { short s; long l; } w; w.s = 1; v.c = w.s; }\n"
    "  z.b = 1; v.c += n;\n"
    "  return v.c + z.b + v.i[0].x;\n"
    "}\n"
    "int main(void) { return f(1); }\n";

TEST(DebugTables, StructuresDeclaredInAFunctionDescribeTheirMembers) {
  TempDirectory work;
  RunResult r = compileSource(work, localTagsSource, {"-Ti"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  expectParts(debugTablesOf(work),
              {"structure flags 0x0 size 0x4 members 0x2 types index 0x208 names index 0x207 name \"un\"",
               "structure flags 0x0 size 0x8 members 0x2 types index 0x20a names index 0x209 name \"st\"",
               "structure flags 0x0 size 0x8 members 0x2 types index 0x20d names index 0x20c name \"out\"",
               "structure flags 0x0 size 0x1 members 0x1 types index 0x20f names index 0x20e name \"in\"",
               "array flags 0x0 size 0x2 bound index 0x0 element index 0x204", "list kind 0x2 \"s\" 0 \"l\" 0",
               "list kind 0x2 \"a\" 0 \"b\" 4", "bit-field flags 0x8 offset 0x0 width 3",
               "list kind 0x2 \"i\" 0 \"c\" 4", "list kind 0x2 \"x\" 0", "tag type 0x201 name \"un\"",
               "tag type 0x203 name \"out\"", "automatic frame -8 type 0x203 name \"v\"",
               "static offset 0x0 segment 0x0 type 0x202 name \"z\"", "automatic frame -12 type 0x201 name \"w\""});
  expectParts(tablesFromDriverBlock(localTagsSource, {OB_DEBUG_LEVEL2}),
              {"structure bits 32 members 2 types index 0x208 names index 0x207 name \"un\"",
               "structure bits 64 members 2 types index 0x20a names index 0x209 name \"st\"",
               "structure bits 64 members 2 types index 0x20c names index 0x20b name \"out\"",
               "structure bits 8 members 1 types index 0x20e names index 0x20d name \"in\"",
               "array bits 16 element index 0x204", "list \"a\" 0 \"b\" 4", "list \"i\" 0 \"c\" 4",
               "automatic frame -8 type 0x203 name \"v\"", "static offset 0x0 segment 0x0 type 0x202 name \"z\"",
               "automatic frame -12 type 0x201 name \"w\""});
}

// A record's length is one byte: a 300-character name is cut so that the record keeps
// to it, and the records behind it stay in step. Records that would pass 511 staged
// bytes go in a data record of their own, which begins with the record that did not fit.
TEST(DebugTables, LongNamesAreCutAndFillMoreThanOneDataRecord) {
  std::string n(300, 'n'), p(200, 'p'), q(200, 'q'), r(200, 'r');
  TempDirectory work;
  RunResult compiled = compileSource(work,
      "int f(int a) { int " + n + " = a; int " + p + " = 1, " + q + " = 2, " + r + " = 3;\n"
      "  return " + n + " + " + p + " + " + q + " + " + r + "; }\n", {"-Ti"});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out << compiled.err;
  std::string dump = runProgram(binDirectory() + "/omfdump", {"--debug", work.path() + "/s.obj"}).out;
  // Behind the length byte: the type, the frame offset (4), the type index (2) and the
  // name's length byte leave 247 characters.
  EXPECT_TRUE(holds(dump, "automatic frame -4 type 0x82 name \"" + std::string(247, 'n') + "\"\n")) << dump;
  EXPECT_TRUE(holds(dump, "automatic frame 8 type 0x82 name \"a\"\n")) << dump;
  // The block's names come newest first: r's and q's records (209 bytes each) fit behind
  // the first 34 bytes, p's does not and begins the second data record.
  EXPECT_TRUE(holds(dump, "LEDATA32 segment 5 \"$$SYMBOLS\" offset 0x00000000 length 452\n")) << dump;
  EXPECT_TRUE(holds(dump, "LEDATA32 segment 5 \"$$SYMBOLS\" offset 0x000001c4 length 479\n")) << dump;
  EXPECT_TRUE(holds(dump, "  0001c4 automatic frame -8 type 0x82 name \"" + p + "\"\n")) << dump;
}

namespace {

// The names described as frame slots of a function f, in record order.
std::string frameNamesOf(const std::string& dump) {
  std::string names;
  bool inF = false;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (holds(line, " procedure ")) inF = holds(line, "name \"f\"");
    size_t at = line.find("name \"");
    if (inF && holds(line, " automatic frame ") && at != std::string::npos)
      names += line.substr(at + 6, line.find('"', at + 6) - at - 6) + " ";
  }
  return names;
}

}  // namespace

// At -O3 a register parameter that stays in the register it arrives in is never stored
// to its frame slot, and the records can name no register: it gets no frame record. A
// parameter stored at entry keeps its record, as every parameter does below -O3.
TEST(DebugTables, AParameterKeptInItsRegisterIsNotDescribedAsItsFrameSlot) {
  struct Case {
    const char* name;
    const char* level;
    const char* source;
    const char* frameNames;
  };
  const Case cases[] = {
      {"both kept in their registers", "-O3", "int f(int a, int b) { int t = a * 3; return t + b; }\n", ""},
      {"without optimization", "-O-", "int f(int a, int b) { int t = a * 3; return t + b; }\n", "t b a "},
      {"an address taken: a stored at entry, b kept across the call", "-O3",
       "int g(int *);\nint f(int a, int b) { return g(&a) + b; }\n", "a "},
  };
  for (const Case& c : cases) {
    TempDirectory work;
    RunResult compiled = compileSource(work, c.source, {"-Ti", c.level});
    ASSERT_EQ(compiled.exitCode, 0) << c.name << compiled.out << compiled.err;
    std::string dump = runProgram(binDirectory() + "/omfdump", {"--debug", work.path() + "/s.obj"}).out;
    EXPECT_EQ(frameNamesOf(dump), c.frameNames) << c.name << "\n" << dump;
  }
}
