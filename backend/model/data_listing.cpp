/*
 * Turns the data items of a symbol into assembler listing lines, appended to a chain of text
 * blocks hanging off the symbol's state. listDataItem reserves room by an estimate, fills the gap
 * since the previous item, then writes directive, operand and line end through ListingText. Items
 * have to come in rising offset order, because an offset below listedBytes is not noticed and the
 * item is simply appended. The blocks lie in heap portions that live until resetDataListing, after
 * which text pointers taken earlier must not be used.
 */
#include "model/data_listing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/messages.h"
#include "crt_float.h"
#include "model/db_operand.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "wcode_format.h"

namespace {

constexpr size_t portionSize = 1456;
// Minimum room of a block for a structure or union, so that several of its items can share one.
constexpr size_t aggregateBlockRoom = 256;
constexpr uint32_t bytesPerLine = 24;
constexpr size_t gapLineEstimate = 21;
constexpr size_t addressLineEstimate = 126;
// The largest double listed as it is; from it on "DQ" shows the largest value.
constexpr uint64_t largestListedDouble = 0x7FEFFFFFFFFFFFFDull;

// Heap portions that the text blocks are carved from, kept on a list for the reset.
struct Portion {
  Portion* previous;
};
Portion* portions;
char* portionNext;
// Free range of the newest portion; both ends are null before the first block and after a reset.
char* portionEnd;

void unsupportedData(int line) { reportMessage(MOD_QWSYM, msg::KJT4005, line, 0); }

ListingTextBlock* newListingTextBlock(size_t room) {
  // Rounded up so that the next block header carved from the portion is aligned too: with an
  // alignment of 8, 45 bytes become 48.
  size_t need = (sizeof(ListingTextBlock) + room + alignof(ListingTextBlock) - 1) &
                ~(alignof(ListingTextBlock) - 1);
  if (!portionNext || size_t(portionEnd - portionNext) < need) {
    // An oversized block gets a portion with the usual size to spare: a need of 2000 allocates
    // 3456 and leaves 1456 for later blocks. The tail of the older portion is given up.
    size_t size = need > portionSize ? need + portionSize : portionSize;
    auto* portion = static_cast<Portion*>(std::malloc(sizeof(Portion) + size));
    if (!portion) reportMessage(MOD_NONE, msg::KJT4004, 0, 0);
    portion->previous = portions;
    portions = portion;
    portionNext = reinterpret_cast<char*>(portion + 1);
    portionEnd = portionNext + size;
  }
  auto* block = new (portionNext) ListingTextBlock{};
  block->text = block->writePosition = portionNext + sizeof(ListingTextBlock);
  // One past the last byte of room, so lastUsable - writePosition is the space still free.
  block->lastUsable = block->text + room;
  portionNext += need;
  return block;
}

// Writes a symbol's listing text into its block chain.
class ListingText {
 public:
  // Holds no position of its own: progress lives in the symbol's state, so a new ListingText
  // carries on where the last one stopped.
  explicit ListingText(SymbolEntry* symbol) : symbol_(symbol), state_(dataStateOf(symbol)) {}

  // Room for an item's estimated text in the current block, the symbol's name first when
  // it has no text yet.
  void begin(size_t estimate) {
    // Taken before link, which sets firstText and would hide that the name is still to be written.
    bool first = !state_.firstText;
    if (first) estimate += std::strlen(symbol_->name);
    if (!state_.currentText || room() < estimate) link(estimate);
    if (first) put(symbol_->name);
  }
  void put(const char* text, size_t length) {
    // A piece is never split over two blocks; the rest of the old block stays unused. An estimate
    // that was too low therefore costs another block, not an overrun.
    if (room() < length) link(length);
    std::memcpy(state_.currentText->writePosition, text, length);
    state_.currentText->writePosition += length;
  }
  void put(const char* text) { put(text, std::strlen(text)); }
  void number(uint32_t value) {
    char text[listingNumberSize];
    put(text, size_t(formatListingNumber(text, value) - text));
  }
  void signedNumber(int32_t value) {
    if (value < 0) put("-");
    // Negated as unsigned, so that INT32_MIN gives 2147483648 without signed overflow.
    number(value < 0 ? 0u - uint32_t(value) : uint32_t(value));
  }
  // A '+' or '-' and the absolute addend, for a non-zero addend.
  void addend(int32_t value) {
    if (!value) return;
    // Only the plus is written here, as signedNumber puts the minus itself.
    if (value > 0) put("+");
    signedNumber(value);
  }
  void bytes(const uint8_t* data, size_t count, bool continues) {
    char text[dbOperandSize(bytesPerLine)];
    for (size_t done = 0; done < count; done += bytesPerLine) {
      size_t part = std::min<size_t>(bytesPerLine, count - done);
      // The buffer holds one part of up to 24 bytes. The flag is set from the second part on, or
      // from the first when the caller is already inside an operand.
      put(text, size_t(formatDbOperand(text, data + done, part, continues || done) - text));
    }
  }

