/*
 * Reads number, character and string constants from a cursor over the source text and turns them
 * into values, types and buffered text. For a number, collectNumberDigits comes first: it starts
 * tokenText afresh, and convertIntegerConstant or scanFloatingConstant goes on from the same
 * cursor and converts what tokenText holds. Strings collect in literals.stringBuffer behind a
 * length given by the caller, and widenStringLiteral can then rewrite that buffer in place. The
 * marks in literals link the steps, and messages pass through report, which holds some back while
 * reportsSuppressed is set.
 */
#include "preprocessor/literals.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/front_end_state.h"
#include "base/options.h"
#include "crt_errno.h"
#include "crt_stdlib.h"

// The mark wide is only read and cleared here, never set. A string that closes normally leaves it
// set, while a character constant, an unclosed string and an overflowing one clear it.
LiteralState literals;

namespace {

// The largest value that still gets the first type of an IntegerTypeRule.
constexpr uint32_t int32Max = 0x7FFFFFFFu;

// ---- the cursor ----

bool atLineEnd(const LiteralCursor& c) { return c.current >= c.end || *c.current == '\n'; }
// Looks at the range alone, so a newline inside it is ordinary text; readStringizedText depends on
// that.
bool atRangeEnd(const LiteralCursor& c) { return c.current >= c.end; }

// The current byte; a newline at the end of the range.
uint8_t peek(const LiteralCursor& c) { return atRangeEnd(c) ? uint8_t('\n') : uint8_t(*c.current); }

// The cursor's start must be the position of lineStart, because the byte distance from there is
// added to both columns: with start at column 1, a byte 4 further on is at column 5.
SourcePosition positionOf(const LiteralCursor& c, const char* at) {
  SourcePosition p = c.start;
  int32_t distance = int32_t(at - c.lineStart);
  p.column += distance;
  p.consoleColumn += distance;
  return p;
}

SourcePosition here(const LiteralCursor& c) { return positionOf(c, c.current); }

// Column 0 marks a message that concerns the literal or token as a whole and not one character of
// it.
SourcePosition lineLevel(SourcePosition p) {
  p.column = 0;
  p.consoleColumn = 0;
  return p;
}

// ---- character classes ----

bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool isOctalDigit(uint8_t b) { return b >= '0' && b <= '7'; }
bool isLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool isIdentifierChar(uint8_t b) { return isLetter(b) || isDigit(b) || b == '_'; }

// 16 for a byte that is no hexadecimal digit.
uint32_t hexValue(uint8_t b) {
  if (isDigit(b)) return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return 16;
}

// Without a table no byte is a lead byte, so text is then read byte by byte even in double-byte
// mode.
bool isLeadByte(uint8_t b) { return literals.leadBytes && literals.leadBytes[b]; }
// Wide literals and /Sn read double-byte characters.
bool doubleByteMode() { return literals.wide || optionRecord.on(OPT_Sn); }

// Only the range end stops it by itself; a newline stops it because the tests passed in reject
// one.
void skipWhile(LiteralCursor& c, bool (*test)(uint8_t)) {
  while (!atRangeEnd(c) && test(uint8_t(*c.current))) ++c.current;
}

// The trail byte after a lead byte; 0, and nothing consumed, when the line ends.
uint8_t takeTrailByte(LiteralCursor& c) {
  // The newline stays unread, so the caller's loop still finds the line end. Callers report
  // KJT0435 for a result of 0, which therefore also covers a trail byte that is itself 0.
  if (atLineEnd(c)) return 0;
  return uint8_t(*c.current++);
}

// ---- messages ----

// What the first reading of a macro expansion keeps back; it is read again later.
constexpr const msg::MessageId* suppressibleMessages[] = {
    &msg::KJT0240, &msg::KJT0241, &msg::KJT0418, &msg::KJT0399,
    &msg::KJT0464, &msg::KJT0416, &msg::KJT0417,
};

// Compares addresses, so callers must pass the msg object itself; a copy with the same content
// would not be recognised.
bool suppressed(const msg::MessageId& id) {
  if (!literals.reportsSuppressed) return false;
  for (const msg::MessageId* s : suppressibleMessages)
    if (s == &id) return true;
  return false;
}

void report(const msg::MessageId& id, const SourcePosition& position, const char* insert = "") {
  if (!suppressed(id)) reportDiagnostic(id, position, insert, nullptr);
}


// ---- integer constants ----

enum IntegerSuffix { SUFFIX_NONE, SUFFIX_LONG, SUFFIX_UNSIGNED, SUFFIX_UNSIGNED_LONG };

bool isLongLetter(uint8_t b) { return b == 'l' || b == 'L'; }
bool isUnsignedLetter(uint8_t b) { return b == 'u' || b == 'U'; }

// Takes l and u in either order and case, but a second letter only when it is of the other kind.
// In 10ul both are consumed; in 10ll the second l stays behind, and convertIntegerConstant reports
// it as a stray identifier character.
IntegerSuffix readIntegerSuffix(LiteralCursor& c) {
  uint8_t first = peek(c);
  bool isLong = isLongLetter(first);
  if (!isLong && !isUnsignedLetter(first)) return SUFFIX_NONE;
  ++c.current;
  uint8_t second = peek(c);
  if (isLong ? isUnsignedLetter(second) : isLongLetter(second)) {
    ++c.current;
    return SUFFIX_UNSIGNED_LONG;
  }
  return isLong ? SUFFIX_LONG : SUFFIX_UNSIGNED;
}

struct IntegerType {
  uint8_t sizeKind;
  uint8_t sign;
};

// The type of a constant by its suffix: the first when the value fits in int32,
// else the second.
struct IntegerTypeRule {
  IntegerType small;
  IntegerType large;
};

constexpr IntegerType intType{SK_INT, SIGN_SIGNED};
constexpr IntegerType unsignedIntType{SK_INT, SIGN_UNSIGNED};
constexpr IntegerType longType{SK_LONG, SIGN_SIGNED};
constexpr IntegerType unsignedLongType{SK_LONG, SIGN_UNSIGNED};

// Indexed by IntegerSuffix, so the rows must keep the order of that enumeration.
constexpr IntegerTypeRule decimalRules[] = {
    /* SUFFIX_NONE */ {intType, unsignedLongType},
    /* SUFFIX_LONG */ {longType, unsignedLongType},
    /* SUFFIX_UNSIGNED */ {unsignedIntType, unsignedIntType},
    /* SUFFIX_UNSIGNED_LONG */ {unsignedLongType, unsignedLongType},
};
// Octal and hexadecimal constants without a suffix stay within int's size.
constexpr IntegerTypeRule leadingZeroRule{intType, unsignedIntType};

// The leading zero matters only without a suffix: 0x80000000 becomes unsigned int, while
// 2147483648 and 0x80000000L become unsigned long. A plain 0 also counts as having a leading zero,
// but is int under either rule.
IntegerType integerTypeOf(IntegerSuffix suffix, uint32_t value) {
  const IntegerTypeRule& rule =
      suffix == SUFFIX_NONE && literals.leadingZero ? leadingZeroRule : decimalRules[suffix];
  return value <= int32Max ? rule.small : rule.large;
}

TypeDesc scalarType(int16_t code, IntegerType form) {
  TypeDesc t;
  t.code = code;
  t.sizeKind = form.sizeKind;
  t.sign = form.sign;
  completeScalarType(&t);
  return t;
}

struct IntegerConversion {
  uint32_t value = 0;
  bool rangeError = false;
};

// Expects tokenText to hold the digits and prefix alone, as a suffix would stop the conversion and
// mark the constant bad. Base 0 lets the prefix decide: 017 gives 15, 0x1F gives 31, and 089 stops
// at the 8 with value 0. A constant that is already bad, or read with conversion off, gets 0 and
// no range error.
IntegerConversion convertDigits() {
  IntegerConversion result;
  if (literals.badConstant || literals.conversionOff) return result;
  // A successful conversion does not reset the error number, so an old value would look like a
  // range error.
  crt::errno_ = 0;
  char* stop = nullptr;
  result.value = crt::strtoul(tokenText.text, &stop, 0);
  // An 8 or 9 after a leading zero stops the octal conversion early.
  if (stop && *stop) literals.badConstant = true;
  result.rangeError = crt::errno_ == crt::ERR_OUT_OF_RANGE;
  return result;
}

// ---- floating constants ----

struct FloatingConversion {
  bool rangeError = false;
  bool complete = true;  // the whole text was converted
};

double hostStrtod(const char* text, FloatingConversion& conversion) {
  char* stop = nullptr;
  // strtod sets errno on failure but does not clear it on success, hence the reset before the
  // call.
  errno = 0;
  double d = std::strtod(text, &stop);
  conversion.rangeError = errno == ERANGE;
  conversion.complete = *stop == 0;
  return d;
}

// Parses as a double first and narrows afterwards. At LANG_MIG the suffix does not narrow: both
// value and type stay double.
void convertFloat(TokenValue& value, TypeDesc& type, FloatingConversion& conversion) {
  double d = hostStrtod(tokenText.text, conversion);
  if (optionRecord.byte(OB_LANGUAGE_LEVEL) == LANG_MIG) {
    value.doubleValue = d;
    type = scalarType(TC_FLOATING, {SK_DOUBLE, SIGN_NONE});
    return;
  }
  // A double beyond float's range has no float value; the x87 store gives infinity.
  literals.outOfRange = d > double(FLT_MAX) || d < -double(FLT_MAX);
  constexpr float infinity = std::numeric_limits<float>::infinity();
  value.floatValue = literals.outOfRange ? (d > 0 ? infinity : -infinity) : float(d);
  type = scalarType(TC_FLOATING, {SK_FLOAT, SIGN_NONE});
}

void convertLongDouble(TokenValue& value, TypeDesc& type, FloatingConversion& conversion) {
  char* stop = nullptr;
  value.longDoubleValue = std::strtold(tokenText.text, &stop);
  conversion.complete = *stop == 0;
  type = scalarType(TC_FLOATING, {SK_LONG_DOUBLE, SIGN_NONE});
}

void convertDouble(TokenValue& value, TypeDesc& type, FloatingConversion& conversion) {
  value.doubleValue = hostStrtod(tokenText.text, conversion);
  type = scalarType(TC_FLOATING, {SK_DOUBLE, SIGN_NONE});
}

using FloatingConverter = void (*)(TokenValue&, TypeDesc&, FloatingConversion&);

struct FloatingSuffix {
  char letter;
  FloatingConverter convert;
};

constexpr FloatingSuffix floatingSuffixes[] = {
    {'f', convertFloat}, {'F', convertFloat}, {'l', convertLongDouble}, {'L', convertLongDouble},
};

// The converter of the suffix at the cursor, which is consumed; none for no suffix.
FloatingConverter takeFloatingSuffix(LiteralCursor& c) {
  uint8_t b = peek(c);
  for (const FloatingSuffix& s : floatingSuffixes)
    if (s.letter == char(b)) {
      ++c.current;
      return s.convert;
    }
  return nullptr;
}

// '.', digits, and an exponent; an exponent without digits sets the bad mark.
void readFloatingText(LiteralCursor& c) {
  if (peek(c) == '.') ++c.current;
  skipWhile(c, isDigit);
  uint8_t b = peek(c);
  if (b != 'e' && b != 'E') return;
  ++c.current;
  b = peek(c);
  if (b == '+' || b == '-') ++c.current;
  // Remembered behind the sign, so that 1e+ is found to have no exponent digits while 1e+5 passes.
  const char* digits = c.current;
  skipWhile(c, isDigit);
  if (c.current == digits) literals.badConstant = true;
}

// ---- character constants ----

int32_t signExtend(uint32_t value, uint32_t bits) {
  // An empty constant has no sign bit, and the shift below would be by a wrapped-around count.
  if (bits == 0) return 0;
  uint32_t sign = 1u << (bits - 1);
  value &= (sign << 1) - 1;
  // Flipping the sign bit and subtracting it again spreads it upwards: 0xFF with 8 bits gives 0x7F
  // - 0x80 = -1, while 0x41 comes back unchanged.
  return int32_t((value ^ sign) - sign);
}

// One character of a character constant, ORed into the value.
uint32_t readConstantCharacter(LiteralCursor& c) {
  const char* at = c.current;
  uint8_t b = uint8_t(*c.current);
  if (b == '\\') {
    uint32_t e = readEscapeSequence(c);
    // Outside double-byte mode, or when the high byte is no lead byte, only the low byte of the
    // escape counts.
    if (!doubleByteMode() || !isLeadByte(uint8_t(e >> 8))) return e & 0xFF;
    if ((e & 0xFF) == 0) report(msg::KJT0435, positionOf(c, at));
    return e & 0xFFFF;
  }
  ++c.current;
  if (!doubleByteMode() || !isLeadByte(b)) return b;
  uint8_t trail = takeTrailByte(c);
  if (trail == 0) report(msg::KJT0435, positionOf(c, at));
  return uint32_t(b) << 8 | trail;
}

struct CharacterCount {
  uint32_t value = 0;
  uint32_t bytes = 0;
  const char* closing = nullptr;  // the closing quote, or where the line ended
};

// Each character shifts the earlier ones up, so 'ab' gives 0x6162 with 2 bytes. In a narrow
// constant of more than four single-byte characters the first ones fall out at the top: 'abcde'
// keeps 0x62636465.
CharacterCount readConstantCharacters(LiteralCursor& c) {
  CharacterCount count;
  const uint32_t shift = literals.wide ? 16 : 8;
  const uint32_t width = literals.wide ? 2 : 1;
  // At the end of the range peek gives a newline, not a quote, so the loop body is entered and its
  // line-end test finishes the constant.
  while (peek(c) != '\'') {
    count.value <<= shift;
    // Counted before the line-end test, so an opening quote directly followed by the line end has
    // one byte and draws KJT0419 but not KJT0399 as well.
    count.bytes += width;
    if (atLineEnd(c)) {
      count.closing = c.current;
      report(msg::KJT0419, here(c));
      // The newline is consumed here; closing was saved first so that later messages still point
      // at the line end.
      if (!atRangeEnd(c)) ++c.current;
      return count;
    }
    count.value |= readConstantCharacter(c);
  }
  count.closing = c.current++;
  return count;
}

// ---- string literals ----

void storeByte(uint32_t& length, uint8_t b) { literals.stringBuffer[length++] = char(b); }

// Splits the escape's result into bytes. With 0x81 as a lead byte, \x8140 stores both bytes, and
// \x81 alone stores 0x81 and a zero trail byte with KJT0435. If the high byte is no lead byte it
// is dropped, so \x4142 stores only 0x42.
void storeEscape(uint32_t& length, LiteralCursor& c) {
  const char* backslash = c.current;
  uint32_t e = readEscapeSequence(c);
  uint8_t high = uint8_t(e >> 8);
  uint8_t low = uint8_t(e);
  if (!doubleByteMode()) return storeByte(length, low);
  if (isLeadByte(high)) {
    storeByte(length, high);
    storeByte(length, low);
    if (low == 0) report(msg::KJT0435, positionOf(c, backslash));
  } else if (high == 0 && isLeadByte(low)) {
    storeByte(length, low);
    storeByte(length, 0);
    report(msg::KJT0435, positionOf(c, backslash));
  } else {
    storeByte(length, low);
  }
}

// Stores two bytes after a single check of the limit, so it can end one byte above
// stringBufferLimit. A trail byte missing at the line end is stored as 0.
void storeDoubleByte(uint32_t& length, LiteralCursor& c) {
  const char* lead = c.current;
  storeByte(length, uint8_t(*c.current++));
  uint8_t trail = takeTrailByte(c);
  storeByte(length, trail);
  if (trail == 0) report(msg::KJT0435, positionOf(c, lead));
}

// The closing zero byte is not part of the returned length, so a later call with that length
// overwrites it and continues the text.
uint32_t endLiteral(uint32_t length) {
  literals.stringBuffer[length] = 0;
  literals.insideStringLiteral = false;
  return length;
}

// The buffer is full: the rest of the literal is dropped.
uint32_t skipOverflowingLiteral(LiteralCursor& c) {
  report(msg::KJT0429, lineLevel(c.start));
  while (!atLineEnd(c) && *c.current != '"') {
    uint8_t b = uint8_t(*c.current++);
    // A backslash or lead byte takes its successor along, so an escaped quote does not end the
    // skipping too early.
    bool pairs = b == '\\' || (doubleByteMode() && isLeadByte(b));
    if (pairs && !atLineEnd(c)) ++c.current;
  }
  if (!atLineEnd(c)) ++c.current;
  literals.wide = false;
  // Cuts back to the limit, which also drops the extra byte a double-byte store may have put
  // there.
  return endLiteral(stringBufferLimit);
}

bool bufferFull(uint32_t length) { return length >= stringBufferLimit; }

// A stringized macro argument: the text as it stands, up to the end of the range,
// whose last double quote closes the literal.
uint32_t readStringizedText(uint32_t length, LiteralCursor& c) {
  while (!atRangeEnd(c)) {
    // Only a quote in the very last place closes the text; quotes and backslashes before it are
    // copied unchanged. After the opening quote, a range holding a"b" gives a"b.
    if (c.current + 1 == c.end && *c.current == '"') {
      ++c.current;
      break;
    }
    if (bufferFull(length)) {
      report(msg::KJT0429, lineLevel(c.start));
      c.current = c.end;
      return endLiteral(stringBufferLimit);
    }
    storeByte(length, uint8_t(*c.current++));
  }
  return endLiteral(length);
}

}  // namespace

