/*
 * Turns the driver's arguments into a DriverSettings: option records, macros, strings, messages
 * and file names. parseDriverCommandLine sets the defaults, then hands each argument to takeSource
 * or to parseOption, which picks the form with the longest matching prefix and calls its parser
 * with the rest. The parsers share one ParseState and return false once they have put a message in
 * its error. What depends on the whole command line, such as names derived from the source file,
 * waits in the state until finish. assignStreamNames is a separate step for a settings object that
 * is already parsed.
 */
#include "command_line.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "backend_command_line.h"
#include "shared_stream_header.h"

namespace {

// The front end takes at most three inserts to a driver message.
constexpr size_t maxDriverMessageInserts = 3;

struct Choice {
  std::string_view text;
  uint16_t value;
};

// Refers to the caller's settings and error text, and holds back what cannot be settled before the
// last argument: options may come before the source file, and the default file names are made from
// its name.
struct ParseState {
  DriverSettings& out;
  std::string& error;
  std::string_view arg;  // the option being parsed, for messages
  std::optional<std::string> source;
  std::vector<std::string> includePaths;
  // A name given by an option, which replaces the derived one in setFileNames; a later option for
  // the same slot replaces an earlier one.
  std::array<std::optional<std::string>, fileNameSlotCount> namesGiven;
};

// Declared ahead because the parser type takes an OptionForm and OptionForm holds a parser.
struct OptionForm;
// rest is what follows the form's prefix.
using OptionParser = bool (*)(const OptionForm&, std::string_view rest, ParseState&);

// One option spelling and the data for its parser. A parser reads only the fields it needs, so the
// meaning of target depends on parse, and the rest can keep their defaults.
struct OptionForm {
  std::string_view prefix;
  OptionParser parse;
  uint8_t target = 0;  // switch, byte offset, file-name slot or string, by parser
  uint8_t named = 0;   // the switch that a file name turns on
  uint8_t slot = 0;    // the file-name slot of a switch that takes a name
  uint32_t low = 0, high = 0;
  std::span<const Choice> choices = {};
  bool wide = false;  // a 16-bit field rather than a byte
};

// Returns false so that a parser can fail in one statement. The argument is appended to the text,
// which is why the texts end in a blank: "bad value in " gives "bad value in -N7x".
bool fail(ParseState& s, std::string_view what) {
  s.error = std::string(what) + std::string(s.arg);
  return false;
}

bool unknown(ParseState& s) { return fail(s, "unknown option "); }

// The options record holds the values in force, defaults included, while explicitOptions shows
// what the command line itself set. An option has to write both; setDefaults puts its table of
// values in the first only.
void setBoth(ParseState& s, size_t offset, uint8_t v) {
  s.out.block.options.setByte(offset, v);
  s.out.block.explicitOptions.setByte(offset, v);
}

void setBothU16(ParseState& s, size_t offset, uint16_t v) {
  s.out.block.options.setU16(offset, v);
  s.out.block.explicitOptions.setU16(offset, v);
}

// Two kinds of failure, since only a range error can usefully name the limits.
enum class NumberResult { ok, bad, outOfRange };

// Writes value only on success, so a caller's default survives a failure.
NumberResult readNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t& value) {
  if (text.empty()) return NumberResult::bad;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return NumberResult::bad;
    // Stops growing once past high, which keeps v within 64 bits for a text of any length. The
    // loop still checks the remaining characters: with high 255, "2560" stays at 256 and is out of
    // range, but "2560x" is a bad number.
    if (v <= high) v = v * 10 + uint64_t(c - '0');
  }
  if (v < low || v > high) return NumberResult::outOfRange;
  value = uint32_t(v);
  return NumberResult::ok;
}

bool number(ParseState& s, std::string_view text, uint32_t low, uint32_t high, uint32_t& value) {
  switch (readNumber(text, low, high, value)) {
    case NumberResult::ok: return true;
    case NumberResult::bad: return fail(s, "bad value in ");
    // Leaves the switch for the range message below, for example "value out of range in -H5 (6 to
    // 255)".
    case NumberResult::outOfRange: break;
  }
  fail(s, "value out of range in ");
  s.error += " (" + std::to_string(low) + " to " + std::to_string(high) + ")";
  return false;
}

