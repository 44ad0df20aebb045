/*
 * Converts streams of length-prefixed records to lines of text and back. The dump steps through
 * the bytes by the length in each header and prints a record as named fields if its format accepts
 * it, and as raw hex if not, so odd bytes survive too. The build cuts lines into tokens and hands
 * them to a builder that tracks the open section; a record starts as a zeroed fixed part, takes
 * the stated items, is checked for gaps and is appended to the section's bytes. Both directions
 * use the same field tables, so they agree on which bytes have a name.
 */
#include "wcode_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "byte_access.h"
#include "wcode_format.h"

namespace {

constexpr size_t maxRecordLength = 0xFFFF;  // the length field is a u16

struct FieldKindInfo {
  uint8_t width;
  // The range a number in the text must lie in; 64 bits hold both INT32_MIN and UINT32_MAX.
  int64_t min;
  int64_t max;
};
// By FieldKind.
constexpr FieldKindInfo fieldKinds[] = {
    {4, INT32_MIN, INT32_MAX}, {4, 0, UINT32_MAX},      {2, INT16_MIN, INT16_MAX},
    {2, 0, UINT16_MAX},        {1, INT8_MIN, INT8_MAX}, {1, 0, UINT8_MAX},
};
// kindOf indexes the table by the enum value without a check, so the rows must keep the order of
// FieldKind.
static_assert(size_t(FieldKind::U8) + 1 == std::size(fieldKinds));

const FieldKindInfo& kindOf(const WcodeField& field) { return fieldKinds[size_t(field.kind)]; }

std::span<const WcodeField> fieldsOf(const WcodeFormatInfo& format) {
  return {format.fields, format.fieldCount};
}

// The bytes of a fixed part that the header and the named fields cover: a u8 offset
// and the widest field.
using Coverage = std::array<bool, 256 + 4>;
// With one-byte offsets the furthest field starts at 255 and ends before 259, inside the 260
// entries, so the fills below need no bounds check.
static_assert(sizeof(WcodeFormatInfo::fixedSize) == 1 && sizeof(WcodeField::offset) == 1);

Coverage fieldCoverage(const WcodeFormatInfo& format) {
  Coverage covered{};
  // The header counts as covered although no field names it: its opcode and class are printed on
  // their own and its length is recomputed by the build. An @OFFSET item can therefore not touch
  // it.
  std::fill_n(covered.begin(), wcodeHeaderSize, true);
  for (const WcodeField& field : fieldsOf(format))
    std::fill_n(covered.begin() + field.offset, kindOf(field).width, true);
  return covered;
}

// ---- Dump ------------------------------------------------------------------------

constexpr char hexDigits[] = "0123456789abcdef";

// Two lowercase digits a byte, high half first: 0x2B gives "2b".
void appendHex(const uint8_t* bytes, size_t count, std::string* out) {
  for (size_t i = 0; i < count; ++i) {
    *out += hexDigits[bytes[i] >> 4];
    *out += hexDigits[bytes[i] & 15];
  }
}

// A newline in the bytes becomes \x0a and so cannot end the record's line. Blanks stay as they
// are, because splitTokens keeps a quoted run together.
void appendText(const uint8_t* bytes, size_t count, std::string* out) {
  *out += "text=\"";
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = bytes[i];
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += char(c);
    } else if (c < 0x20 || c > 0x7E) {
      *out += "\\x";
      appendHex(&c, 1, out);
    } else {
      *out += char(c);
    }
  }
  *out += '"';
}

// The name, and the number too for the back end's own operators and unknown ones.
void appendOperator(uint8_t opcode, std::string* line) {
  // Guards the name table; an opcode beyond it is printed by number alone.
  bool named = opcode < wcodeOperatorCount;
  if (named) *line += wcodeOperators[opcode].name;
  if (opcode <= wcodeLastStreamOpcode) return;
  // Opcode 107 comes out as "NOP op=107" and 200, which has no name, as "op=200". parseOperator
  // reads both forms.
  if (named) *line += ' ';
  *line += "op=" + std::to_string(opcode);
}