void initLiteralState() { literals = LiteralState{}; }

void appendTokenText(const char* text, uint32_t length, const LiteralCursor& cursor) {
  // Added in 64 bits so that the sum cannot wrap. When the piece does not fit, the text collected
  // so far is dropped and the buffer starts again with the new piece.
  if (uint64_t(tokenText.length) + length > tokenTextLimit) {
    report(msg::KJT0415, lineLevel(cursor.start));
    tokenText.length = 0;
    // A piece longer than the buffer keeps its end, the part nearest the cursor.
    if (length > tokenTextLimit) {
      text += length - tokenTextLimit;
      length = tokenTextLimit;
    }
  }
  std::memcpy(tokenText.text + tokenText.length, text, length);
  tokenText.length += length;
  // The number conversions read tokenText as a C string, so it must end in a zero byte after each
  // append.
  tokenText.text[tokenText.length] = 0;
}

// Leaves the digits in tokenText with any 0x prefix, as convertDigits needs it to choose the base.
// The cursor stops at the first character behind them, and the result tells whether the constant
// is hexadecimal.
bool collectNumberDigits(LiteralCursor& cursor) {
  tokenText.length = 0;
  tokenText.text[0] = 0;
  literals.badConstant = false;
  literals.leadingZero = peek(cursor) == '0';
  const char* first = cursor.current;
  skipWhile(cursor, isDigit);
  uint8_t next = peek(cursor);
  // The x counts only after a single 0: in 00x1 the digits end at 00 and the x is left at the
  // cursor.
  bool hexadecimal = cursor.current - first == 1 && *first == '0' && (next == 'x' || next == 'X');
  if (hexadecimal) {
    ++cursor.current;
    const char* digits = cursor.current;
    skipWhile(cursor, [](uint8_t b) { return hexValue(b) < 16; });
    // The mark makes convertDigits skip a bare 0x, so its value is 0 and convertIntegerConstant
    // reports KJT0416.
    if (cursor.current == digits) literals.badConstant = true;
  }
  appendTokenText(first, uint32_t(cursor.current - first), cursor);
  return hexadecimal;
}