// "" and "+" turn a switch on, "-" off; anything else is not this switch.
std::optional<uint8_t> switchValue(std::string_view rest) {
  if (rest.empty() || rest == "+") return 1;
  if (rest == "-") return 0;
  return std::nullopt;
}

bool parseSwitch(const OptionForm& f, std::string_view rest, ParseState& s) {
  auto v = switchValue(rest);
  if (!v) return unknown(s);
  setBoth(s, f.target, *v);
  return true;
}

// /Ti carries the debug bytes with it: debug information, line numbers, the symbol and
// scope records and the line records of blocks. Debug level 2 (byte 56) and the
// statement-kind line records (byte 66) have no option of their own.
constexpr OptionByte debugSwitchBytes[] = {OB_DEBUG_INFO, OB_LINE_NUMBERS, OB_DEBUG_SYMBOLS, OB_DEBUG_BLOCK_LINES};

// Copies the value that parseSwitch has just stored, so -Ti- clears the four bytes just as -Ti
// sets them.
bool parseDebugSwitch(const OptionForm& f, std::string_view rest, ParseState& s) {
  if (!parseSwitch(f, rest, s)) return false;
  for (OptionByte b : debugSwitchBytes) setBoth(s, b, s.out.block.options.byte(f.target));
  return true;
}

// Takes both switch and number spellings: -O and -O+ mean level 3, -O- means 0, and -O2 means 2.
// The switch byte follows the level, so -O0 is the same as -O-.
bool parseOptimize(const OptionForm&, std::string_view rest, ParseState& s) {
  uint32_t level = 0;
  if (auto v = switchValue(rest)) level = *v ? 3 : 0;
  else if (!number(s, rest, 0, 3, level)) return false;
  setBoth(s, OPT_O, level > 0);
  setBothU16(s, OB_OPT_LEVEL, uint16_t(level));
  return true;
}

// The whole rest must equal a choice, so -S alone or -Sax is an unknown option.
bool parseChoice(const OptionForm& f, std::string_view rest, ParseState& s) {
  for (const Choice& c : f.choices) {
    if (c.text != rest) continue;
    // The width must be the one the field has in the record; the form's wide flag says which
    // setter applies.
    if (f.wide) setBothU16(s, f.target, c.value);
    else setBoth(s, f.target, uint8_t(c.value));
    return true;
  }
  return unknown(s);
}

bool parseNumberOption(const OptionForm& f, std::string_view rest, ParseState& s) {
  uint32_t v = 0;
  if (!number(s, rest, f.low, f.high, v)) return false;
  // The cast loses nothing as long as the form's high is at most 65535, which holds for the forms
  // that use this parser.
  setBothU16(s, f.target, uint16_t(v));
  return true;
}

// -N alone: no limit.
bool parseErrorLimit(const OptionForm& f, std::string_view rest, ParseState& s) {
  if (rest.empty()) {
    setBothU16(s, f.target, uint16_t(f.high));
    return true;
  }
  return parseNumberOption(f, rest, s);
}

// "<first>,<last>" with 1 <= first <= last <= 65535.
bool columnPair(ParseState& s, std::string_view rest, uint16_t& first, uint16_t& last) {
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return fail(s, "bad value in ");
  // Both numbers are read into locals, and first and last are written only when the pair is good.
  // A second comma lands in the second number and is refused there: "1,72,80" leaves "72,80".
  uint32_t a = 0, b = 0;
  if (!number(s, rest.substr(0, comma), 1, 65535, a)) return false;
  if (!number(s, rest.substr(comma + 1), 1, 65535, b)) return false;
  if (a > b) return fail(s, "first column after the last in ");
  first = uint16_t(a);
  last = uint16_t(b);
  return true;
}