 private:
  size_t room() const {
    return state_.currentText ? size_t(state_.currentText->lastUsable - state_.currentText->writePosition) : 0;
  }
  void link(size_t request) {
    bool aggregate = symbol_->dataType == WDT_STRUCTURE || symbol_->dataType == WDT_UNION;
    // Blocks of other types get exactly the room asked for.
    ListingTextBlock* block = newListingTextBlock(aggregate ? std::max(request, aggregateBlockRoom) : request);
    if (state_.currentText) state_.currentText->next = block;
    else state_.firstText = block;
    state_.currentText = block;
  }

  SymbolEntry* symbol_;
  DataSymbolState& state_;
};

// The item's value bytes, zeros past the record's bytes.
struct ListedValue {
  const uint8_t* bytes;
  size_t length;
  // Reading past the record gives zero, so a short or absent value needs no special case in the
  // callers.
  uint8_t at(size_t i) const { return i < length ? bytes[i] : 0; }
  uint32_t word(size_t n) const {
    // Little-endian: the bytes 34 12 00 00 give 0x1234. The top byte is widened to unsigned first,
    // so its shift cannot overflow an int.
    return at(4 * n) | at(4 * n + 1) << 8 | at(4 * n + 2) << 16 | uint32_t(at(4 * n + 3)) << 24;
  }
};

size_t estimateOf(uint8_t dataType, uint32_t size, uint32_t repeat) {
  if (dataType == WDT_SYMBOL_ADDRESS || dataType == WDT_LITERAL_ADDRESS) return addressLineEstimate;
  size_t text = 5 * size_t(size);
  // For 100 bytes listed once: 500 + 3 * (3 + 1) + 8 = 520. The repeat count does not scale the
  // text, since a DUP holds a single copy of the operand.
  return text + 3 * (text / 126 + 1) + (repeat > 1 ? 23 : 8);
}

const char* integerDirective(uint32_t size) {
  switch (size) {
    case 1: case 3: return "DB ";  // a bit-field word of three bytes is listed as bytes
    case 2: return "DW ";
    case 4: return "DD ";
    default: unsupportedData(__LINE__); return nullptr;
  }
}

// The directive of an item by its data type and size.
const char* directiveOf(uint8_t dataType, uint32_t size) {
  switch (dataType) {
    case WDT_ADDRESS_CONSTANT: case WDT_FUNCTION_POINTER: case WDT_POINTER: case WDT_SIGNED: case WDT_UNSIGNED:
    case WDT_UNSIGNED_BITFIELD: case WDT_FAR_POINTER:
      return integerDirective(size);
    case WDT_FLOATING:
      if (size == 4) return "DD ";
      if (size == 8) return "DQ ";
      // DT covers ten of the sixteen bytes; listDataItem adds the other six.
      if (size == 16) return "DT ";
      unsupportedData(__LINE__);
      return nullptr;
    case WDT_SYMBOL_ADDRESS: case WDT_LITERAL_ADDRESS: case WDT_ADDRESS_ONLY: case WDT_SIZE_PLACE: case WDT_NULL_POINTER: case WDT_FRAME_OFFSET:
      return "DD ";
    default:
      if (isByteBlockType(dataType)) return "DB ";
      unsupportedData(__LINE__);
      return nullptr;
  }
}

void listInteger(ListingText& text, uint32_t size, ListedValue value) {
  // Must match integerDirective, which gives this size DB: the three bytes become separate
  // operands, lowest address first.
  if (size == 3) {
    for (uint32_t i = 0; i < 3; ++i) {
      if (i) text.put(",");
      text.number(value.at(i));
    }
    return;
  }
  uint32_t word = value.word(0);
  // Size 4 skips the mask because a shift by 32 would be undefined; size 2 masks with 0xFFFF.
  text.number(size == 4 ? word : word & ((1u << (8 * size)) - 1));
}

// The e forms of the libraries' formatter: "%8.7e" of a float as a double, "%17.16e"
// and "%20.19Le".
void listFloating(ListingText& text, uint32_t size, ListedValue value) {
  std::string number;
  if (size == 4) {
    float f;
    uint32_t bits = value.word(0);
    std::memcpy(&f, &bits, 4);
    double d = f;
    number = crt::exponentForm(&d, false, 8, 7);
  } else if (size == 8) {
    uint64_t bits = value.word(0) | uint64_t(value.word(1)) << 32;
    double d, largest;
    std::memcpy(&d, &bits, 8);
    std::memcpy(&largest, &largestListedDouble, 8);
    // A NaN fails the compare as well and is shown as the largest value.
    number = d < largest ? crt::exponentForm(&d, false, 17, 16) : "1.7976931348623154e+308";
  } else {
    uint8_t extended[10];
    // Only the first ten bytes carry the extended value; they are copied one by one so that a
    // short record is filled up with zeros.
    for (size_t i = 0; i < 10; ++i) extended[i] = value.at(i);
    number = crt::exponentForm(extended, true, 20, 19);
  }
  text.put(number.data(), number.size());
}

void listAddress(ListingText& text, uint8_t dataType, ListedValue value) {
  int32_t addend;
  SymbolEntry* target = addressTarget(dataType, value.word(0), value.word(1), &addend);
  // Without a target symbol the address is a plain number.
  if (!target) return text.signedNumber(addend);
  // Has to run before target->name is read below.
  giveListingName(target);
  text.put("OFFSET FLAT: ");
  text.put(target->name);
  text.addend(addend);
}

// Bytes 24 to a line; a repeated block stays on one line inside its DUP.
void listBytes(ListingText& text, uint32_t size, bool repeated, ListedValue value) {
  uint8_t bytes[bytesPerLine];
  for (uint32_t done = 0; done < size; done += bytesPerLine) {
    uint32_t part = std::min(bytesPerLine, size - done);
    for (uint32_t i = 0; i < part; ++i) bytes[i] = value.at(done + i);
    // Unrepeated bytes start a new DB line after each 24, so 50 bytes take lines of 24, 24 and 2.
    // A repeated block can't, as its closing parenthesis is still to come; it passes the
    // continuation flag instead.
    if (done && !repeated) text.put("\r\n\tDB ");
    text.bytes(bytes, part, done && repeated);
  }
}

void listOperand(ListingText& text, uint8_t dataType, uint32_t size, bool repeated, ListedValue value) {
  switch (dataType) {
    case WDT_FLOATING: return listFloating(text, size, value);
    case WDT_SYMBOL_ADDRESS: case WDT_LITERAL_ADDRESS: case WDT_ADDRESS_ONLY: return listAddress(text, dataType, value);
    // The value bytes are ignored for these types.
    case WDT_SIZE_PLACE: case WDT_NULL_POINTER: return text.put("0");
    case WDT_FRAME_OFFSET: return text.signedNumber(frameOffsetValue(value.word(0), value.word(1)));
    default:
      if (isByteBlockType(dataType)) return listBytes(text, size, repeated, value);
      return listInteger(text, size, value);
  }
}

}  // namespace

