// Builds a C++ header of message constants from a message file, so that code names a
// message by a constant (msg::KJT0281) and a misspelt or missing message does not compile.
//
//   message_table_generator FILE.MSG OUTPUT.h [c]
//
// With "c" the header is C: an enumeration of the identifiers (for the i386
// run-time libraries, which are C).
//
// The message file: a line "NNNN text" is a message (NNNN its stored number; the text
// starts with its two-digit severity); any other line is a comment. Two comment forms
// steer the generator:
//   #prefix ABC [+N|-N]    the following messages are named ABCnnnn, stored under nnnn + N
//   #properties WORD...    properties of the next message (such as listing-only)
//   #plain                 the following texts carry no severity (the run-time messages)
// Every property word becomes a bit of the generated MessageProperty enumeration.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns a message file into a header in one pass each way: a reader goes through the lines in
// order, carrying the current prefix, offset, pending properties and severity mode from directive
// lines to the messages after them, and fills a list that one of two writers then prints.
// Directives therefore act by position. A malformed line ends the program before the output file
// is opened, so an earlier header stays as it was. The C++ writer emits constants plus a table
// sorted for binary search; the C writer emits names and numbers only.
struct Message {
  std::string id;  // such as "KJT0281"
  int number = 0;  // as stored in the file
  int severity = 0;
  std::vector<std::string> properties;
};

struct MessageFile {
  std::vector<Message> messages;
  // The position of a word is its bit number in the generated enumeration, so a new word placed
  // earlier in the file renumbers the later ones.
  std::vector<std::string> propertyWords;  // in order of first use
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  std::cerr << file << ":" << line << ": " << what << "\n";
  std::exit(1);
}

// The size test comes first because the iterator range and line[4] need five characters. "12345 x"
// is a comment: its fifth character is no blank.
bool isMessageLine(const std::string& line) {
  return line.size() >= 5 && std::all_of(line.begin(), line.begin() + 4, ::isdigit) &&
         line[4] == ' ';
}

// For example "listing-only" becomes LISTING_ONLY. The cast keeps a negative char from reaching
// toupper, which is undefined for it.
std::string constantName(const std::string& word) {
  std::string name;
  for (char c : word) name += c == '-' ? '_' : char(std::toupper(uint8_t(c)));
  return name;
}

class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  MessageFile read() {
    std::ifstream in(path_);
    if (!in) fail(path_, 0, "cannot open the message file");
    std::string line;
    while (std::getline(in, line)) {
      ++lineNumber_;
      if (isMessageLine(line)) addMessage(line);
      else if (line.rfind("#prefix", 0) == 0) setPrefix(line);
      else if (line.rfind("#properties", 0) == 0) setProperties(line);
      else if (line == "#plain") plain_ = true;
    }
    // Properties still pending here would otherwise be dropped silently.
    if (!pending_.empty()) fail(path_, lineNumber_, "#properties without a message after it");
    // file_ is a member, so it moves only when told to; the reader is empty afterwards and serves
    // for one read.
    return std::move(file_);
  }

 private:
  void setPrefix(const std::string& line) {
    std::istringstream words(line.substr(7));
    std::string offset;
    words >> prefix_ >> offset;
    if (prefix_.size() != 3 || !std::all_of(prefix_.begin(), prefix_.end(), ::isupper))
      fail(path_, lineNumber_, "#prefix needs three capital letters");
    // Reset first, so that a #prefix without an offset does not inherit the one before it.
    offset_ = 0;
    if (!offset.empty()) {
      if ((offset[0] != '+' && offset[0] != '-') || offset.size() < 2 ||
          !std::all_of(offset.begin() + 1, offset.end(), ::isdigit))
        fail(path_, lineNumber_, "the offset of #prefix is written +N or -N");
      offset_ = std::stoi(offset);
    }
  }

  // Words add up over several #properties lines until a message takes them; a word already known
  // keeps its first position.
  void setProperties(const std::string& line) {
    std::istringstream words(line.substr(11));
    for (std::string word; words >> word;) {
      if (!std::all_of(word.begin(), word.end(), [](char c) { return std::islower(uint8_t(c)) || c == '-'; }))
        fail(path_, lineNumber_, "a property is written in small letters and '-'");
      pending_.push_back(word);
      auto& known = file_.propertyWords;
      if (std::find(known.begin(), known.end(), word) == known.end()) known.push_back(word);
    }
    // The generated enumeration and the properties field are uint8_t: the eighth word gets 1 << 7
    // = 128, and a ninth would need 256.
    if (file_.propertyWords.size() > 8) fail(path_, lineNumber_, "more than 8 property words");
  }

  // With "#prefix ABC +2000", the line "2281 30 text" is stored under 2281 with severity 30 and
  // named ABC0281, from 2281 - 2000 padded to four digits.
  void addMessage(const std::string& line) {
    if (prefix_.empty()) fail(path_, lineNumber_, "a message before the first #prefix");
    Message m;
    m.number = std::stoi(line.substr(0, 4));
    // The difference would be negative and put a minus sign into the identifier.
    if (m.number < offset_) fail(path_, lineNumber_, "a number below the offset of its #prefix");
    // Plain messages keep severity 0, and their text is not examined.
    if (!plain_) {
      if (line.size() < 7 || !std::isdigit(uint8_t(line[5])) || !std::isdigit(uint8_t(line[6])))
        fail(path_, lineNumber_, "the text does not start with its two-digit severity");
      m.severity = std::stoi(line.substr(5, 2));
    }
    char id[16];
    std::snprintf(id, sizeof id, "%s%04d", prefix_.c_str(), m.number - offset_);
    m.id = id;
    m.properties = std::move(pending_);
    // A moved-from vector has no guaranteed content; clearing it keeps these properties off the
    // next message.
    pending_.clear();
    // emplace leaves an existing entry alone, so the lookup in the error text still gives the line
    // of the first use. Unique numbers also let the generated search find at most one message.
    if (!numbers_.emplace(m.number, lineNumber_).second)
      fail(path_, lineNumber_, "message number stored twice (first at line " +
                                   std::to_string(numbers_[m.number]) + ")");
    file_.messages.push_back(std::move(m));
  }

  std::string path_;
  int lineNumber_ = 0;
  std::string prefix_;
  int offset_ = 0;
  // Nothing sets it back: #plain holds to the end of the file.
  bool plain_ = false;
  std::vector<std::string> pending_;
  std::map<int, int> numbers_;
  MessageFile file_;
};