// -Sg and -Sg- both put the default margins back, also after an earlier -Sg10,70.
bool parseMargins(const OptionForm&, std::string_view rest, ParseState& s) {
  uint16_t left = defaultLeftMargin, right = defaultRightMargin;
  if (!rest.empty() && rest != "-" && !columnPair(s, rest, left, right)) return false;
  setBothU16(s, OB_LEFT_MARGIN, left);
  setBothU16(s, OB_RIGHT_MARGIN, right);
  return true;
}

// -Sq- turns the columns off and resets both to their defaults; -Sq alone turns them on with the
// defaults, and -Sq73,80 with the given pair.
bool parseSequenceColumns(const OptionForm&, std::string_view rest, ParseState& s) {
  uint16_t first = defaultFirstSequenceColumn, last = defaultLastSequenceColumn;
  bool on = rest != "-";
  if (on && !rest.empty() && !columnPair(s, rest, first, last)) return false;
  setBoth(s, OB_SEQUENCE_ON, on);
  setBothU16(s, OB_SEQUENCE_FIRST, first);
  setBothU16(s, OB_SEQUENCE_LAST, last);
  return true;
}

// Splits at the first '=' only, so -DA=b=c defines A as "b=c". Without '=' the value is "1", and
// substr with npos takes the whole rest as the name.
bool parseDefine(const OptionForm&, std::string_view rest, ParseState& s) {
  size_t eq = rest.find('=');
  std::string_view name = rest.substr(0, eq);
  if (name.empty()) return fail(s, "missing macro name in ");
  CommandLineMacroEntry m{std::string(name), "1", 'D'};
  // An empty value is passed as one blank: an empty replacement.
  if (eq != std::string_view::npos) m.value = eq + 1 < rest.size() ? rest.substr(eq + 1) : " ";
  s.out.block.macros.push_back(std::move(m));
  return true;
}

// Goes into the same list as the definitions, so the order of -D and -U on the command line is
// kept.
bool parseUndefine(const OptionForm&, std::string_view rest, ParseState& s) {
  if (rest.empty()) return fail(s, "missing macro name in ");
  s.out.block.macros.push_back({std::string(rest), "", 'U'});
  return true;
}

// Paths are collected in order; finish joins them into one string.
bool parseIncludePath(const OptionForm&, std::string_view rest, ParseState& s) {
  if (rest.empty()) return fail(s, "missing path in ");
  s.includePaths.emplace_back(rest);
  return true;
}

bool parseString(const OptionForm& f, std::string_view rest, ParseState& s) {
  if (rest.empty()) return fail(s, "missing text in ");
  s.out.block.strings[f.target] = std::string(rest);
  return true;
}

// These forms have no switch behind them, so "+" and "-" are refused rather than taken as file
// names.
bool parseFileName(const OptionForm& f, std::string_view rest, ParseState& s) {
  if (rest.empty() || rest == "+" || rest == "-") return fail(s, "missing file name in ");
  s.namesGiven[f.target] = std::string(rest);
  return true;
}

// -Fa alone is the switch; -Fa<name> names the file and turns its switch on.
bool parseSwitchOrFileName(const OptionForm& f, std::string_view rest, ParseState& s) {
  // The switch reading comes first, so "+" and "-" cannot be names here either. For -Fl the two
  // cases set different switches: target when alone, named with a name. A later -Fa- clears the
  // switch but leaves a name given before in its slot.
  if (switchValue(rest)) return parseSwitch(f, rest, s);
  s.namesGiven[f.slot] = std::string(rest);
  setBoth(s, f.named, 1);
  return true;
}

bool parseStreamCapacity(const OptionForm& f, std::string_view rest, ParseState& s) {
  return number(s, rest, f.low, f.high, s.out.streamCapacity);
}

// Forms match by prefix, so --keepx arrives here too, with "x" as the rest, and must be refused.
bool parseKeep(const OptionForm&, std::string_view rest, ParseState& s) {
  if (!rest.empty()) return unknown(s);
  s.out.keepStreams = true;
  return true;
}