void listDataItem(SymbolEntry* symbol, uint8_t dataType, uint32_t offset, uint32_t itemSize,
                  uint32_t repeat, const uint8_t* value, size_t valueLength) {
  if (repeat == 0) repeat = 1;
  DataSymbolState& state = dataStateOf(symbol);
  ListingText text(symbol);
  // With 4 bytes listed and an offset of 8, a DUP of 4 zero bytes comes first.
  bool gap = offset > state.listedBytes;
  // The gap line is counted in, so that it and the item normally share a block.
  text.begin(estimateOf(dataType, itemSize, repeat) + (gap ? gapLineEstimate : 0));
  if (gap) {
    text.put("\tDB ");
    text.number(offset - state.listedBytes);
    text.put(" DUP (00H)\r\n");
    state.listedBytes = offset;
  }
  // A null value gets length 0 and is listed as zeros.
  ListedValue listed{value, value ? valueLength : 0};
  bool repeated = repeat > 1;
  // A repeated extended value is shown as its bytes.
  if (repeated && dataType == WDT_FLOATING && itemSize == 16) dataType = WDT_STRUCTURE;
  text.put("\t");
  text.put(directiveOf(dataType, itemSize));
  if (repeated) {
    text.number(repeat);
    text.put(" DUP (");
  }
  listOperand(text, dataType, itemSize, repeated, listed);
  text.put(repeated ? ")\r\n" : "\r\n");
  // Fills the extended value up to its 16 bytes. Repeated ones don't get here, as their type was
  // changed to a byte block above.
  if (dataType == WDT_FLOATING && itemSize == 16) text.put("\tDB \t0,0,0,0,0,0\r\n");
  // Advances past all copies: an item of 2 bytes repeated 3 times at offset 8 leaves 14.
  state.listedBytes += uint32_t(uint64_t(itemSize) * repeat);
}

void resetDataListing() {
  while (portions) {
    // Read before the free, which takes the link away with the portion.
    Portion* previous = portions->previous;
    std::free(portions);
    portions = previous;
  }
  // Null makes the next newListingTextBlock allocate a new portion.
  portionNext = portionEnd = nullptr;
}
