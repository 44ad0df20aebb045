/*
 * Checks with GoogleTest how a command line becomes driver settings, a DriverBlock image of them,
 * or an error text. The tests hand an argument list to parse, which builds an argc/argv pair,
 * calls parseDriverCommandLine and returns the outcome, the settings and the error together.
 * Option records are compared either whole, byte for byte, against defaultInForce plus the
 * expected changes, which also exposes stray writes, or only at listed offsets. The tests share no
 * mutable state and can run in any order; one writes a temporary source file and deletes it again.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Parsed {
  bool ok = false;
  DriverSettings settings;
  std::string error;
};

Parsed parse(std::vector<std::string> args) {
  // The program name must go in before the pointers are collected: an insertion moves the strings
  // and would leave earlier data() pointers dangling.
  args.insert(args.begin(), "mqz7cc");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null matches the argv that main receives. It is not counted in argc, which comes
  // from args and so includes the program name: parse({"a.c"}) passes 2.
  argv.push_back(nullptr);
  Parsed p;
  p.ok = parseDriverCommandLine(int(args.size()), argv.data(), p.settings, p.error);
  return p;
}

// One valued field of an OptionRecord.
struct Field {
  // Byte offset into the record; a wide field takes this byte and the next one.
  size_t offset;
  bool wide;
  uint16_t value;
};

// Widens a byte field to 16 bits, so that both field sizes compare directly with Field::value.
uint16_t fieldOf(const OptionRecord& r, const Field& f) {
  return f.wide ? r.u16(f.offset) : r.byte(f.offset);
}

void setField(OptionRecord& r, const Field& f) {
  // The value of a byte field is cut to eight bits, so table entries with wide set to false must
  // stay within 0 to 255.
  if (f.wide) r.setU16(f.offset, f.value);
  else r.setByte(f.offset, uint8_t(f.value));
}

// Every byte of the in-force record with no options given.
OptionRecord defaultInForce() {
  OptionRecord r;
  // Bytes not listed here keep what the OptionRecord constructor gives them. The wide entries from
  // 82 to 94 step by two because each covers two bytes. A changed default in the parser needs the
  // same change here, since several tests compare the whole record.
  const Field fields[] = {
      {OPT_Ge, false, 1},           {54, false, 7},    {59, false, 'e'}, {70, true, 1},
      {72, true, 65535},            {74, false, 0},    {76, true, 73},   {78, true, 80},
      {80, false, LANG_EXTENDED},   {82, true, 10},    {84, true, 0},    {86, true, 66},
      {88, true, 65535},            {90, true, 255},   {92, true, 3},    {94, true, 4},
  };
  for (const Field& f : fields) setField(r, f);
  return r;
}

TEST(DriverCommandLine, DefaultsFillBothRecordsStringsAndSettings) {
  Parsed p = parse({"prog.c"});
  ASSERT_TRUE(p.ok) << p.error;
  const DriverBlockContents& b = p.settings.block;
  EXPECT_EQ(b.options.bytes, defaultInForce().bytes);
  OptionRecord explicitExpected;
  // With no options given, J's byte is the one that differs from a freshly constructed record:
  // 0xFF there tells "not given" from a given 0 or 1.
  explicitExpected.setByte(OPT_J, 0xFF);
  EXPECT_EQ(b.explicitOptions.bytes, explicitExpected.bytes);
  // The strings before the options text have no value at all, which is different from holding an
  // empty string. The options text itself is present and leaves out the program name.
  for (size_t i = 0; i < DS_OPTIONS_TEXT; ++i) EXPECT_FALSE(b.strings[i]) << "string " << i;
  EXPECT_EQ(b.strings[DS_OPTIONS_TEXT], "prog.c");
  EXPECT_TRUE(b.macros.empty());
  EXPECT_TRUE(b.messages.empty());
  EXPECT_EQ(p.settings.streamCapacity, 65536u);
  EXPECT_FALSE(p.settings.keepStreams);
}

// Each of the 51 switches, with both introducers and all three forms, sets its own
// byte in both records and nothing else (but /Ti and /O, which carry a second field).
TEST(DriverCommandLine, EverySwitchSetsItsByteInBothRecords) {
  for (size_t i = 0; i < optionSwitchCount; ++i) {
    // Each switch takes three characters of optionLetters, its name being the last two: switch 0
    // is at positions 1 and 2, switch 1 at 4 and 5. A one-letter name is padded with a space,
    // which is cut off before the argument is built.
    std::string name(optionLetters + 3 * i + 1, 2);
    if (name[1] == ' ') name.resize(1);
    struct Form {
      std::string arg;
      uint8_t value;
    };
    const Form forms[] = {{"-" + name, 1}, {"/" + name + "+", 1}, {"-" + name + "-", 0}};
    for (const Form& form : forms) {
      SCOPED_TRACE(form.arg);
      Parsed p = parse({form.arg, "a.c"});
      ASSERT_TRUE(p.ok) << p.error;
      OptionRecord inForce = defaultInForce();
      OptionRecord given;
      // Set before the switch's own byte, so that when i is OPT_J the given 1 or 0 replaces the
      // 0xFF.
      given.setByte(OPT_J, 0xFF);
      // The index of a switch is also its byte offset in the record. Ge is already 1 by default,
      // so of its three forms only the "-" one changes the in-force record.
      inForce.setByte(i, form.value);
      given.setByte(i, form.value);
      // Ti carries four debug bytes along with its own, and they follow it both on and off.
      if (i == OPT_Ti) {
        for (OptionByte b : {OB_DEBUG_INFO, OB_LINE_NUMBERS, OB_DEBUG_SYMBOLS, OB_DEBUG_BLOCK_LINES}) {
          inForce.setByte(b, form.value);
          given.setByte(b, form.value);
        }
      }
      // O also sets the optimization level: 3 when turned on without a number, 0 when turned off.
      if (i == OPT_O) {
        inForce.setU16(OB_OPT_LEVEL, form.value ? 3 : 0);
        given.setU16(OB_OPT_LEVEL, form.value ? 3 : 0);
      }
      EXPECT_EQ(p.settings.block.options.bytes, inForce.bytes);
      EXPECT_EQ(p.settings.block.explicitOptions.bytes, given.bytes);
    }
  }
}

struct ValuedCase {
  std::vector<std::string> args;
  std::vector<Field> fields;
};

TEST(DriverCommandLine, ValuedOptionsSetTheirFieldsInBothRecords) {
  // A later option replaces an earlier one, and the "-" forms of Sg and Sq put the default columns
  // back: -Sg5,72 followed by -Sg- ends at 1 and 65535. The stored value need not be the digit
  // typed: -W0 gives 40, and -W3 gives 0.
  const ValuedCase cases[] = {
      {{"-Sa"}, {{80, false, 1}}},
      {{"-Sm"}, {{80, false, 2}}},
      {{"-Sz"}, {{80, false, 3}}},
      {{"-S2"}, {{80, false, 4}}},
      {{"-Se"}, {{80, false, 5}}},
      {{"-W0"}, {{82, true, 40}}},
      {{"-W1"}, {{82, true, 30}}},
      {{"-W2"}, {{82, true, 10}}},
      {{"-W3"}, {{82, true, 0}}},
      {{"-N"}, {{88, true, 65535}}},
      {{"-N0"}, {{88, true, 0}}},
      {{"-N20"}, {{88, true, 20}}},
      {{"-Sp1"}, {{94, true, 1}}},
      {{"-Sp2"}, {{94, true, 2}}},
      {{"-Sp4"}, {{94, true, 4}}},
      {{"-Lp15"}, {{86, true, 15}}},
      {{"-Lp65535"}, {{86, true, 65535}}},
      {{"-H6"}, {{90, true, 6}}},
      {{"-H255"}, {{90, true, 255}}},
      {{"-G4"}, {{92, true, 4}}},
      {{"-G5"}, {{92, true, 5}}},
      {{"-Rn"}, {{59, false, 'n'}}},
      {{"-Rn", "-Re"}, {{59, false, 'e'}}},
      {{"-Ms"}, {{54, false, 8}}},
      {{"-Mp"}, {{54, false, 7}}},
      {{"-O"}, {{OPT_O, false, 1}, {84, true, 3}}},
      {{"-O2"}, {{OPT_O, false, 1}, {84, true, 2}}},
      {{"-O0"}, {{OPT_O, false, 0}, {84, true, 0}}},
      {{"-O2", "-O-"}, {{OPT_O, false, 0}, {84, true, 0}}},
      {{"-Sg"}, {{70, true, 1}, {72, true, 65535}}},
      {{"-Sg5,72", "-Sg-"}, {{70, true, 1}, {72, true, 65535}}},
      {{"-Sg5,72"}, {{70, true, 5}, {72, true, 72}}},
      {{"-Sg7,7"}, {{70, true, 7}, {72, true, 7}}},
      {{"-Sq"}, {{74, false, 1}, {76, true, 73}, {78, true, 80}}},
      {{"-Sq1,6"}, {{74, false, 1}, {76, true, 1}, {78, true, 6}}},
      {{"-Sq1,6", "-Sq-"}, {{74, false, 0}, {76, true, 73}, {78, true, 80}}},
      {{"-Ti"}, {{OPT_Ti, false, 1}, {OB_DEBUG_INFO, false, 1}, {OB_LINE_NUMBERS, false, 1}, {OB_DEBUG_SYMBOLS, false, 1}, {OB_DEBUG_BLOCK_LINES, false, 1}, {OB_DEBUG_LEVEL2, false, 0}, {OB_DEBUG_EXTRA_LINES, false, 0}}},
      {{"-Ti", "-Ti-"}, {{OPT_Ti, false, 0}, {OB_DEBUG_INFO, false, 0}, {OB_LINE_NUMBERS, false, 0}, {OB_DEBUG_SYMBOLS, false, 0}, {OB_DEBUG_BLOCK_LINES, false, 0}}},
  };
  for (const ValuedCase& c : cases) {
    std::vector<std::string> args = c.args;
    // Taken before the source name is appended, so that a failure shows the last option instead of
    // "a.c".
    SCOPED_TRACE(args.back());
    args.push_back("a.c");
    Parsed p = parse(args);
    ASSERT_TRUE(p.ok) << p.error;
    // Only the listed fields are checked here; a change to some other byte goes unnoticed. The
    // record of given options must hold the same values, even where an option merely restores a
    // default.
    for (const Field& f : c.fields) {
      EXPECT_EQ(fieldOf(p.settings.block.options, f), f.value) << "in force, offset " << f.offset;
      EXPECT_EQ(fieldOf(p.settings.block.explicitOptions, f), f.value) << "given, offset " << f.offset;
    }
  }
}

TEST(DriverCommandLine, MacrosKeepTheirOrderKindsAndValues) {
  Parsed p = parse({"-DA", "a.c", "-DB=", "-DC=x=y", "-UA", "/DD=2"});
  ASSERT_TRUE(p.ok) << p.error;
  const std::vector<CommandLineMacroEntry>& m = p.settings.block.macros;
  // Fatal on purpose: the loop below indexes expected by the size of m, and a longer list would
  // read past its five entries.
  ASSERT_EQ(m.size(), 5u);
  // A name alone gets "1", while "B=" gets a single space. The split is at the first '=', so
  // "C=x=y" keeps "x=y" as its value. -UA does not drop the earlier -DA: both stay in the list, in
  // the order given.
  const CommandLineMacroEntry expected[] = {
      {"A", "1", 'D'}, {"B", " ", 'D'}, {"C", "x=y", 'D'}, {"A", "", 'U'}, {"D", "2", 'D'}};
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i].name, expected[i].name) << i;
    EXPECT_EQ(m[i].value, expected[i].value) << i;
    EXPECT_EQ(m[i].kind, expected[i].kind) << i;
  }
}

TEST(DriverCommandLine, IncludePathsAndStrings) {
  Parsed one = parse({"-Iinc", "a.c"});
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_EQ(one.settings.block.strings[DS_INCLUDE_LIST], "inc");

  // Options on either side of the source are taken alike, and repeated -I paths are joined with
  // ';' in the order given. The options text joins the arguments with single spaces and adds no
  // quotes, so "-Lttitle one" reads there like two arguments.
  Parsed p = parse({"-Ia", "-Lttitle one", "a.c", "/Ib\\c", "-Lusub", "-Vinfo", "-I/d"});
  ASSERT_TRUE(p.ok) << p.error;
  const auto& s = p.settings.block.strings;
  EXPECT_EQ(s[DS_INCLUDE_LIST], "a;b\\c;/d");
  EXPECT_EQ(s[DS_LISTING_TITLE], "title one");
  EXPECT_EQ(s[DS_LISTING_SUBTITLE], "sub");
  EXPECT_EQ(s[DS_INFO_NAME], "info");
  EXPECT_EQ(s[DS_OPTIONS_TEXT], "-Ia -Lttitle one a.c /Ib\\c -Lusub -Vinfo -I/d");
}

TEST(DriverCommandLine, DefaultFileNamesComeFromTheSourceBaseName) {
  struct Case {
    std::string source, base;
  };
  // The base name starts after the last '/', '\' or ':' and ends before the last '.', so
  // "c:prog.c" gives "prog" and "a.b.c" gives "a.b". The default output names therefore carry no
  // directory of the source.
  const Case cases[] = {
      {"prog.c", "prog"},   {"src/prog.c", "prog"}, {"c:\\src\\prog.c", "prog"},
      {"c:prog.c", "prog"}, {"prog", "prog"},       {"a.b.c", "a.b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parsed p = parse({c.source});
    ASSERT_TRUE(p.ok) << p.error;
    const auto& n = p.settings.fileNames;
    EXPECT_EQ(n[FN_SOURCE], c.source);
    EXPECT_EQ(n[FN_OBJECT], c.base + ".obj");
    EXPECT_EQ(n[FN_LISTING], c.base + ".lst");
    EXPECT_EQ(n[FN_ASM_LISTING], c.base + ".asm");
    EXPECT_EQ(n[FN_MAP], c.base + ".map");
    EXPECT_EQ(n[FN_PREPROCESSED], c.base + ".i");
    for (FileNameSlot empty : {FN_UNUSED, FN_EXECUTABLE, FN_CODE_STREAM, FN_SYMBOL_STREAM,
                               FN_DATA_STREAM})
      EXPECT_EQ(n[empty], "") << int(empty);
    // The text names and the slots in the block are two copies of the same data, and they must
    // agree in the empty slots too.
    for (size_t i = 0; i < fileNameSlotCount; ++i)
      EXPECT_EQ(p.settings.block.fileNames.name(FileNameSlot(i)), n[i]) << i;
  }
}

TEST(DriverCommandLine, FileNameFormsNameTheirSlotAndTurnOnTheirSwitch) {
  struct Case {
    std::string arg;
    FileNameSlot slot;
    std::string name;
    int switchOn;  // -1: none
  };
  // A '+' right after -Fo with more text behind it belongs to the file name and is not the "on"
  // suffix. A bare -Fa before the source still gets "prog.asm", so default names cannot be settled
  // until the source is known.
  const Case cases[] = {
      {"-Foout/x.obj", FN_OBJECT, "out/x.obj", OPT_Fo},
      {"-Fax.asm", FN_ASM_LISTING, "x.asm", OPT_Fa},
      {"-Fmx.map", FN_MAP, "x.map", OPT_Fm},
      {"-Flx.lst", FN_LISTING, "x.lst", OPT_L},
      {"-Fex.exe", FN_EXECUTABLE, "x.exe", -1},
      {"-Fix.i", FN_PREPROCESSED, "x.i", -1},
      {"/Fo+x", FN_OBJECT, "+x", OPT_Fo},
      {"-Fa", FN_ASM_LISTING, "prog.asm", OPT_Fa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Parsed p = parse({c.arg, "prog.c"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.settings.fileNames[c.slot], c.name);
    EXPECT_STREQ(p.settings.block.fileNames.name(c.slot), c.name.c_str());
    OptionRecord expected = defaultInForce();
    // The whole record is compared, so -Fe and -Fi, which have no switch, must leave the defaults
    // untouched.
    if (c.switchOn >= 0) expected.set(OptionSwitch(c.switchOn));
    EXPECT_EQ(p.settings.block.options.bytes, expected.bytes);
    if (c.switchOn >= 0) {
      EXPECT_EQ(p.settings.block.explicitOptions.byte(c.switchOn), 1);
    }
  }
  // The last name for a slot wins, even with the source file between the two options.
  Parsed last = parse({"-Foa.obj", "prog.c", "-Fob.obj"});
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.settings.fileNames[FN_OBJECT], "b.obj");
}

TEST(DriverCommandLine, StreamNamesFollowTheBase) {
  Parsed p = parse({"prog.c"});
  ASSERT_TRUE(p.ok);
  // The base is used as it stands, and both copies of each name must be updated.
  assignStreamNames(p.settings, "MQZ742");
  const std::pair<FileNameSlot, const char*> expected[] = {
      {FN_CODE_STREAM, "MQZ742.w"}, {FN_SYMBOL_STREAM, "MQZ742.wh"}, {FN_DATA_STREAM, "MQZ742.wi"}};
  for (const auto& [slot, name] : expected) {
    EXPECT_EQ(p.settings.fileNames[slot], name);
    EXPECT_STREQ(p.settings.block.fileNames.name(slot), name);
  }
}

TEST(DriverCommandLine, TestOnlyOptions) {
  // 12 is the lowest capacity accepted; 11 is refused in the test of bad command lines. After a
  // message identifier each ':' begins an insert, so "::x:" yields three: empty, "x" and empty.
  // Without a ':' there are none.
  Parsed p = parse({"--stream-capacity=12", "--keep", "a.c", "--driver-message=10 KJT0103:abc",
                    "--driver-message=30 KJT0105", "--driver-message=20 KJT0001::x:"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.streamCapacity, 12u);
  EXPECT_TRUE(p.settings.keepStreams);
  const auto& m = p.settings.block.messages;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].id, "10 KJT0103");
  EXPECT_EQ(m[0].inserts, std::vector<std::string>{"abc"});
  EXPECT_EQ(m[1].id, "30 KJT0105");
  EXPECT_TRUE(m[1].inserts.empty());
  EXPECT_EQ(m[2].inserts, (std::vector<std::string>{"", "x", ""}));
}

// On the host an absolute source path starts with the option introducer '/'.
TEST(DriverCommandLine, AnExistingAbsolutePathIsTheSourceFile) {
  std::string path = testing::TempDir() + "/mqz7cc_abs_source.c";
  ASSERT_EQ(path[0], '/');
  // The temporary stream is closed at the end of this statement, so the file exists with its
  // contents before parsing.
  std::ofstream(path) << "int x;\n";
  // Both arguments begin with '/'. The path is taken as the source because the file exists;
  // "/nonexistent/x.c" is refused elsewhere as an unknown option.
  Parsed p = parse({"/Ti", path});
  // Removed before the assertions, because a failing ASSERT_TRUE returns from the test and would
  // leave the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.settings.fileNames[FN_SOURCE], path);
  EXPECT_EQ(p.settings.fileNames[FN_OBJECT], "mqz7cc_abs_source.obj");
  EXPECT_TRUE(p.settings.block.options.on(OPT_Ti));
}

// The names that the back end takes are held to its limits, its source-name stem (the
// name up to its last '.') too; under -P only the front end runs, which takes what a
// file-name slot holds. Names that no program takes are held only to the slot.
TEST(DriverCommandLine, NamesAreHeldToTheLimitsOfThePrograms) {
  struct Case {
    std::vector<std::string> args;
    std::string tooLong;  // the name refused, empty when the line is accepted
    size_t limit;
  };
  // The result is length + 4 characters long, and its stem length + 2. So 257 makes a name of 261,
  // one over the back end's 260, while 255 makes a name of 259 that fits but has a stem of 257,
  // one over 256.
  auto inDirectory = [](size_t length) { return std::string(length, 'd') + "/a.c"; };
  // No stem, and the whole name is the base of the default names.
  const std::string dotted = "." + std::string(256, 'a');
  // The dotted name has 257 characters, so its default object name has 261 and is refused at 260.
  // With -Fox.obj that default is not used, and the equally long default listing name fits the
  // slot; adding -Fa brings in an assembler name of 261, which is refused.
  const Case cases[] = {
      {{inDirectory(257)}, inDirectory(257), 260},
      {{"-P", inDirectory(257)}, "", 0},
      {{"-P", inDirectory(258)}, inDirectory(258), 261},
      {{inDirectory(254)}, "", 0},
      {{inDirectory(255)}, inDirectory(255), 256},
      {{"-P", inDirectory(255)}, "", 0},
      {{dotted}, dotted + ".obj", 260},
      {{"-Fo" + std::string(260, 'o'), "a.c"}, "", 0},
      {{"-Fo" + std::string(261, 'o'), "a.c"}, std::string(261, 'o'), 260},
      {{"-Fox.obj", dotted}, "", 0},
      {{"-Fox.obj", "-Fa", dotted}, dotted + ".asm", 260},
      {{"-Fa" + std::string(261, 's'), "a.c"}, std::string(261, 's'), 260},
      {{"-Fl" + std::string(261, 'l'), "a.c"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front().substr(0, 8) + " " + std::to_string(c.args.back().size()));
    Parsed p = parse(c.args);
    EXPECT_EQ(p.ok, c.tooLong.empty()) << p.error;
    if (c.tooLong.empty()) continue;
    // The limit also picks the wording: 256 stands for the stem, the other values for a whole file
    // name.
    std::string error = c.limit == 256 ? "source file name longer than 256 characters before its last '.': "
                                       : "file name longer than " + std::to_string(c.limit) + " characters: ";
    EXPECT_EQ(p.error, error + c.tooLong);
  }
}

TEST(DriverCommandLine, BadCommandLinesAreRefusedWithTheirReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // One character over the slot limit of 261. Cut to 258 it fits as a source name, but the default
  // object name built from it has 262 characters. The slot limit is the one reported, although
  // these names also break the lower limits of the back end.
  const std::string longName(262, 'a');
  // Numbers too large for their field must be refused, not wrapped: 65536 would become 0 in 16
  // bits, and the twenty-digit -H value does not fit even 64 bits. A sign makes a value malformed,
  // not out of range, as in -H-6. Column pairs are checked for their order as well as their range.
  const Case cases[] = {
      {{}, "no source file given"},
      {{"-Ti"}, "no source file given"},
      {{"a.c", "b.c"}, "more than one source file: b.c"},
      {{""}, "empty source file name"},
      {{"dir/"}, "no file name in dir/"},
      {{"-Fx", "a.c"}, "unknown option -Fx"},
      {{"-"}, "unknown option -"},
      {{"-ti", "a.c"}, "unknown option -ti"},
      {{"-Ti2", "a.c"}, "unknown option -Ti2"},
      {{"-Fc+x", "a.c"}, "unknown option -Fc+x"},
      {{"-K", "a.c"}, "unknown option -K"},
      {{"-S", "a.c"}, "unknown option -S"},
      {{"-Sx", "a.c"}, "unknown option -Sx"},
      {{"-W4", "a.c"}, "unknown option -W4"},
      {{"-W", "a.c"}, "unknown option -W"},
      {{"-G6", "a.c"}, "unknown option -G6"},
      {{"-Sp3", "a.c"}, "unknown option -Sp3"},
      {{"-Rx", "a.c"}, "unknown option -Rx"},
      {{"-M", "a.c"}, "unknown option -M"},
      {{"/nonexistent/x.c"}, "unknown option /nonexistent/x.c"},
      {{"-Lp14", "a.c"}, "value out of range in -Lp14 (15 to 65535)"},
      {{"-Lp65536", "a.c"}, "value out of range in -Lp65536 (15 to 65535)"},
      {{"-Lp", "a.c"}, "bad value in -Lp"},
      {{"-H5", "a.c"}, "value out of range in -H5 (6 to 255)"},
      {{"-H99999999999999999999", "a.c"}, "value out of range in -H99999999999999999999 (6 to 255)"},
      {{"-H-6", "a.c"}, "bad value in -H-6"},
      {{"-N65536", "a.c"}, "value out of range in -N65536 (0 to 65535)"},
      {{"-Nx", "a.c"}, "bad value in -Nx"},
      {{"-O4", "a.c"}, "value out of range in -O4 (0 to 3)"},
      {{"-Ox", "a.c"}, "bad value in -Ox"},
      {{"-Sg5", "a.c"}, "bad value in -Sg5"},
      {{"-Sg0,10", "a.c"}, "value out of range in -Sg0,10 (1 to 65535)"},
      {{"-Sg10,5", "a.c"}, "first column after the last in -Sg10,5"},
      {{"-Sq5,", "a.c"}, "bad value in -Sq5,"},
      {{"-Sq+", "a.c"}, "bad value in -Sq+"},
      {{"-D", "a.c"}, "missing macro name in -D"},
      {{"-D=1", "a.c"}, "missing macro name in -D=1"},
      {{"-U", "a.c"}, "missing macro name in -U"},
      {{"-I", "a.c"}, "missing path in -I"},
      {{"-Lt", "a.c"}, "missing text in -Lt"},
      {{"-V", "a.c"}, "missing text in -V"},
      {{"-Fe", "a.c"}, "missing file name in -Fe"},
      {{"-Fi-", "a.c"}, "missing file name in -Fi-"},
      {{longName + ".c"}, "file name longer than 261 characters: " + longName + ".c"},
      {{longName.substr(0, 258)}, "file name longer than 261 characters: " + longName.substr(0, 258) + ".obj"},
      {{"-Fo" + longName, "a.c"}, "file name longer than 261 characters: " + longName},
      {{"--keepx", "a.c"}, "unknown option --keepx"},
      {{"--frob", "a.c"}, "unknown option --frob"},
      {{"--stream-capacity=11", "a.c"}, "value out of range in --stream-capacity=11 (12 to 4294967295)"},
      {{"--stream-capacity=4294967296", "a.c"},
       "value out of range in --stream-capacity=4294967296 (12 to 4294967295)"},
      {{"--driver-message=10 KJT010", "a.c"}, "bad message identifier in --driver-message=10 KJT010"},
      {{"--driver-message=10 kjt0103", "a.c"}, "bad message identifier in --driver-message=10 kjt0103"},
      {{"--driver-message=1 KJT01034", "a.c"}, "bad message identifier in --driver-message=1 KJT01034"},
      {{"--driver-message=10 KJT0103:a:b:c:d", "a.c"},
       "more than 3 inserts in --driver-message=10 KJT0103:a:b:c:d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok);
    // The text is compared in full and carries no program name, so a reworded message or a changed
    // range in the parser needs its entry above updated.
    EXPECT_EQ(p.error, c.error);
  }
}

}  // namespace