// "NN KJTnnnn": severity, blank, three letters, four digits.
bool isMessageId(std::string_view id) {
  static constexpr std::string_view shape = "99 AAA9999";
  if (id.size() != shape.size()) return false;
  // In the shape '9' stands for a digit, 'A' for a capital letter, and another character for
  // itself. "30 ABC0042" fits: the three letters are not compared with a fixed name.
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool fits = shape[i] == '9' ? (c >= '0' && c <= '9')
              : shape[i] == 'A' ? (c >= 'A' && c <= 'Z')
                                : c == shape[i];
    if (!fits) return false;
  }
  return true;
}

// The rest is an identifier and up to three inserts, separated by colons. An insert can therefore
// be empty but cannot contain a colon: "30 KJT0042:x::y" has the inserts "x", "" and "y".
bool parseDriverMessage(const OptionForm&, std::string_view rest, ParseState& s) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t colon = rest.find(':', start);
    // When no colon is left the length is huge and substr cuts it at the end of the text. At least
    // one part is always added, so parts[0] below exists even for an empty rest.
    parts.push_back(rest.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (!isMessageId(parts[0])) return fail(s, "bad message identifier in ");
  if (parts.size() - 1 > maxDriverMessageInserts) return fail(s, "more than 3 inserts in ");
  DriverMessage msg{std::string(parts[0]), {}};
  for (size_t i = 1; i < parts.size(); ++i) msg.inserts.emplace_back(parts[i]);
  s.out.block.messages.push_back(std::move(msg));
  return true;
}

constexpr Choice languageLevels[] = {
    {"a", LANG_ANSI}, {"m", LANG_MIG}, {"z", LANG_ZUL}, {"2", LANG_ZUL_L2}, {"e", LANG_EXTENDED}};
// /W0 to /W3 as the lowest severity that is reported.
constexpr Choice warningLevels[] = {{"0", 40}, {"1", 30}, {"2", 10}, {"3", 0}};
constexpr Choice runtimeEnvironments[] = {{"e", 'e'}, {"n", 'n'}};
constexpr Choice linkages[] = {{"p", LINKAGE_OPTLINK}, {"s", LINKAGE_SYSTEM}};
constexpr Choice processors[] = {{"3", 3}, {"4", 4}, {"5", 5}};
// The value is the digit itself; 4 is also the default in inForceDefaults.
constexpr Choice packings[] = {{"1", 1}, {"2", 2}, {"4", 4}};

// The forms other than the plain switches; where a prefix is also a switch name, the
// form here takes its place.
const OptionForm specialForms[] = {
    {.prefix = "Ti", .parse = parseDebugSwitch, .target = OPT_Ti},
    {.prefix = "O", .parse = parseOptimize},
    {.prefix = "Fo", .parse = parseSwitchOrFileName, .target = OPT_Fo, .named = OPT_Fo, .slot = FN_OBJECT},
    {.prefix = "Fa", .parse = parseSwitchOrFileName, .target = OPT_Fa, .named = OPT_Fa, .slot = FN_ASM_LISTING},
    {.prefix = "Fm", .parse = parseSwitchOrFileName, .target = OPT_Fm, .named = OPT_Fm, .slot = FN_MAP},
    {.prefix = "Fl", .parse = parseSwitchOrFileName, .target = OPT_Fl, .named = OPT_L, .slot = FN_LISTING},
    {.prefix = "Fe", .parse = parseFileName, .target = FN_EXECUTABLE},
    {.prefix = "Fi", .parse = parseFileName, .target = FN_PREPROCESSED},
    {.prefix = "S", .parse = parseChoice, .target = OB_LANGUAGE_LEVEL, .choices = languageLevels},
    {.prefix = "W", .parse = parseChoice, .target = OB_WARNING_THRESHOLD, .choices = warningLevels, .wide = true},
    {.prefix = "R", .parse = parseChoice, .target = OB_RUNTIME_ENV, .choices = runtimeEnvironments},
    {.prefix = "M", .parse = parseChoice, .target = OB_DEFAULT_LINKAGE, .choices = linkages},
    {.prefix = "G", .parse = parseChoice, .target = OB_PROCESSOR, .choices = processors, .wide = true},
    {.prefix = "Sp", .parse = parseChoice, .target = OB_PACKING, .choices = packings, .wide = true},
    {.prefix = "N", .parse = parseErrorLimit, .target = OB_ERROR_LIMIT, .low = 0, .high = 65535},
    {.prefix = "H", .parse = parseNumberOption, .target = OB_EXTERN_LENGTH, .low = 6, .high = 255},
    {.prefix = "Lp", .parse = parseNumberOption, .target = OB_PAGE_LENGTH, .low = 15, .high = 65535},
    {.prefix = "Sg", .parse = parseMargins},
    {.prefix = "Sq", .parse = parseSequenceColumns},
    {.prefix = "D", .parse = parseDefine},
    {.prefix = "U", .parse = parseUndefine},
    {.prefix = "I", .parse = parseIncludePath},
    {.prefix = "Lt", .parse = parseString, .target = DS_LISTING_TITLE},
    {.prefix = "Lu", .parse = parseString, .target = DS_LISTING_SUBTITLE},
    {.prefix = "V", .parse = parseString, .target = DS_INFO_NAME},
};