// A flag field as the names of its bits joined by '|', with the bits that have no
// name as one number at the end; 0 when no bit is set.
std::string flagText(const WcodeField& field, int64_t value) {
  std::string text;
  int64_t unnamed = 0;
  for (int bit = 0; bit < 8 * kindOf(field).width; ++bit) {
    // The 64-bit shift keeps bit 31 of a four-byte field positive.
    int64_t mask = int64_t(1) << bit;
    if (!(value & mask)) continue;
    // bitNames needs an entry for each bit of the field's width, null where the bit has no name.
    const char* name = field.bitNames[bit];
    if (!name) {
      unnamed |= mask;
      continue;
    }
    if (!text.empty()) text += '|';
    text += name;
  }
  // With names for bits 2 and 3 but none for bit 0, the value 0x0D gives the two names and then
  // "|1". A value of zero leaves text empty and gives "0".
  if (unnamed || text.empty()) text += (text.empty() ? "" : "|") + std::to_string(unnamed);
  return text;
}

void appendFields(const uint8_t* record, const WcodeFormatInfo& format, std::string* line) {
  for (const WcodeField& field : fieldsOf(format)) {
    int64_t value = loadWcodeField(record, field);
    // A field without bitNames is a plain decimal number.
    std::string text = field.bitNames ? flagText(field, value) : std::to_string(value);
    *line += std::string(" ") + field.name + "=" + text;
  }
}

// Each run of bytes between the named fields that holds a byte other than zero.
void appendUnusedBytes(const uint8_t* record, const WcodeFormatInfo& format, std::string* line) {
  Coverage covered = fieldCoverage(format);
  size_t start = 0;
  while (start < format.fixedSize) {
    if (covered[start]) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < format.fixedSize && !covered[end]) ++end;
    // A run that is wholly zero is left out, since the build starts from a zeroed fixed part.
    // Otherwise the whole run is printed, zeros included: bytes 9 to 11 holding 00 7f 00 give
    // "@9=007f00".
    if (std::any_of(record + start, record + end, [](uint8_t b) { return b != 0; })) {
      *line += " @" + std::to_string(start) + "=";
      appendHex(record + start, end - start, line);
    }
    // The next run is looked for from the covered byte, or the end of the fixed part, that stopped
    // this one.
    start = end;
  }
}

void appendTail(const uint8_t* record, size_t length, const WcodeFormatInfo& format,
                std::string* line) {
  if (format.tail == TailKind::None) return;
  const uint8_t* tail = record + format.fixedSize;
  // Needs a length no smaller than the fixed part, or the subtraction wraps; the dump calls this
  // for records that wcodeValidRecordFormat accepted.
  size_t count = length - format.fixedSize;
  *line += ' ';
  // An empty tail is still printed, as text="" or bytes=, because checkComplete insists on a tail
  // wherever the format has one.
  if (format.tail == TailKind::Text) {
    appendText(tail, count, line);
  } else {
    *line += "bytes=";
    appendHex(tail, count, line);
  }
}

void appendRecordLine(size_t offset, const uint8_t* record, size_t length,
                      const WcodeFormatInfo& format, std::string* text) {
  *text += std::to_string(offset) + " ";
  // Bytes 0 and 1 of a record hold its length, byte 2 the opcode and byte 3 the format class.
  appendOperator(record[2], text);
  *text += std::string(" ") + format.name;
  appendFields(record, format, text);
  appendUnusedBytes(record, format, text);
  // The tail has to come last, as stateItem refuses whatever follows it.
  appendTail(record, length, format, text);
  *text += '\n';
}

void appendRawLine(size_t offset, const uint8_t* bytes, size_t count, std::string* text) {
  *text += std::to_string(offset) + " raw ";
  appendHex(bytes, count, text);
  *text += '\n';
}