uint32_t convertIntegerConstant(TypeDesc& type, LiteralCursor& cursor) {
  // Must run before the suffix is appended to tokenText at the end, or the conversion would stop
  // at the suffix letter.
  IntegerConversion conversion = convertDigits();
  const char* suffixStart = cursor.current;
  IntegerSuffix suffix = readIntegerSuffix(cursor);
  type = scalarType(TC_INTEGER, integerTypeOf(suffix, conversion.value));
  // A malformed constant gets one message: 12abc draws KJT0416, and the rest of the identifier
  // characters is skipped and kept in the token text. A range error is reported only for a
  // well-formed constant.
  if (isIdentifierChar(peek(cursor)) || literals.badConstant) {
    report(msg::KJT0416, here(cursor));
    skipWhile(cursor, isIdentifierChar);
  } else if (conversion.rangeError) {
    report(msg::KJT0417, here(cursor));
  }
  appendTokenText(suffixStart, uint32_t(cursor.current - suffixStart), cursor);
  return conversion.value;
}

// Continues behind the digits that collectNumberDigits left in tokenText, so for 12.5e3 the cursor
// starts at the point and the appended piece is ".5e3".
void scanFloatingConstant(TokenValue& value, TypeDesc& type, LiteralCursor& cursor) {
  literals.badConstant = false;
  literals.outOfRange = false;
  value = TokenValue{};
  const char* first = cursor.current;
  readFloatingText(cursor);
  FloatingConversion conversion;
  // Under this option the constant is only skipped: the value stays as initialised, the type is
  // double whatever the suffix, and tokenText is not extended.
  if (optionRecord.on(OPT_P)) {
    takeFloatingSuffix(cursor);
    type = scalarType(TC_FLOATING, {SK_DOUBLE, SIGN_NONE});
  } else {
    // Appended before the suffix is taken, so that the converters see a number without a trailing
    // letter.
    appendTokenText(first, uint32_t(cursor.current - first), cursor);
    // The conversion then sees a complete exponent.
    if (literals.badConstant) appendTokenText("00", 2, cursor);
    FloatingConverter convert = takeFloatingSuffix(cursor);
    (convert ? convert : convertDouble)(value, type, conversion);
    if (!conversion.complete) literals.badConstant = true;
  }
  if (isIdentifierChar(peek(cursor)) || literals.badConstant) {
    report(msg::KJT0300, here(cursor));
    skipWhile(cursor, isIdentifierChar);
  } else if (conversion.rangeError || literals.outOfRange) {
    report(msg::KJT0307, here(cursor));
  }
}

