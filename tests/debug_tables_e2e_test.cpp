// The debug tables of an object file from W-code with debug statements
// (debug_tables/unit.txt: scalars, pointers, an array, a structure with a bit-field, a
// union, an enumeration, a typedef, a structure without members and a function type; a
// static, a typedef and a tag name at file scope; a procedure with a parameter, a local
// of the typedef's type and an empty inner block), decoded by omfdump in both styles
// against debug_tables/styleN.dump; and the debug statements that are not valid.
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

const std::string localX = "e=45 f=0 g=0 h=1 length=1 text=\"x\"";
std::string namedX(const std::string& name) {
  return "e=45 f=0 g=0 h=1 length=" + std::to_string(name.size()) + " text=\"" + name + "\"";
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

// A record's length is one byte: a long name is cut so that the record keeps to it, and
// the records behind it stay in step.
TEST(DebugTables, ANameIsCutToTheRecordsLengthByte) {
  std::string text = replacedGrowing(unitText(1), localX, namedX(std::string(300, 'n')), 299);
  Compiled c = compileUnit("qwopt", text);
  ASSERT_EQ(outcome(c.run), "exit 0") << c.run.out;
  // Behind the length byte: the type, the frame offset (4), the type index (2) and the
  // name's length byte leave 247 characters.
  EXPECT_TRUE(holds(c.dump, "automatic frame 8 type 0x82 name \"" + std::string(247, 'n') + "\"\n")) << c.dump;
  EXPECT_TRUE(holds(c.dump, "block offset 0xc length 0x0 name \"\"\n")) << c.dump;
}

// Records that would pass 511 staged bytes go in a data record of their own, which
// begins with the record that did not fit.
TEST(DebugTables, SymbolRecordsPastTheStagingAreaTakeASecondDataRecord) {
  // Three more locals of 200-byte names behind x, 236 bytes each (36 and the name).
  std::string text = unitText(1);
  size_t line = text.find(localX);
  size_t lineStart = text.rfind('\n', line) + 1, lineEnd = text.find('\n', line) + 1;
  std::string xLine = text.substr(lineStart, lineEnd - lineStart);
  int32_t place = std::stoi(xLine) + 37;  // behind x's record
  std::string numbered;
  for (char c : {'p', 'q', 'r'}) {
    numbered += std::to_string(place) + " TEST FmtBlockText a=1 b=2 c=0 d=0 " + namedX(std::string(200, c)) + "\n";
    place += 236;
  }
  text = replacedGrowing(text, xLine, xLine + numbered, 3 * 236);
  Compiled c = compileUnit("qwopt", text);
  ASSERT_EQ(outcome(c.run), "exit 0") << c.run.out;
  // The block's names come newest first: r's and q's records (209 bytes each) fit behind
  // the first 72 bytes, p's does not and begins the second data record.
  EXPECT_TRUE(holds(c.dump, "LEDATA32 segment 5 \"$$SYMBOLS\" offset 0x00000000 length 490\n")) << c.dump;
  EXPECT_TRUE(holds(c.dump, "LEDATA32 segment 5 \"$$SYMBOLS\" offset 0x000001ea length 236\n")) << c.dump;
  EXPECT_TRUE(holds(c.dump, "  0001ea automatic frame 8 type 0x82 name \"" + std::string(200, 'p') + "\"\n")) << c.dump;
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