// The length of the record at bytes, or 0 when it cannot say where the next one starts.
size_t usableLength(const uint8_t* bytes, size_t remaining) {
  // Fewer bytes than a header cannot be read as one, so the length is not even loaded.
  if (remaining < wcodeHeaderSize) return 0;
  size_t length = loadU16(bytes);
  // A length of zero would keep the dump on the same spot, and one beyond the remaining bytes
  // would make it read past the end.
  return length >= wcodeHeaderSize && length <= remaining ? length : 0;
}

// ---- Build: the pieces of a line -------------------------------------------------

// Splits at blanks; a double-quoted run, with its escapes, stays inside its token.
bool splitTokens(std::string_view line, std::vector<std::string_view>* tokens,
                 std::string* message) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    size_t start = i;
    bool quoted = false;
    // A quote may open in the middle of a token, so text="a b" stays one token in spite of its
    // blank.
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      if (quoted && line[i] == '\\') {
        // Steps over the escaped character, so that \" does not close the run. A backslash at the
        // end of the line pushes i past the line's size, but quoted is then still true and the
        // line is refused before the substr.
        ++i;
      } else if (line[i] == '"') {
        quoted = !quoted;
      }
    }
    if (quoted) {
      *message = "the text has no closing quote";
      return false;
    }
    // The tokens are views into the line and last no longer than the text it comes from.
    tokens->push_back(line.substr(start, i - start));
  }
  return true;
}

bool parseNumber(std::string_view text, int64_t* value) {
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, *value);
  // The number must fill the whole text: "0x10" stops at the x and is refused, as is a number too
  // large for 64 bits. *value may have changed even when this returns false.
  return !text.empty() && text[0] != '+' && ec == std::errc() && stop == end;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Capital digits are read too, though the dump writes small ones.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the bytes of a run of hex digit pairs.
bool parseHex(std::string_view text, WcodeBytes* bytes) {
  // An empty text is a success that appends nothing; callers that need bytes check for them.
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = hexValue(text[i]), low = hexValue(text[i + 1]);
    // Pairs before the bad one have already been appended, so a caller that goes on using the
    // vector must cut it back.
    if (high < 0 || low < 0) return false;
    bytes->push_back(uint8_t(high << 4 | low));
  }
  return true;
}

// A quoted text with the escapes \" \\ \xHH.
bool parseText(std::string_view quoted, WcodeBytes* bytes, std::string* message) {
  // The size check keeps a single quote from serving as both the opening and the closing one.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    *message = "a text is written in double quotes";
    return false;
  }
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      bytes->push_back(uint8_t(body[i]));
    } else if (i + 1 < body.size() && (body[i + 1] == '"' || body[i + 1] == '\\')) {
      // The increment takes the escaped character along, so it is not read again as the start of
      // another escape.
      bytes->push_back(uint8_t(body[++i]));
    } else if (i + 3 < body.size() && body[i + 1] == 'x' &&
               parseHex(body.substr(i + 2, 2), bytes)) {
      // The condition has already appended the byte. Three steps here and the loop's own one pass
      // the four characters of \xHH; with fewer left, as in \x4, the escape is refused.
      i += 3;
    } else {
      *message = "bad escape in the text (\\\", \\\\ or \\xHH)";
      return false;
    }
  }
  return true;
}

// ---- Build: one record -----------------------------------------------------------

struct RecordDraft {
  // Set by buildRecord before the first item is stated; the functions below dereference it
  // unchecked.
  const WcodeFormatInfo* format = nullptr;
  WcodeBytes fixed;                      // the fixed part as stated so far
  std::array<bool, 256> fieldsStated{};  // by the field's index in its class
  Coverage unusedStated{};               // bytes given with @OFFSET=
  // Kept apart from the tail's size, because a stated tail may be empty.
  bool tailStated = false;
  WcodeBytes tail;
};
// A one-byte count keeps field indexes at 254 or less, within the 256 entries of fieldsStated.
static_assert(sizeof(WcodeFormatInfo::fieldCount) == 1);