// Starts on the opening quote and ends behind the closing one. A wide constant keeps only its last
// character, so L'ab' gives 0x0062.
int32_t readCharacterConstant(LiteralCursor& cursor) {
  literals.insideCharacterConstant = true;
  ++cursor.current;
  CharacterCount count = readConstantCharacters(cursor);
  literals.insideCharacterConstant = false;
  SourcePosition closing = positionOf(cursor, count.closing);
  if (count.bytes > 4 && checkEnabled(OPT_Kb)) report(msg::KJT0464, closing);
  else if (count.bytes == 0) report(msg::KJT0399, closing);
  if (literals.wide) {
    literals.wide = false;
    return int32_t(count.value & 0xFFFF);
  }
  // Four or more bytes already fill the result, and signExtend could not shift by more than 32
  // bits. Below that, '\xFF' gives -1 where plain char is signed and 255 where it is unsigned.
  if (driverImport.plainCharUnsigned || count.bytes >= 4) return int32_t(count.value);
  return signExtend(count.value, 8 * count.bytes);
}

// Starts on the backslash and leaves the cursor behind the escape. The result fits in 8 bits,
// except that a hexadecimal escape in double-byte mode may fill 16.
uint32_t readEscapeSequence(LiteralCursor& cursor) {
  struct SimpleEscape {
    char letter;
    uint8_t value;
  };
  static constexpr SimpleEscape simpleEscapes[] = {
      {'a', 7},  {'b', 8},   {'f', 12}, {'n', 10}, {'r', 13}, {'t', 9},
      {'v', 11}, {'\\', 92}, {'\'', 39}, {'"', 34}, {'?', 63},
  };
  const char* backslash = cursor.current++;
  if (atLineEnd(cursor)) {
    // Only a range that ends on a backslash gets here; the backslash stands for itself.
    report(msg::KJT0418, here(cursor));
    return '\\';
  }
  uint8_t letter = uint8_t(*cursor.current);
  for (const SimpleEscape& e : simpleEscapes)
    if (e.letter == char(letter)) {
      ++cursor.current;
      return e.value;
    }
  if (letter == 'x') {
    // Saved before the cursor moves on, so a message about missing digits points at the x.
    SourcePosition at = here(cursor);
    const char* digits = ++cursor.current;
    uint32_t value = 0;
    while (!atRangeEnd(cursor) && hexValue(uint8_t(*cursor.current)) < 16)
      value = value << 4 | hexValue(uint8_t(*cursor.current++));
    if (cursor.current == digits) {
      report(msg::KJT0418, at, "x");
      return 'x';
    }
    // In single-byte mode \x141 exceeds the limit, draws KJT0241 and keeps 0x41; in double-byte
    // mode it is returned whole.
    uint32_t limit = doubleByteMode() ? 0xFFFF : 0xFF;
    if (value > limit) report(msg::KJT0241, positionOf(cursor, backslash));
    return value & limit;
  }
  if (isOctalDigit(letter)) {
    uint32_t value = 0;
    // Takes at most three digits, so \1234 is the character 83 followed by a 4. Three digits can
    // reach 511: \777 draws KJT0240 and gives 0xFF.
    for (int n = 0; n < 3 && !atRangeEnd(cursor) && isOctalDigit(uint8_t(*cursor.current)); ++n)
      value = value * 8 + uint32_t(*cursor.current++ - '0');
    if (value > 255) report(msg::KJT0240, positionOf(cursor, backslash));
    return value & 0xFF;
  }
  // An unknown escape stands for its letter: \q is reported with q as the insert and gives q.
  const char insert[2] = {char(letter), 0};
  report(msg::KJT0418, here(cursor), insert);
  ++cursor.current;
  return letter;
}

