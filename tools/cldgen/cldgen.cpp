// cldgen: the description's directives into the locale's tables, and the tables
// into the file's layout: the header, the maximum-bytes byte, the class and case
// table, the collation weights with their list offsets, the time-zone record, the
// time-name table, then the strings and the tail.
#include "cldgen.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "class_table.h"

namespace cldgen {
namespace {

// A name's position is its index in Locale::strings and places its header word at 20 + 4 * index:
// mon_grouping, index 7, has its offset at 48. Reordering the list changes the file's layout.
constexpr const char* stringNames[] = {
    "decimal_point",     "thousands_sep", "grouping",      "int_curr_symbol", "currency_symbol",
    "mon_decimal_point", "mon_thousands_sep", "mon_grouping", "positive_sign", "negative_sign",
};
// The position is the index in Locale::values and the header byte at 60 + index, so p_sign_posn,
// index 6, lands at 66.
constexpr const char* valueNames[] = {
    "int_frac_digits", "frac_digits", "p_cs_precedes", "p_sep_by_space",
    "n_cs_precedes",   "n_sep_by_space", "p_sign_posn", "n_sign_posn",
};
// The time directive picks these by index: 0 to 6 short days, 7 to 13 full days, 14 to 25 short
// months, 26 to 37 full months, 38 to 40 formats, then am and pm. So time 14 replaces "Jan".
constexpr const char* cTimeNames[] = {
    "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
    "Friday", "Saturday", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
    "January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
    "November", "December", "%m/%d/%y", "%I:%M:%S", "%y/%m/%d %I:%M:%S", "am", "pm",
};
// Must equal the number of entries in cTimeNames, because the constructor of Locale reads that
// many.
constexpr int timeNameCount = 43;
// The last header word, the time-zone offset, starts at 72, so the tables begin at 76.
constexpr uint32_t headerBytes = 76;

// Starts with a full set of defaults, and directives replace only what they name, so an empty
// description still gives a complete file.
struct Locale {
  uint8_t maxBytes = 1;
  std::array<int16_t, crt::CTYPE_ENTRIES> classes{};
  std::array<int16_t, 256> weights{};
  std::map<int, std::vector<std::pair<std::string, std::string>>> lists;  // by byte
  std::array<std::string, 10> strings{".", "", "", "", "", "", "", "", "", ""};
  std::array<uint8_t, 8> values{255, 255, 255, 255, 255, 255, 255, 255};
  std::array<std::string, timeNameCount> timeNames;
  int32_t minutesWest = 300;
  std::string standardName = "EST", daylightName = "EDT";
  std::array<int32_t, 9> rules{4, 10, 1, -1, 0, 0, 3600, 7200, 3600};
  std::optional<uint32_t> size;
  std::optional<size_t> cut;
  // Kept as text because a value of the form end-N can be worked out only once the length of the
  // laid-out file is known.
  std::map<std::string, std::string> offsets;  // FIELD -> VALUE as written
  std::string tail;