// A flag field's value: bit names and numbers joined by '|'.
bool parseFlags(const WcodeField& field, std::string_view value, int64_t* flags) {
  *flags = 0;
  const FieldKindInfo& kind = kindOf(field);
  for (;;) {
    size_t bar = value.find('|');
    std::string_view piece = value.substr(0, bar);
    // Negative means that no bit name matched, and the piece is then tried as a number.
    int64_t number = -1;
    for (int bit = 0; bit < 8 * kind.width && number < 0; ++bit)
      if (field.bitNames[bit] && piece == field.bitNames[bit]) number = int64_t(1) << bit;
    // An empty piece, as in "a||b", is no number either and fails here.
    if (number < 0 && (!parseNumber(piece, &number) || number < kind.min || number > kind.max)) return false;
    *flags |= number;
    if (bar == std::string_view::npos) return true;
    value.remove_prefix(bar + 1);
  }
}

bool stateField(const WcodeField& field, size_t index, std::string_view value, RecordDraft* draft,
                std::string* message) {
  std::string name = field.name;
  // A second value would silently replace the first, so it is refused even when the two are equal.
  if (draft->fieldsStated[index]) {
    *message = "field " + name + " is given twice";
    return false;
  }
  int64_t number = 0;
  const FieldKindInfo& kind = kindOf(field);
  if (field.bitNames && !parseFlags(field, value, &number)) {
    *message = "field " + name + " needs bit names or decimal numbers joined by |";
    return false;
  }
  if (!field.bitNames && (!parseNumber(value, &number) || number < kind.min || number > kind.max)) {
    *message = "field " + name + " needs a decimal number from " + std::to_string(kind.min) +
               " to " + std::to_string(kind.max);
    return false;
  }
  // The range check comes first, so nothing is cut off when the number is stored; unchecked, 256
  // would become 0 in a one-byte field.
  storeWcodeField(draft->fixed.data(), field, number);
  draft->fieldsStated[index] = true;
  return true;
}

bool stateNamedField(std::string_view name, std::string_view value, RecordDraft* draft,
                     std::string* message) {
  std::span<const WcodeField> fields = fieldsOf(*draft->format);
  // Names are looked up in the record's own format alone; the index found also marks the field as
  // stated.
  for (size_t i = 0; i < fields.size(); ++i)
    if (name == fields[i].name) return stateField(fields[i], i, value, draft, message);
  *message = std::string(draft->format->name) + " has no field " + std::string(name);
  return false;
}

// @OFFSET=hex: bytes between the named fields of the fixed part.
bool stateUnusedBytes(std::string_view offsetText, std::string_view hex, RecordDraft* draft,
                      std::string* message) {
  int64_t offset = 0;
  WcodeBytes bytes;
  // An item without bytes would state nothing, so it counts as malformed.
  if (!parseNumber(offsetText, &offset) || !parseHex(hex, &bytes) || bytes.empty()) {
    *message = "bad @OFFSET=hexbytes";
    return false;
  }
  Coverage fields = fieldCoverage(*draft->format);
  size_t fixedSize = draft->format->fixedSize;
  // The offset is bounded before it is subtracted, which keeps the difference from wrapping. In a
  // fixed part of 12 bytes, @9 can take at most three.
  bool inside = offset >= 0 && size_t(offset) <= fixedSize && bytes.size() <= fixedSize - offset;
  for (size_t i = 0; inside && i < bytes.size(); ++i)
    inside = !fields[offset + i] && !draft->unusedStated[offset + i];
  if (!inside) {
    *message = "@" + std::string(offsetText) +
               " does not lie in unused bytes of the fixed part, or is given twice";
    return false;
  }
  // Reached after all the checks, so a refused item leaves the draft unchanged.
  std::copy(bytes.begin(), bytes.end(), draft->fixed.begin() + offset);
  std::fill_n(draft->unusedStated.begin() + offset, bytes.size(), true);
  return true;
}