// Options for the tests only: long, so that they never meet the system's letters.
const OptionForm longForms[] = {
    {.prefix = "--stream-capacity=", .parse = parseStreamCapacity, .low = sharedStreamHeaderSize,
     .high = UINT32_MAX},
    {.prefix = "--keep", .parse = parseKeep},
    {.prefix = "--driver-message=", .parse = parseDriverMessage},
};

// The special forms go in first because findForm keeps the first of equal prefixes; that is how
// they take the place of a plain switch of the same name.
std::vector<OptionForm> buildOptionForms() {
  std::vector<OptionForm> forms(std::begin(specialForms), std::end(specialForms));
  std::string_view letters(optionLetters, 3 * optionSwitchCount);
  for (size_t i = 0; i < optionSwitchCount; ++i) {
    // optionLetters is read in cells of three characters: the first is skipped and the other two
    // are the name, padded with a blank when it is one letter. The prefixes are views into that
    // text, not copies.
    std::string_view name = letters.substr(3 * i + 1, 2);
    if (name.back() == ' ') name.remove_suffix(1);
    forms.push_back({.prefix = name, .parse = parseSwitch, .target = uint8_t(i)});
  }
  return forms;
}

// Built on the first call and then kept, so the pointers that findForm returns stay valid.
const std::vector<OptionForm>& optionForms() {
  static const std::vector<OptionForm> forms = buildOptionForms();
  return forms;
}

// The longest prefix of text among the forms; the first of equal ones.
const OptionForm* findForm(std::span<const OptionForm> forms, std::string_view text) {
  // The length decides because some prefixes begin others: -Sp2 fits both S and Sp and must set
  // the packing, while -S2 fits only S and sets the language level. There is no second try with a
  // shorter form if the parser then refuses the rest.
  const OptionForm* best = nullptr;
  for (const OptionForm& f : forms)
    if (text.starts_with(f.prefix) && (!best || f.prefix.size() > best->prefix.size())) best = &f;
  return best;
}

bool parseOption(std::string_view arg, ParseState& s) {
  s.arg = arg;
  bool isLong = arg.starts_with("--");
  // The long forms include their dashes in the prefix; for the others the one introducer is
  // dropped. A lone "-" leaves an empty text that fits no form, and so is an unknown option.
  std::string_view text = isLong ? arg : arg.substr(1);
  const OptionForm* f = isLong ? findForm(longForms, text) : findForm(optionForms(), text);
  if (!f) return unknown(s);
  return f->parse(*f, text.substr(f->prefix.size()), s);
}

