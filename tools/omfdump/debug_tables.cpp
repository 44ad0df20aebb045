/*
 * Turns the raw bytes of a debug segment into text, one line a record, driven by tables of layout
 * strings instead of code for each record type. The two public functions pick the table for the
 * segment and style; decode then finds each record's bounds, looks up its type byte and hands the
 * rest to fieldsText, which walks the layout and the bytes together. A Fields cursor confined to
 * the one record does the reading, so a wrong field cannot run into the next record. It remembers
 * an overrun, which decode reports at the end of the line.
 */
#include "debug_tables.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace {

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// A cursor over one record's fields; any read past the end marks it cut.
class Fields {
 public:
  explicit Fields(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool atEnd() const { return at_ >= bytes_.size(); }
  bool cut() const { return cut_; }
  // Reads width bytes, lowest first: 40 01 gives 0x140. A read that does not fit gives 0 and moves
  // the cursor to the end, so later reads of a byte or more fail too and loops that wait for atEnd
  // stop. Width must not exceed 4, the size of the result.
  uint32_t take(int width) {
    if (at_ + size_t(width) > bytes_.size()) {
      cut_ = true;
      at_ = bytes_.size();
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= uint32_t(bytes_[at_++]) << (8 * i);
    return value;
  }
  // A name that does not fit whole gives an empty string, not the part that is there. Length 0
  // succeeds even at the end, so an empty name does not mark the record cut.
  std::string chars(uint32_t length) {
    if (at_ + length > bytes_.size()) {
      cut_ = true;
      at_ = bytes_.size();
      return "";
    }
    std::string text(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + length));
    at_ += length;
    return text;
  }
  uint8_t peek() const { return atEnd() ? 0 : bytes_[at_]; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool cut_ = false;
};

// The length byte is taken first, as the inner call's argument. If it is missing, take gives 0 and
// the name is shown as "".
std::string quotedName(Fields& f) { return "\"" + f.chars(f.take(1)) + "\""; }

// One leaf of a type record: its kind byte, then its value.
std::string leaf(Fields& f) {
  // A kind below 0x80 is itself the value, so 03 is 3, while 85 40 01 is 320 and 8A FF FF FF FF is
  // -1. For an unknown kind only the kind byte is consumed, and what follows is read as the next
  // field.
  uint8_t kind = uint8_t(f.take(1));
  switch (kind) {
    case 0x82: return quotedName(f);
    case 0x83: return "index " + hex(f.take(2));
    case 0x85: return std::to_string(f.take(2));
    case 0x86: return std::to_string(f.take(4));
    case 0x88: return std::to_string(int8_t(f.take(1)));
    case 0x89: return std::to_string(int16_t(f.take(2)));
    case 0x8A: return std::to_string(int32_t(f.take(4)));
    default: return kind < 0x80 ? std::to_string(kind) : "leaf " + hex(kind);
  }
}

// The fields of a record by a layout: each is a label and a code: b byte, w 16 bits,
// d 32 bits, s signed 32 bits, n a name of length byte and characters, l a leaf; a layout
// ending in "*" lists leaves to the end.
struct Layout {
  uint8_t type;
  const char* name;
  const char* fields;  // "label:code label:code ..."
};

constexpr Layout hllTypes[] = {
    {0x78, "array", "flags:b size:d bound:l element:l name:l"},
    {0x79, "structure", "flags:b size:d members:w types:l names:l name:l"},
    {0x7A, "pointer", "flags:b target:l"},
    {0x7B, "enumeration", "flags:b base:l constants:l low:l high:l name:l"},
    {0x5D, "typedef", "flags:b target:l name:l"},
    {0x54, "function", "flags:b parameters:w parameters:w result:l arguments:l"},
    {0x7F, "list", "kind:b *"},
    {0x5C, "bit-field", "flags:b offset:b width:l"},
};
// The type bytes overlap with the HLL table but the layouts differ: 0x7F has a kind byte before
// its leaves there and none here. Read in the wrong style, a record may still decode, to wrong
// fields.
constexpr Layout cvTypes[] = {
    {0x78, "array", "bits:l element:l"},
    {0x79, "structure", "bits:l members:l types:l names:l name:l"},
    {0x7A, "pointer", "mode:b target:l"},
    {0x75, "function", "convention:b result:l flags:b parameters:b arguments:l"},
    {0x80, "placeholder", ""},
    {0x7F, "list", "*"},
};
constexpr Layout hllSymbols[] = {
    {0x00, "block", "offset:d length:d name:n"},
    {0x01, "procedure", "offset:d type:w length:d kind:w end:d flags:w attributes:b name:n"},
    {0x02, "end", ""},
    {0x04, "automatic", "frame:s type:w name:n"},
    {0x05, "static", "offset:d segment:w type:w name:n"},
    {0x12, "typedef", "type:w name:n"},
    {0x16, "tag", "type:w name:n"},
};
// These type bytes are the HLL ones plus 0x80, and the block and procedure lengths and the
// procedure end take 16 bits instead of 32.
constexpr Layout cvSymbols[] = {
    {0x80, "block", "offset:d length:w name:n"},
    {0x81, "procedure", "offset:d type:w length:w kind:w end:w flags:w attributes:b name:n"},
    {0x82, "end", ""},
    {0x84, "automatic", "frame:s type:w name:n"},
    {0x85, "static", "offset:d segment:w type:w name:n"},
};

template <size_t N>
const Layout* layoutOf(const Layout (&layouts)[N], uint8_t type) {
  for (const Layout& layout : layouts)
    if (layout.type == type) return &layout;
  return nullptr;
}

std::string fieldsText(Fields& f, std::string_view layout) {
  std::string text;
  while (!layout.empty()) {
    size_t end = layout.find(' ');
    std::string_view item = layout.substr(0, end);
    layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
    // The star has no label or code, so it must be caught before the item is split. It consumes
    // everything left, so nothing can follow it in a layout.
    if (item == "*") {
      while (!f.atEnd()) text += " " + leaf(f);
      break;
    }
    std::string_view label = item.substr(0, item.find(':'));
    char code = item.back();
    std::string value;
    switch (code) {
      case 'b': value = hex(f.take(1)); break;
      case 'w': value = hex(f.take(2)); break;
      case 'd': value = hex(f.take(4)); break;
      case 's': value = std::to_string(int32_t(f.take(4))); break;
      case 'n': value = quotedName(f); break;
      // Code l lands here, and so would a mistyped code in a table, without any message.
      default: value = leaf(f); break;
    }
    text += " " + std::string(label) + " " + value;
  }
  return text;
}

template <size_t N>
std::string decode(std::span<const uint8_t> bytes, const Layout (&layouts)[N], bool types) {
  std::string out;
  // Counts $$TYPES records only for show; $$SYMBOLS lines carry the byte offset instead.
  uint32_t number = 512;
  size_t at = 0;
  while (at < bytes.size()) {
    // $$TYPES: 0x01, a 16-bit length, then the type; $$SYMBOLS: a length byte, then the type.
    size_t head = types ? 3 : 1;
    // With fewer than three bytes left the length counts as 0, which the check below turns into
    // the cut-short line; the length bytes are not read past the end.
    size_t length = types ? (at + 3 <= bytes.size() ? bytes[at + 1] | bytes[at + 2] << 8 : 0) : bytes[at];
    char place[32];
    if (types) std::snprintf(place, sizeof place, "  %5u", unsigned(number));
    else std::snprintf(place, sizeof place, "  %06zx", at);
    // A length of 0 is refused because the length covers the type byte, which must be there.
    if ((types && bytes[at] != 0x01) || length == 0 || at + head + length > bytes.size()) {
      out += std::string(place) + " cut short or no record\n";
      break;
    }
    Fields f(bytes.subspan(at + head, length));
    uint8_t type = uint8_t(f.take(1));
    const Layout* layout = layoutOf(layouts, type);
    if (!layout) {
      out += std::string(place) + " unknown record " + hex(type) + "\n";
      break;
    }
    std::string fields = fieldsText(f, layout->fields);
    // The two remarks exclude each other, since a cut moves the cursor to the end. Left-over bytes
    // do not stop the listing, because the next record is found by the length and not by where the
    // fields ended.
    out += std::string(place) + " " + layout->name + fields + (f.cut() ? " (cut short)" : "") +
           (!f.atEnd() ? " (bytes left over)" : "") + "\n";
    // A symbol record with length byte 08 at offset 0 puts the next one at 9; a type record with
    // length 0A 00 puts it at 13.
    at += head + length;
    ++number;
  }
  return out;
}

}  // namespace

std::string decodeDebugTypes(std::span<const uint8_t> bytes, bool cv) {
  return cv ? decode(bytes, cvTypes, true) : decode(bytes, hllTypes, true);
}

std::string decodeDebugSymbols(std::span<const uint8_t> bytes, bool cv) {
  return cv ? decode(bytes, cvSymbols, false) : decode(bytes, hllSymbols, false);
}