bool stateTail(std::string_view key, std::string_view value, RecordDraft* draft,
               std::string* message) {
  TailKind kind = draft->format->tail;
  // A text tail is written with text=, other tails with bytes=, and a format without a tail takes
  // neither.
  bool wanted = kind == TailKind::Text ? key == "text" : key == "bytes" && kind != TailKind::None;
  if (!wanted) {
    *message = std::string(draft->format->name) + " has no " + std::string(key) + " tail";
    return false;
  }
  draft->tailStated = true;
  if (key == "text") return parseText(value, &draft->tail, message);
  if (parseHex(value, &draft->tail)) return true;
  *message = "bad hex bytes in the tail";
  return false;
}

// One name=value, @OFFSET=hex, text="..." or bytes=hex of a record line.
bool stateItem(std::string_view item, RecordDraft* draft, std::string* message) {
  // The first equals sign splits the item, so a quoted text may hold more of them.
  size_t equals = item.find('=');
  if (draft->tailStated) {
    *message = "nothing may follow the tail";
    return false;
  }
  // Refusing an empty key also makes key[0] valid below.
  if (equals == std::string_view::npos || equals == 0) {
    *message = "expected name=value, not " + std::string(item);
    return false;
  }
  std::string_view key = item.substr(0, equals), value = item.substr(equals + 1);
  if (key[0] == '@') return stateUnusedBytes(key.substr(1), value, draft, message);
  // These two keys are taken before the field names, so a field called text or bytes could not be
  // stated.
  if (key == "text" || key == "bytes") return stateTail(key, value, draft, message);
  return stateNamedField(key, value, draft, message);
}

bool checkComplete(const RecordDraft& draft, std::string* message) {
  std::span<const WcodeField> fields = fieldsOf(*draft.format);
  for (size_t i = 0; i < fields.size(); ++i) {
    // A field must be stated even when it is zero, so a forgotten one is reported. Unused bytes
    // may be left out and stay zero.
    if (!draft.fieldsStated[i]) {
      *message = "field " + std::string(fields[i].name) + " is missing";
      return false;
    }
  }
  if (draft.format->tail != TailKind::None && !draft.tailStated) {
    *message = std::string(draft.format->name) + " needs its tail (" +
               (draft.format->tail == TailKind::Text ? "text=" : "bytes=") + ")";
    return false;
  }
  return true;
}

// Header, fixed part and tail; the tail must be the one the fields call for.
bool assembleRecord(uint8_t opcode, uint8_t formatClass, const RecordDraft& draft,
                    WcodeBytes* record, std::string* message) {
  // The fixed part already includes the header, so this is the full length that the header stores.
  size_t length = draft.fixed.size() + draft.tail.size();
  if (length > maxRecordLength) {
    *message = "the record is longer than " + std::to_string(maxRecordLength) + " bytes";
    return false;
  }
  *record = draft.fixed;
  record->insert(record->end(), draft.tail.begin(), draft.tail.end());
  // The draft's header bytes are still zero; they are filled in before wcodeTailBeyond is given
  // the record.
  storeU16(record->data(), uint16_t(length));
  (*record)[2] = opcode;
  (*record)[3] = formatClass;
  // Catches a tail that disagrees with the stated fields: length=2 with text="abc" wants 2 bytes
  // but holds 3. A negative result means that the fields describe no valid tail.
  long wanted = wcodeTailBeyond(record->data(), length, *draft.format);
  if (wanted == long(draft.tail.size())) return true;
  *message =
      "the tail holds " + std::to_string(draft.tail.size()) + " bytes, but the fields " +
      (wanted < 0 ? std::string("name no valid tail") : "call for " + std::to_string(wanted));
  return false;
}