// On the host an absolute path starts with '/', the other option introducer: a
// '/' argument that names an existing file is the source file.
bool isOption(std::string_view arg) {
  if (arg.starts_with('-')) return true;
  if (!arg.starts_with('/')) return false;
  // With an error code the check does not throw; a path that cannot be examined counts as no file
  // and is then read as an option, as is a '/' path that does not exist.
  std::error_code ec;
  return !std::filesystem::is_regular_file(std::filesystem::path(arg), ec);
}

bool takeSource(std::string_view arg, ParseState& s) {
  s.arg = arg;
  if (s.source) return fail(s, "more than one source file: ");
  if (arg.empty()) return fail(s, "empty source file name");
  s.source = std::string(arg);
  return true;
}

// wide has to agree with the setter that the parser of the same field uses.
struct ValueDefault {
  uint8_t offset;
  uint16_t value;
  bool wide;
};
// Values in force when no option changes them. Fields not listed keep what a fresh
// DriverBlockContents holds.
constexpr ValueDefault inForceDefaults[] = {
    {OPT_Ge, 1, false},
    {OB_DEFAULT_LINKAGE, defaultLinkageCode, false},
    {OB_RUNTIME_ENV, 'e', false},
    {OB_LEFT_MARGIN, defaultLeftMargin, true},
    {OB_RIGHT_MARGIN, defaultRightMargin, true},
    {OB_SEQUENCE_FIRST, defaultFirstSequenceColumn, true},
    {OB_SEQUENCE_LAST, defaultLastSequenceColumn, true},
    {OB_LANGUAGE_LEVEL, LANG_EXTENDED, false},
    {OB_WARNING_THRESHOLD, 10, true},
    {OB_PAGE_LENGTH, 66, true},
    {OB_ERROR_LIMIT, 65535, true},
    {OB_EXTERN_LENGTH, 255, true},
    {OB_PROCESSOR, 3, true},
    {OB_PACKING, 4, true},
};

void setDefaults(DriverBlockContents& block) {
  block = DriverBlockContents{};
  for (const ValueDefault& d : inForceDefaults) {
    if (d.wide) block.options.setU16(d.offset, d.value);
    else block.options.setByte(d.offset, uint8_t(d.value));
  }
  // The one byte of the explicit record that is set before an argument is read; an option that
  // writes this byte replaces the mark.
  block.explicitOptions.setByte(OPT_J, explicitJAbsent);
}