  Locale() {
    crt::_CrtFillClassTable(classes.data());
    for (int i = 0; i < timeNameCount; ++i) timeNames[size_t(i)] = cTimeNames[i];
  }
};

// Carries the message alone; compileLocale puts the line number in front of it.
struct Failure {
  std::string what;
};

// The words of a line: plain words, "TEXT" and 'c' each one word, the quotes
// kept so that the directives can tell a text from a number.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    size_t start = i;
    char quote = line[i] == '"' || line[i] == '\'' ? line[i] : 0;
    if (quote) {
      for (++i; i < line.size() && line[i] != quote; ++i)
        if (line[i] == '\\') ++i;
      // An escape in last place moves i past the end of the line, hence >= and not ==.
      if (i >= line.size()) throw Failure{"a quoted text without its end"};
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    }
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Strips the quotes and resolves \xHH, \\, \" and \'; any other escape is refused.
std::string unquoted(const std::string& word, char quote) {
  if (word.size() < 2 || word.front() != quote || word.back() != quote)
    throw Failure{"'" + word + "' is not a quoted text"};
  std::string text;
  for (size_t i = 1; i + 1 < word.size(); ++i) {
    if (word[i] != '\\') {
      text += word[i];
      continue;
    }
    char e = word[++i];
    // Both hex digits must stand before the closing quote, so "\x4" falls through to the unknown
    // escape.
    if (e == 'x' && i + 2 < word.size() - 1 && std::isxdigit(uint8_t(word[i + 1])) &&
        std::isxdigit(uint8_t(word[i + 2]))) {
      text += char(std::strtol(word.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (e == '\\' || e == '"' || e == '\'') {
      text += e;
    } else {
      throw Failure{"an unknown escape in " + word};
    }
  }
  return text;
}

// Takes a quoted character or a C-style number, where 0x10 is 16 and 010 is 8, and refuses values
// outside low to high.
long long numberOf(const std::string& word, long long low, long long high) {
  long long value = 0;
  if (!word.empty() && word[0] == '\'') {
    std::string c = unquoted(word, '\'');
    if (c.size() != 1) throw Failure{word + " is not one character"};
    // Through uint8_t a character above 127 gives 128 to 255 instead of a negative number that
    // would fail the range.
    value = uint8_t(c[0]);
  } else {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an earlier error would otherwise be
    // taken for this one.
    errno = 0;
    value = std::strtoll(word.c_str(), &end, 0);
    if (word.empty() || *end != 0 || errno != 0) throw Failure{"'" + word + "' is not a number"};
  }
  if (value < low || value > high) throw Failure{word + " is outside " + std::to_string(low) + " to " +
                                                 std::to_string(high)};
  return value;
}

int indexOf(const std::string& name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (name == names[i]) return i;
  throw Failure{"unknown name " + name};
}

// The bounds count the directive's own word, which the message takes off again; w must hold at
// least that word.
void expectWords(const std::vector<std::string>& w, size_t low, size_t high) {
  if (w.size() < low || w.size() > high) throw Failure{w[0] + " takes " + std::to_string(low - 1) +
                                                       (low == high ? "" : " or more") + " operands"};
}

void applyDirective(Locale& l, const std::vector<std::string>& w) {
  const std::string& d = w[0];
  auto byte = [&](size_t i) { return size_t(numberOf(w[i], 0, 255)); };
  if (d == "maxbytes") {
    expectWords(w, 2, 2);
    l.maxBytes = uint8_t(numberOf(w[1], 0, 255));
  } else if (d == "class" || d == "upper" || d == "lower") {
    expectWords(w, 3, 3);
    size_t run = d == "class" ? 0 : d == "upper" ? crt::CTYPE_UPPER : crt::CTYPE_LOWER;
    // Entry 0 stands before the one for byte 0, hence the 1: class 'A' writes entry 66. Values up
    // to 65535 let a mask with the top bit set be written unsigned.
    l.classes[1 + run + byte(1)] = int16_t(numberOf(w[2], -32768, 65535));
  } else if (d == "weight") {
    expectWords(w, 3, 3);
    l.weights[byte(1)] = int16_t(numberOf(w[2], -32768, 32767));
  } else if (d == "expand") {
    expectWords(w, 4, 4);
    std::string match = unquoted(w[2], '"');
    if (match.empty()) throw Failure{"an empty match string ends a list"};
    l.lists[int(byte(1))].emplace_back(match, unquoted(w[3], '"'));
  } else if (d == "string") {
    expectWords(w, 3, 3);
    l.strings[size_t(indexOf(w[1], stringNames, 10))] = unquoted(w[2], '"');
  } else if (d == "value") {
    expectWords(w, 3, 3);
    // A negative number keeps its low eight bits, so -1 is stored as 255, the same as the default.
    l.values[size_t(indexOf(w[1], valueNames, 8))] = uint8_t(numberOf(w[2], -128, 255));
  } else if (d == "time") {
    expectWords(w, 3, 3);
    l.timeNames[size_t(numberOf(w[1], 0, timeNameCount - 1))] = unquoted(w[2], '"');
  } else if (d == "zone") {
    expectWords(w, 4, 13);
    // The range above also lets 5 to 12 words through; the nine rules come all together or not at
    // all, and without them the earlier ones stay.
    if (w.size() != 4 && w.size() != 13) throw Failure{"zone takes three operands or twelve"};
    l.minutesWest = int32_t(numberOf(w[1], -1440, 1440));
    l.standardName = unquoted(w[2], '"');
    l.daylightName = unquoted(w[3], '"');
    // The record gives each name four bytes, so three characters leave room for the terminating
    // zero.
    if (l.standardName.size() > 3 || l.daylightName.size() > 3) throw Failure{"a zone name has at most 3 characters"};
    for (size_t i = 4; i < w.size(); ++i) l.rules[i - 4] = int32_t(numberOf(w[i], INT32_MIN, INT32_MAX));
  } else if (d == "size") {
    expectWords(w, 2, 2);
    l.size = uint32_t(numberOf(w[1], 0, UINT32_MAX));
  } else if (d == "cut") {
    expectWords(w, 2, 2);
    l.cut = size_t(numberOf(w[1], 0, UINT32_MAX));
  } else if (d == "offset") {
    expectWords(w, 3, 3);
    l.offsets[w[1]] = w[2];
  } else if (d == "tail") {
    expectWords(w, 2, 2);
    l.tail = unquoted(w[1], '"');
  } else {
    throw Failure{"unknown directive " + d};
  }
}

// Builds the file in two passes: tables and texts are appended and their offsets noted by field
// name, while words that refer to them are registered as placeholders and filled in at the end.
class Writer {
 public:
  std::vector<uint8_t> bytes = std::vector<uint8_t>(headerBytes, 0);
  std::map<std::string, uint32_t> offsets;      // FIELD -> its true offset
  std::map<uint32_t, std::string> placeholders;  // place of a word -> FIELD

  uint32_t here() const { return uint32_t(bytes.size()); }
  void align() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  // Appends the low byte first, so put(0x1234, 2) adds 0x34 and then 0x12.
  void put(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
  }
  // Overwrites four bytes that must already be there; the file does not grow.
  void putAt(uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + uint32_t(i)] = uint8_t(value >> (8 * i));
  }
  void placeholder(uint32_t at, const std::string& field) { placeholders[at] = field; }
  void text(const std::string& field, const std::string& s) {
    offsets[field] = here();
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
  }
};

// Lays out the tables in file order, then fills the header, since most of its words are offsets
// known only afterwards. It throws Failure when an offset directive names an unknown field or
// holds a bad value.
std::vector<uint8_t> layOut(const Locale& l) {
  Writer w;
  w.offsets["maxbytes"] = w.here();
  w.put(l.maxBytes, 1);
  w.align();
  // Points at the entry for byte 0, two bytes into the table, so that index -1 reaches entry 0.
  w.offsets["classes"] = w.here() + 2;
  for (int16_t entry : l.classes) w.put(uint16_t(entry), 2);
  w.align();
  w.offsets["weights"] = w.here();
  std::array<int16_t, 256> weights = l.weights;
  int list = 0;
  // A byte with a list gets 256 plus the list's number in place of its own weight: lists for bytes
  // 196 and 223 give 256 and 257. The map is sorted by byte, so the loop that writes the lists
  // numbers them alike.
  for (const auto& [byte, pairs] : l.lists) weights[size_t(byte)] = int16_t(256 + list++);
  for (int16_t entry : weights) w.put(uint16_t(entry), 2);
  // The list offsets follow the 256 weights directly, one word for each list.
  for (int i = 0; i < list; ++i) {
    w.placeholder(w.here(), "list." + std::to_string(i));
    w.put(0, 4);
  }
  w.offsets["timezone"] = w.here();
  w.put(uint32_t(l.minutesWest), 4);
  auto name = [&](const std::string& s) {
    for (size_t i = 0; i < 4; ++i) w.put(i < s.size() ? uint8_t(s[i]) : 0, 1);
  };
  name(l.standardName);
  for (int32_t rule : l.rules) w.put(uint32_t(rule), 4);
  name(l.daylightName);
  w.offsets["timenames"] = w.here();
  for (int i = 0; i < timeNameCount; ++i) {
    w.placeholder(w.here(), "time." + std::to_string(i));
    w.put(0, 4);
  }
  list = 0;
  for (const auto& [byte, pairs] : l.lists) {
    w.offsets["list." + std::to_string(list++)] = w.here();
    for (const auto& [match, weightString] : pairs) {
      // Texts inside a list are reached through the list's offset, so they share the empty field
      // name, which no placeholder uses.
      w.text("", match);
      w.text("", weightString);
    }
    // A zero where the next match string would begin ends the list, which is why expand refuses an
    // empty match.
    w.put(0, 1);
  }
  for (int i = 0; i < timeNameCount; ++i) w.text("time." + std::to_string(i), l.timeNames[size_t(i)]);
  for (int i = 0; i < 10; ++i) w.text(stringNames[i], l.strings[size_t(i)]);
  // The tail is copied as it stands, with no terminating zero added.
  w.bytes.insert(w.bytes.end(), l.tail.begin(), l.tail.end());

  w.placeholder(8, "maxbytes");
  w.placeholder(12, "classes");
  w.placeholder(16, "weights");
  for (uint32_t i = 0; i < 10; ++i) w.placeholder(20 + 4 * i, stringNames[i]);
  for (uint32_t i = 0; i < 8; ++i) w.bytes[60 + i] = l.values[i];
  w.placeholder(68, "timenames");
  w.placeholder(72, "timezone");
  // Checked against the fields laid out, so an override for list.2 fails when the description has
  // only two lists.
  for (const auto& [field, value] : l.offsets)
    if (!w.offsets.count(field)) throw Failure{"offset of an unknown field " + field};
  // An offset directive changes only the word that is written; the data it refers to stays where
  // it was laid out.
  for (const auto& [at, field] : w.placeholders) {
    auto given = l.offsets.find(field);
    uint32_t value = w.offsets.at(field);
    if (given != l.offsets.end()) {
      const std::string& v = given->second;
      // Counts back from the full length, before any cut: with 1000 bytes, end-16 gives 984.
      value = v.rfind("end-", 0) == 0 ? w.here() - uint32_t(numberOf(v.substr(4), 0, w.here()))
                                      : uint32_t(numberOf(v, 0, UINT32_MAX));
    }
    w.putAt(at, value);
  }
  // Unless a size directive gives the value, the first word holds the file's length without that
  // word itself.
  w.putAt(0, l.size ? *l.size : w.here() - 4);
  // Comes last so that the size and the offsets still describe the uncut file; a cut at or beyond
  // the end changes nothing.
  if (l.cut && *l.cut < w.bytes.size()) w.bytes.resize(*l.cut);
  return w.bytes;
}

}  // namespace

// Returns the file's bytes, or an empty vector with the message in *error, which is written only
// on failure and must not be null then.
std::vector<uint8_t> compileLocale(const std::string& description, std::string* error) {
  Locale l;
  std::istringstream in(description);
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      std::vector<std::string> words = wordsOf(line);
      if (!words.empty() && words[0][0] != '#') applyDirective(l, words);
    }
    // Failures of the layout belong to no line, so they are reported with "end" instead of a
    // number.
    number = 0;
    return layOut(l);
  } catch (const Failure& f) {
    *error = (number > 0 ? std::to_string(number) : std::string("end")) + ": " + f.what;
    return {};
  }
}

}  // namespace cldgen