// NAME, NAME op=NNN, or op=NNN.
bool parseOperator(std::span<const std::string_view> tokens, size_t* next, uint8_t* opcode,
                   std::string* message) {
  int64_t number = -1;
  std::string_view first = tokens[*next];
  // The caller must supply a token at *next; recordLine ensures it by asking for at least two. The
  // copy into a string ends the name with a zero, which a view does not have.
  int named = first.starts_with("op=") ? -1 : wcodeOperatorByName(std::string(first).c_str());
  if (named < 0 && !first.starts_with("op=")) {
    *message = "unknown operator " + std::string(first);
    return false;
  }
  if (named >= 0) ++*next;
  // After a name the number is optional. Without a name this is the same token again, so it is
  // sure to be numbered.
  bool numbered = *next < tokens.size() && tokens[*next].starts_with("op=");
  // A number beside a name must agree with it, so "NOP op=107" passes if NOP is 107 and another
  // number is refused.
  if (numbered && (!parseNumber(tokens[*next].substr(3), &number) || number < 0 || number > 255 ||
                   (named >= 0 && number != named))) {
    *message = "bad operator number " + std::string(tokens[*next]);
    return false;
  }
  if (numbered) ++*next;
  *opcode = uint8_t(named >= 0 ? named : number);
  return true;
}

// The format whose fields a record line states: an INFO record of a known sub-kind
// names its body's fields, unless the line gives the body as bytes.
const WcodeFormatInfo* formatOfLine(WcodeFormatClass formatClass, std::span<const std::string_view> items) {
  const WcodeFormatInfo* byClass = &wcodeFormats[formatClass];
  // INFO is the one class whose fields depend on a value in the line.
  if (formatClass != FmtInfo) return byClass;
  int64_t subKind = -1;
  // The format has to be known before the first item is stated, so this looks ahead; subkind= may
  // therefore stand anywhere among the fields.
  for (std::string_view item : items) {
    if (item.starts_with("bytes=")) return byClass;
    if (item.starts_with("subkind=") && !parseNumber(item.substr(8), &subKind)) return byClass;
  }
  // The range is checked before indexing; a missing or unknown sub-kind gets the plain INFO
  // format.
  return subKind >= 0 && subKind < int64_t(infoSubKindCount) ? &wcodeInfoFormats[subKind] : byClass;
}

// OFFSET OPERATOR CLASS items..., the offset already checked.
bool buildRecord(std::span<const std::string_view> tokens, WcodeBytes* record,
                 std::string* message) {
  size_t next = 1;
  uint8_t opcode = 0;
  if (!parseOperator(tokens, &next, &opcode, message)) return false;
  WcodeFormatClass formatClass =
      next < tokens.size() ? wcodeFormatByName(std::string(tokens[next]).c_str()) : FmtNone;
  if (formatClass == FmtNone) {
    *message = "expected a format class after the operator";
    return false;
  }
  RecordDraft draft;
  // next still points at the class token here, which is known to exist, so next + 1 is a valid
  // start even when no items follow.
  draft.format = formatOfLine(formatClass, tokens.subspan(next + 1));
  // Zeroed, so unused bytes that the line leaves out, which the dump drops for being zero, come
  // back as zero.
  draft.fixed.assign(draft.format->fixedSize, 0);
  for (++next; next < tokens.size(); ++next)
    if (!stateItem(tokens[next], &draft, message)) return false;
  return checkComplete(draft, message) &&
         assembleRecord(opcode, formatClass, draft, record, message);
}

// ---- Build: sections -------------------------------------------------------------

class StreamBuilder {
 public:
  explicit StreamBuilder(std::vector<WcodeBytes>* streams) : streams_(streams) {}

  bool line(std::string_view text, size_t number, std::string* message) {
    // The name is the rest of the line, whatever it holds.
    if (text == "stream" || text.starts_with("stream ")) return openSection(number, message);
    std::vector<std::string_view> tokens;
    // Stream lines are handled before this, since a quote in a stream's name would otherwise count
    // as an unclosed text.
    if (!splitTokens(text, &tokens, message)) return false;
    // Blank lines are allowed inside a section and between sections.
    if (tokens.empty()) return true;
    if (tokens[0] != "end") return recordLine(tokens, message);
    if (tokens.size() == 1) return closeSection(message);
    *message = "end stands alone on its line";
    return false;
  }