std::string joined(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// The file part of a source name without its extension ("src\prog.c" -> "prog").
std::string baseName(const std::string& source) {
  size_t start = source.find_last_of("/\\:");
  std::string base = source.substr(start == std::string::npos ? 0 : start + 1);
  size_t dot = base.rfind('.');
  // Only the last extension goes, so "a.b.c" gives "a.b". A dot in first place is part of the
  // name: ".prog" stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

struct DefaultName {
  FileNameSlot slot;
  const char* extension;
};
// The executable has no entry, so its slot is filled only by -Fe.
constexpr DefaultName defaultNames[] = {
    {FN_OBJECT, ".obj"}, {FN_LISTING, ".lst"}, {FN_ASM_LISTING, ".asm"},
    {FN_MAP, ".map"},    {FN_PREPROCESSED, ".i"},
};

// Does not use fail, which would append the argument parsed last instead of the name at fault.
bool tooLong(ParseState& s, const std::string& name, size_t limit) {
  s.error = "file name longer than " + std::to_string(limit) + " characters: " + name;
  return false;
}

// The names the back end takes when it runs (not under -P): the source, the object file
// and, under -Fa, the assembler listing.
struct BackEndName {
  FileNameSlot slot;
  // Empty means that the limit applies whatever the switches are.
  std::optional<OptionSwitch> onlyWith;
};
constexpr BackEndName backEndNames[] = {{FN_SOURCE, {}}, {FN_OBJECT, {}}, {FN_ASM_LISTING, OPT_Fa}};

// Within what the back end takes; the front end takes what a slot holds.
bool fitBackEnd(ParseState& s) {
  const OptionRecord& options = s.out.block.options;
  if (options.on(OPT_P)) return true;
  for (const BackEndName& n : backEndNames) {
    const std::string& name = s.out.fileNames[n.slot];
    // A name of exactly the limit passes. The assembler listing has a default name even without
    // -Fa, and this condition keeps an unused one from failing the run.
    if ((!n.onlyWith || options.on(*n.onlyWith)) && name.size() > backEndPathLimit)
      return tooLong(s, name, backEndPathLimit);
  }
  const std::string& source = s.out.fileNames[FN_SOURCE];
  if (sourceNameStem(source).size() <= backEndSourceStemLimit) return true;
  s.error = "source file name longer than " + std::to_string(backEndSourceStemLimit) +
            " characters before its last '.': " + source;
  return false;
}

// Derived names come first, given names replace them, and only the result is checked and copied to
// the block. The derived ones carry no directory: "src/prog.c" gives "prog.obj".
bool setFileNames(ParseState& s) {
  std::string base = baseName(*s.source);
  // Happens for a source that ends in a separator, such as "src/".
  if (base.empty()) {
    s.error = "no file name in " + *s.source;
    return false;
  }
  auto& names = s.out.fileNames;
  names[FN_SOURCE] = *s.source;
  for (const DefaultName& d : defaultNames) names[d.slot] = base + d.extension;
  for (size_t i = 0; i < fileNameSlotCount; ++i)
    if (s.namesGiven[i]) names[i] = *s.namesGiven[i];
  for (size_t i = 0; i < fileNameSlotCount; ++i) {
    if (names[i].size() > maxFileNameLength) return tooLong(s, names[i], maxFileNameLength);
    // The names are kept twice, in the settings and in the block's slots, and the two must stay
    // equal.
    s.out.block.setFileName(FileNameSlot(i), names[i]);
  }
  return fitBackEnd(s);
}

bool finish(ParseState& s, int argc, char** argv) {
  if (!s.source) {
    s.error = "no source file given";
    return false;
  }
  if (!setFileNames(s)) return false;
  auto& strings = s.out.block.strings;
  // Without -I the string is left as it was, not set to an empty list.
  if (!s.includePaths.empty()) strings[DS_INCLUDE_LIST] = joined(s.includePaths, ';');
  // Holds the arguments after the program name, source file included, with single blanks between
  // them and no quoting. A source was found above, so argc is at least 2 and the range is valid.
  strings[DS_OPTIONS_TEXT] = joined(std::vector<std::string>(argv + 1, argv + argc), ' ');
  return true;
}

}  // namespace

// Starts from fresh settings, so earlier contents of out are lost. It stops at the first bad
// argument and then returns false with error set and out only partly filled; on success error is
// not touched.
bool parseDriverCommandLine(int argc, char** argv, DriverSettings& out, std::string& error) {
  out = DriverSettings{};
  setDefaults(out.block);
  ParseState s{out, error, {}, {}, {}, {}};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!(isOption(arg) ? parseOption(arg, s) : takeSource(arg, s))) return false;
  }
  return finish(s, argc, argv);
}

// The 'R' ends the decimal process number, and the second number has eight hexadecimal digits, so
// different pairs give different names: 12 and 255 give "MQZ712R000000FF".
std::string runName(uint32_t processId, uint32_t unique) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(unique));
  return "MQZ7" + std::to_string(processId) + "R" + hex;
}

// Must run after parseDriverCommandLine, which resets the settings. Extensions and streamSlots are
// paired by index, so the two lists have to keep the same order and length.
void assignStreamNames(DriverSettings& settings, const std::string& base) {
  static constexpr const char* extensions[] = {".w", ".wh", ".wi"};
  for (size_t i = 0; i < std::size(streamSlots); ++i) {
    FileNameSlot slot = streamSlots[i];
    settings.fileNames[slot] = base + extensions[i];
    settings.block.setFileName(slot, settings.fileNames[slot]);
  }
}