// Builds source text, not a value: two properties give "A | B", which the compiler evaluates
// against the enumeration written earlier in the header.
std::string propertyMask(const Message& m) {
  if (m.properties.empty()) return "0";
  std::string mask;
  for (const std::string& p : m.properties) mask += (mask.empty() ? "" : " | ") + constantName(p);
  return mask;
}

void writeHeader(const MessageFile& file, const std::string& source, std::ostream& out) {
  out << "// Generated by message_table_generator from " << source
      << ": edit the message file, not this header.\n"
         "#pragma once\n#include <cstddef>\n#include <cstdint>\n\nnamespace msg {\n\n"
         "enum MessageProperty : uint8_t {\n";
  for (size_t i = 0; i < file.propertyWords.size(); ++i)
    out << "  " << constantName(file.propertyWords[i]) << " = " << (1u << i) << ",\n";
  out << "};\n\n"
         "// A message of the file: \"30 KJT0281\" (severity, blank, identifier), its stored\n"
         "// number and severity, and its properties.\n"
         "struct MessageId {\n"
         "  const char* text;\n"
         "  uint16_t number;\n"
         "  uint8_t severity;\n"
         "  uint8_t properties;\n"
         "  // The identifier without the severity: \"KJT0281\".\n"
         "  constexpr const char* idText() const { return text + 3; }\n"
         "  constexpr bool has(uint8_t property) const { return (properties & property) != 0; }\n"
         "};\n\n";
  // Pointers into file.messages, which stays unchanged here, so sorting them leaves the file's
  // order alone.
  std::vector<const Message*> byNumber;
  for (const Message& m : file.messages) {
    char severity[4];
    // Always two digits, "00" for a plain message, because the generated idText() skips exactly
    // three characters: severity and blank.
    std::snprintf(severity, sizeof severity, "%02d", m.severity);
    out << "inline constexpr MessageId " << m.id << "{\"" << severity << " " << m.id << "\", "
        << m.number << ", " << m.severity << ", " << propertyMask(m) << "};\n";
    byNumber.push_back(&m);
  }
  std::sort(byNumber.begin(), byNumber.end(),
            [](const Message* a, const Message* b) { return a->number < b->number; });
  // The table copies the constants, so it has to follow their definitions; findMessage relies on
  // its ascending order.
  out << "\n// Every message, by stored number.\ninline constexpr MessageId messageTable[] = {\n";
  for (const Message* m : byNumber) out << "    " << m->id << ",\n";
  out << "};\ninline constexpr size_t messageCount = " << byNumber.size()
      << ";\n\n"
         "// The message stored under number, or null when the file has none.\n"
         "constexpr const MessageId* findMessage(uint32_t number) {\n"
         "  size_t low = 0, high = messageCount;\n"
         "  while (low < high) {\n"
         "    size_t mid = (low + high) / 2;\n"
         "    if (messageTable[mid].number < number) low = mid + 1;\n"
         "    else high = mid;\n"
         "  }\n"
         "  return low < messageCount && messageTable[low].number == number ? &messageTable[low]\n"
         "                                                                   : nullptr;\n"
         "}\n\n}  // namespace msg\n";
}

// Severities and properties are left out, and the enumerators keep the order of the message file.
void writeCHeader(const MessageFile& file, const std::string& source, std::ostream& out) {
  out << "/* Generated by message_table_generator from " << source
      << ": edit the message file, not this header. */\n"
         "#ifndef MESSAGE_CONSTANTS_H\n#define MESSAGE_CONSTANTS_H\n\n/* Each message by its stored number. */\nenum {\n";
  for (const Message& m : file.messages) out << "  " << m.id << " = " << m.number << ",\n";
  out << "};\n\n#endif\n";
}

}  // namespace

int main(int argc, char** argv) {
  bool c = argc == 4 && std::string(argv[3]) == "c";
  // A fourth argument other than "c" is refused too, not ignored.
  if (argc != 3 && !c) {
    std::cerr << "usage: message_table_generator FILE.MSG OUTPUT.h [c]\n";
    return 2;
  }
  MessageFile file = Reader(argv[1]).read();
  std::string source = argv[1];
  // Keeps only the file name, so the header does not depend on the directory given. Without a
  // separator find_last_of returns npos, and npos + 1 wraps to 0, which keeps the whole string.
  source = source.substr(source.find_last_of("/\\") + 1);
  std::ofstream out(argv[2]);
  if (c) writeCHeader(file, source, out);
  else writeHeader(file, source, out);
  // A failed open leaves the stream in its failed state, the writes then do nothing, and the
  // result is 1.
  return out ? 0 : 1;
}