  // The line of a section that has no end, or 0.
  size_t unclosedSection() const { return open_ ? openLine_ : 0; }

 private:
  bool openSection(size_t number, std::string* message) {
    if (open_) {
      *message = "a stream starts before the previous one ends";
      return false;
    }
    open_ = true;
    openLine_ = number;
    // The new last element receives the records until the section ends. The name is not kept:
    // streams are told apart by their order.
    streams_->emplace_back();
    return true;
  }

  bool closeSection(std::string* message) {
    if (!open_) {
      *message = "end outside a stream";
      return false;
    }
    open_ = false;
    return true;
  }

  bool recordLine(std::span<const std::string_view> tokens, std::string* message) {
    if (!open_) {
      *message = "a record outside a stream";
      return false;
    }
    // An open section has pushed its stream already, so back() exists.
    WcodeBytes& stream = streams_->back();
    int64_t offset = -1;
    // The offset must equal the bytes built so far: 0 for the first record, then 4 after a
    // four-byte one. A line added or removed by hand shows up at the next record.
    if (!parseNumber(tokens[0], &offset) || offset < 0 || size_t(offset) != stream.size()) {
      *message = "the record's offset " + std::string(tokens[0]) + " is not its place, " +
                 std::to_string(stream.size());
      return false;
    }
    if (tokens.size() < 2) {
      *message = "the offset stands alone";
      return false;
    }
    if (tokens[1] == "raw") return rawLine(tokens, &stream, message);
    WcodeBytes record;
    // Built in a vector of its own, so a refused record adds nothing to the stream.
    if (!buildRecord(tokens, &record, message)) return false;
    stream.insert(stream.end(), record.begin(), record.end());
    return true;
  }

  bool rawLine(std::span<const std::string_view> tokens, WcodeBytes* stream, std::string* message) {
    size_t before = stream->size();
    if (tokens.size() == 3 && parseHex(tokens[2], stream) && stream->size() > before) return true;
    // Drops the bytes that parseHex appended before it met a bad digit.
    stream->resize(before);
    *message = "raw takes one run of hex bytes";
    return false;
  }

  std::vector<WcodeBytes>* streams_;
  bool open_ = false;
  size_t openLine_ = 0;
};

}  // namespace

void dumpWcodeStream(std::string_view name, const WcodeBytes& bytes, std::string* text) {
  *text += "stream ";
  *text += name;
  *text += '\n';
  size_t offset = 0;
  while (offset < bytes.size()) {
    const uint8_t* record = bytes.data() + offset;
    size_t length = usableLength(record, bytes.size() - offset);
    if (length == 0) {
      // Without a usable length the start of the next record is unknown, so the whole rest becomes
      // one raw line and the dump ends.
      appendRawLine(offset, record, bytes.size() - offset, text);
      break;
    }
    if (const WcodeFormatInfo* format = wcodeValidRecordFormat(record, length)) {
      appendRecordLine(offset, record, length, *format, text);
    } else {
      // The length is usable although the contents are not, so just this record is raw and the
      // next one is tried as usual.
      appendRawLine(offset, record, length, text);
    }
    // usableLength gives at least a header's size here, so the loop moves on.
    offset += length;
  }
  *text += "end\n";
}

bool buildWcodeStreams(std::string_view text, std::vector<WcodeBytes>* streams,
                       WcodeTextError* error) {
  // After a failure the vector holds the sections begun so far, the last perhaps incomplete.
  streams->clear();
  StreamBuilder builder(streams);
  size_t number = 0;
  while (!text.empty()) {
    size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // The last line may lack its newline; it then takes all the remaining text.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Lets text with CRLF line ends build the same bytes.
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    if (!builder.line(line, number, &error->message)) {
      error->line = number;
      return false;
    }
  }
  if (size_t open = builder.unclosedSection()) {
    // Reports the line that opened the section, not the last line of the text.
    error->line = open;
    error->message = "the stream has no end line";
    return false;
  }
  return true;
}