// Starts on the opening quote and writes from the given length on, so a literal can be added to
// text already in the buffer. Returns the new total without the closing zero byte.
uint32_t readStringLiteral(uint32_t length, LiteralCursor& cursor) {
  literals.insideStringLiteral = true;
  ++cursor.current;
  // A run can end one byte above the limit (a double-byte store that began below
  // it); a caller's length beyond that has no room behind it.
  if (length > stringBufferLimit + 1) length = stringBufferLimit + 1;
  if (literals.stringizing) return readStringizedText(length, cursor);
  for (;;) {
    // The newline is left unread here, unlike in a character constant.
    if (atLineEnd(cursor)) {
      report(msg::KJT0400, here(cursor));
      literals.wide = false;
      break;
    }
    uint8_t b = uint8_t(*cursor.current);
    // The quote is tested before the limit, so a literal that fills the buffer exactly still
    // closes without KJT0429.
    if (b == '"') {
      ++cursor.current;
      break;
    }
    // At or past the limit: a double-byte store may have stepped over it.
    if (bufferFull(length)) return skipOverflowingLiteral(cursor);
    if (b == '\\') storeEscape(length, cursor);
    else if (doubleByteMode() && isLeadByte(b)) storeDoubleByte(length, cursor);
    else storeByte(length, uint8_t(*cursor.current++));
  }
  return endLiteral(length);
}

// Turns each character into two bytes, low byte first. "ab" becomes 61 00 62 00 and two zero
// bytes, with length 5: as with endLiteral, the last zero byte is not counted.
uint32_t widenStringLiteral(uint32_t length, const SourcePosition& line) {
  // A separate buffer is needed because the output grows faster than the input is read and would
  // overwrite characters still to come.
  uint8_t wideText[stringBufferSize];
  const auto* narrow = reinterpret_cast<const uint8_t*>(literals.stringBuffer);
  if (length > stringBufferSize - 2) length = stringBufferSize - 2;
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < length;) {
    uint32_t ch = narrow[i++];
    // A lead byte and its trail byte form one wide character, so 81 40 becomes 0x8140, stored as
    // 40 81. A lead byte at the very end is widened alone.
    if (isLeadByte(uint8_t(ch)) && i < length) ch = ch << 8 | narrow[i++];
    // Stops before a character that does not fit whole, so no half character is stored.
    if (bytes + 2 > stringBufferLimit) {
      report(msg::KJT0429, lineLevel(line));
      break;
    }
    wideText[bytes++] = uint8_t(ch);
    wideText[bytes++] = uint8_t(ch >> 8);
  }
  wideText[bytes] = 0;
  wideText[bytes + 1] = 0;
  std::memcpy(literals.stringBuffer, wideText, bytes + 2);
  return bytes + 1;
}

namespace {

void releaseLiteralState() {
  literals = LiteralState{};
}
// The variable exists for its initialiser, which registers the release function during static
// initialisation.
const bool stateReleaseRegistered = registerStateRelease(releaseLiteralState);

}  // namespace
