/* The input engine behind the scanf family: it reads a source one character
   at a time with one character of push-back, matches the input against a
   format and stores the converted fields through the pointer arguments.
   Numbers are gathered as text and converted by strtol, strtoul, strtold and
   _strtodieee. Built without a run-time environment (CRT_SUBSYSTEM) it is
   _StringScan: it reads strings only, has no wide conversions and converts
   floating fields with _atold and _atofieee. */
#include <limits.h>
#include <locale.h>
#include <string.h>

#include "crt_internal.h"
#include "integer_text.h"

/* The results of a directive besides the characters it consumed. */
enum { INPUT_FAILURE = -1, MATCHING_FAILURE = -3, NOT_A_CONVERSION = -6 };
enum { NOT_READ = -2, FLOAT_TEXT_LIMIT = 4950 };

static int stringGet(ScanSource* in) {
  const unsigned char* cursor = in->source;
  if (*cursor == 0) return -1;
  in->source = (void*)(cursor + 1);
  return *cursor;
}
static void stringUnget(int c, ScanSource* in) {
  if (c != -1) in->source = (char*)in->source - 1;
}
#if !CRT_SUBSYSTEM
static int streamGet(ScanSource* in) { return _getcx(in->source); }
static void streamUnget(int c, ScanSource* in) {
  if (c != -1) _CrtUngetc(c, in->source);
}
static int consoleGet(ScanSource* in) {
  (void)in;
  return _getche();
}
static void consoleUnget(int c, ScanSource* in) {
  (void)in;
  if (c != -1) _ungetch(c);
}
#endif

static int isSpace(int c) { return c >= 0 && (_CrtClassBits((unsigned char)c) & CT_SPACE); }
static int isDigit(int c) { return c >= 0 && (_CrtClassBits((unsigned char)c) & CT_DIGIT); }

/* Skips white space: how much. */
static int skipSpace(ScanSource* in) {
  int n = 0, c;
  while (isSpace(c = in->get(in))) ++n;
  in->unget(c, in);
  return n;
}

/* One character that must be ch: 1, or the failure with the character pushed back. */
static int matchCharacter(ScanSource* in, int ch) {
  int c = in->get(in);
  if (c == ch) return 1;
  in->unget(c, in);
  return c == -1 ? INPUT_FAILURE : MATCHING_FAILURE;
}

/* A field read within its width: c is the character read last, NOT_READ when
   the width was used up before it. */
typedef struct {
  ScanSource* in;
  int width;
  int consumed;
  int c;
} Field;

static int peek(Field* f) { return f->c = f->width > 0 ? f->in->get(f->in) : NOT_READ; }
static void accept(Field* f) { --f->width, ++f->consumed; }
/* Pushes back the character that ended the field. */
static void finish(Field* f) {
  if (f->c != NOT_READ) f->in->unget(f->c, f->in);
}

/* The next pointer argument, or null for a suppressed directive. */
static void* takePointer(ScanSpec* spec) { return spec->suppress ? 0 : *spec->arguments++; }

/* A numeric field with a null pointer is read but not counted. */
static void* takeNumericPointer(ScanSpec* spec) {
  void* to = takePointer(spec);
  if (to == 0) spec->suppress = 1;
  return to;
}

static void storeInteger(const ScanSpec* spec, void* to, uint32_t value) {
  if (to == 0) return;
  if (spec->conversion == 'p') *(void**)to = (void*)(uintptr_t)value;
  else if (spec->size == 'h') *(uint16_t*)to = (uint16_t)value;
  else *(uint32_t*)to = value;
}

/* The base of an integer conversion (0: from the prefix) and the digits kept,
   one more than a 32-bit value needs. */
static int integerBase(char conversion) {
  static const char conversions[] = "diouxXp";
  static const int8_t bases[] = {10, 0, 8, 10, 16, 16, 16};
  return bases[strchr(conversions, conversion) - conversions];
}
static int keptDigits(int base) { return base == 10 ? 11 : base == 16 ? 9 : 12; }

/* The prefix: a 0 (and an x) of base 16, or the 0 or 0x that sets base 0's
   base. Whether it ended with a 0; *prefixed when an x was consumed. */
static int readPrefix(Field* f, int* base, int* prefixed) {
  int lastZero = 0;
  if ((*base == 16 || *base == 0) && f->c == '0') {
    accept(f);
    lastZero = 1;
    if (peek(f) == 'x' || f->c == 'X') {
      accept(f);
      *base = 16, *prefixed = 1, lastZero = 0;
      peek(f);
    }
  }
  if (*base == 0) *base = lastZero ? 8 : 10;
  return lastZero;
}

static int integerField(ScanSpec* spec, ScanSource* in, int consumed) {
  void* to = takeNumericPointer(spec);
  int base = integerBase(spec->conversion), sign = 0, prefixed = 0, lastZero, stored = 0, n = 0;
  char text[16];
  Field f = {in, spec->width, 0, 0};
  (void)consumed;
  if (spec->width == 0) return storeInteger(spec, to, 0), 0;
  f.consumed = skipSpace(in);
  if (peek(&f) == '+' || f.c == '-') {
    text[n++] = (char)f.c, sign = 1;
    accept(&f);
    if (f.width == 0) return MATCHING_FAILURE;
    peek(&f);
  }
  text[n++] = '0';
  lastZero = readPrefix(&f, &base, &prefixed);
  for (; f.c >= 0 && _CrtDigitValue((char)f.c) < (uint32_t)base; peek(&f)) {
    accept(&f);
    lastZero = f.c == '0';
    if ((stored > 0 || f.c != '0') && stored < keptDigits(base)) text[n + stored++] = (char)f.c;
  }
  finish(&f);
  if (stored == 0 && !lastZero)
    return prefixed || f.c != -1 || sign ? MATCHING_FAILURE : INPUT_FAILURE;
  text[n + stored] = 0;
  storeInteger(spec, to, strchr("di", spec->conversion) ? (uint32_t)strtol(text, 0, base)
                                                       : (uint32_t)strtoul(text, 0, base));
  return f.consumed;
}

/* Converts a floating field's text and stores it at the field's width, with
   the x87 exceptions masked (the store of a denormal or of a float out of
   range would trap under the library's word). */
static void storeFloating(const ScanSpec* spec, void* to, const char* text) {
  X87Environment saved;
  _CrtMaskX87(&saved);
  if (spec->size == 'L') {
#if CRT_SUBSYSTEM
    long double v = _atold(text);
#else
    long double v = strtold(text, 0);
#endif
    if (to != 0) memcpy(to, &v, 10);
  } else {
#if CRT_SUBSYSTEM
    double v = _atofieee(text);
#else
    double v = _strtodieee(text, 0);
#endif
    if (to != 0 && spec->size == 'l') *(double*)to = v;
    else if (to != 0) *(float*)to = (float)v;
  }
  _CrtRestoreX87(&saved);
}

/* The rest of an upper-case word in either case; 0 when a letter does not fit
   (it is pushed back). */
static int matchWord(Field* f, const char* word) {
  for (; *word; ++word) {
    int c = f->in->get(f->in);
    if (c != *word && c != *word + ('a' - 'A')) return f->in->unget(c, f->in), 0;
    ++f->consumed;
  }
  return 1;
}

/* NAN, INF or INFINITY, its first letter in f->c: the word as strtod reads it
   after the sign, or null when it does not fit. */
static const char* specialWord(Field* f) {
  int c;
  ++f->consumed;
  if (f->c == 'N' || f->c == 'n') return matchWord(f, "AN") ? "nan" : 0;
  if (!matchWord(f, "NF")) return 0;
  c = f->in->get(f->in);
  if (c != 'I' && c != 'i') return f->in->unget(c, f->in), "inf";
  ++f->consumed;
  return matchWord(f, "NITY") ? "inf" : 0;
}

/* The mantissa and exponent characters of a floating field into text from n
   on; whether it holds a digit and, after an e, an exponent digit. */
static int readFloatText(Field* f, char* text, int n) {
  char point = _CrtDecimalPoint();
  int digit = 0, significant = 0, havePoint = 0, exponent = 0, exponentDigit = 0, exponentSign = 0;
  for (; f->c >= 0; peek(f)) {
    int c = f->c, keep = 1;
    if (isDigit(c) && exponent) {
      exponentDigit = 1;
    } else if (isDigit(c)) {
      digit = 1;
      keep = significant |= c != '0';
    } else if (exponent) {
      if ((c != '+' && c != '-') || exponentSign || exponentDigit) break;
      exponentSign = 1;
    } else if ((c == 'e' || c == 'E') && digit) {
      exponent = 1;
    } else if (c == point && !havePoint) {
      havePoint = significant = 1;
    } else {
      break;
    }
    accept(f);
    if (keep && n < FLOAT_TEXT_LIMIT) text[n++] = (char)c;
  }
  text[n] = 0;
  return digit && (!exponent || exponentDigit);
}

static int floatingField(ScanSpec* spec, ScanSource* in, int consumed) {
  void* to = takeNumericPointer(spec);
  char text[FLOAT_TEXT_LIMIT + 1];
  int n = 0;
  Field f = {in, spec->width, 0, 0};
  (void)consumed;
  if (spec->width == 0) return storeFloating(spec, to, "0"), 0;
  f.consumed = skipSpace(in);
  if (peek(&f) == '+' || f.c == '-') {
    text[n++] = (char)f.c;
    accept(&f);
    if (f.width == 0) return MATCHING_FAILURE;
    peek(&f);
  }
  if (spec->ieee && f.c > 0 && strchr("NnIi", f.c)) {
    const char* word = specialWord(&f);
    if (word == 0) return MATCHING_FAILURE;
    strcpy(text + n, word);
    return storeFloating(spec, to, text), f.consumed;
  }
  text[n++] = '0';
  if (!readFloatText(&f, text, n)) {
    finish(&f);
    return f.c == -1 && text[0] == '0' && text[1] == 0 ? INPUT_FAILURE : MATCHING_FAILURE;
  }
  finish(&f);
  storeFloating(spec, to, text);
  return f.consumed;
}

/* c: up to width characters, no terminator. */
static int characterField(ScanSpec* spec, ScanSource* in) {
  char* to = takePointer(spec);
  int n = 0, c;
  if (spec->width == 0) return 0;
  while (n < spec->width && (c = in->get(in)) != -1) {
    if (to != 0) to[n] = (char)c;
    ++n;
  }
  return n == 0 ? INPUT_FAILURE : n;
}

/* Whether c belongs to the field of s or of a scan set. */
static int fitsText(const ScanSpec* spec, int c) {
  if (spec->conversion == 's') return !isSpace(c);
  return (memchr(spec->set, c, (size_t)spec->setLength) != 0) == (spec->conversion == '[');
}

/* s and the scan sets: the characters that fit, and a terminator. */
static int textField(ScanSpec* spec, ScanSource* in) {
  char* to = takePointer(spec);
  int n = 0;
  Field f = {in, spec->width, 0, 0};
  if (spec->width > 0 && spec->conversion == 's') f.consumed = skipSpace(in);
  for (; peek(&f) >= 0 && fitsText(spec, f.c); ++n) {
    accept(&f);
    if (to != 0) to[n] = (char)f.c;
  }
  finish(&f);
  if (n == 0 && spec->width > 0) return f.c == -1 ? INPUT_FAILURE : MATCHING_FAILURE;
  if (to != 0) to[n] = 0;
  return f.consumed;
}

#if !CRT_SUBSYSTEM
enum { WIDE_END = 0, WIDE_BAD = -1 };

/* One multibyte character into *wide: its bytes; WIDE_END at the end of the
   input or, for ls, at white space; WIDE_BAD for bytes that cannot be
   converted (the last one read is pushed back). */
static int wideCharacter(ScanSource* in, uint16_t* wide, int stopAtSpace) {
  char bytes[2] = {0, 1};
  wchar_t w;
  int first = in->get(in), last = first, length;
  if (first == -1 || (stopAtSpace && isSpace(first))) return in->unget(first, in), WIDE_END;
  if (first == 0) return *wide = 0, 1;
  bytes[0] = (char)first;
  length = mblen(bytes, 2);
  if (length == 2) {
    last = in->get(in);
    if (last == -1) return in->unget(first, in), WIDE_END;
    bytes[1] = (char)last;
  }
  if (length < 1 || mbtowc(&w, bytes, (size_t)length) != length) return in->unget(last, in), WIDE_BAD;
  *wide = (uint16_t)w;
  return length;
}

/* lc and ls: up to width wide characters; ls skips white space first and
   always ends what it stores with a zero. */
static int wideField(ScanSpec* spec, ScanSource* in) {
  uint16_t* to = takePointer(spec);
  int isString = spec->conversion == 's', count = 0, consumed = 0, bytes = 0;
  uint16_t wide;
  if (spec->width > 0 && isString) consumed = skipSpace(in);
  for (; count < spec->width && (bytes = wideCharacter(in, &wide, isString)) > 0; ++count) {
    if (to != 0) to[count] = wide;
    consumed += bytes;
  }
  if (isString && to != 0) to[count] = 0;
  if (count == 0 && spec->width > 0) return bytes == WIDE_END ? INPUT_FAILURE : MATCHING_FAILURE;
  return consumed;
}
#endif

static int stringsField(ScanSpec* spec, ScanSource* in, int consumed) {
  (void)consumed;
#if CRT_SUBSYSTEM
  if (spec->size == 'l' && spec->conversion != '[' && spec->conversion != '^') return NOT_A_CONVERSION;
#else
  if (spec->size == 'l' && spec->conversion != '[' && spec->conversion != '^') return wideField(spec, in);
#endif
  return spec->conversion == 'c' ? characterField(spec, in) : textField(spec, in);
}

/* n: the characters consumed so far; never counted. */
static int countField(ScanSpec* spec, ScanSource* in, int consumed) {
  void* to = takePointer(spec);
  (void)in;
  if (to != 0 && spec->size == 'h') *(uint16_t*)to = (uint16_t)consumed;
  else if (to != 0) *(uint32_t*)to = (uint32_t)consumed;
  spec->suppress = 1;
  return 0;
}

/* %%: white space, then a '%'; never counted. */
static int percentField(ScanSpec* spec, ScanSource* in, int consumed) {
  int skipped = skipSpace(in), result = matchCharacter(in, '%');
  (void)consumed;
  spec->suppress = 1;
  return result < 0 ? result : skipped + result;
}

typedef int ScanField(ScanSpec* spec, ScanSource* in, int consumed);

static const struct {
  const char* conversions;
  ScanField* field;
} scanFields[] = {
    {"diouxXp", integerField}, {"eEfgGF", floatingField}, {"cs[^", stringsField},
    {"n", countField},         {"%", percentField},
};

static int convert(ScanSpec* spec, ScanSource* in, int consumed) {
  if (spec->conversion == 0 || (spec->conversion == 'F' && !spec->ieee)) return NOT_A_CONVERSION;
  for (size_t i = 0; i < sizeof scanFields / sizeof scanFields[0]; ++i)
    if (strchr(scanFields[i].conversions, spec->conversion)) return scanFields[i].field(spec, in, consumed);
  return NOT_A_CONVERSION;
}

/* A scan set's members from p on: a first ']' is one of them; the set ends
   at the next ']' or with the format. What follows it. */
static const char* parseSet(const char* p, ScanSpec* spec) {
  if (*p == '^') spec->conversion = '^', ++p;
  spec->set = p;
  if (*p == ']') ++p;
  while (*p != 0 && *p != ']') ++p;
  spec->setLength = (int)(p - spec->set);
  return *p == ']' ? p + 1 : p;
}

/* The directive after a '%': *conversionAt receives the place of its
   conversion character; what follows the directive. */
static const char* parseSpec(const char* p, ScanSpec* spec, const char** conversionAt) {
  int width = -1;
  spec->suppress = *p == '*';
  if (spec->suppress) ++p;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (width < 0) width = 0;
    width = width > (INT_MAX - digit) / 10 ? INT_MAX : width * 10 + digit;
  }
  spec->size = *p != 0 && strchr("hlL", *p) ? *p++ : ' ';
  spec->conversion = *p;
  spec->set = 0;
  spec->setLength = 0;
  spec->width = width >= 0 ? width : *p == 'c' ? 1 : INT_MAX;
  *conversionAt = p;
  if (*p == '[') return parseSet(p + 1, spec);
  return *p != 0 ? p + 1 : p;
}

/* An ordinary directive: white space skips white space, any other character
   must come next. */
static int ordinaryDirective(ScanSource* in, char ch) {
  return isSpace((unsigned char)ch) ? skipSpace(in) : matchCharacter(in, (unsigned char)ch);
}

static int scanFormat(ScanSource* in, const char* p, void** arguments, int ieee) {
  int assignments = 0, consumed = 0;
  while (*p != 0) {
    ScanSpec spec;
    int result;
    spec.suppress = 1;
    if (*p == '%') {
      const char* conversionAt;
      const char* after = parseSpec(p + 1, &spec, &conversionAt);
      spec.arguments = arguments;
      spec.ieee = ieee;
      result = convert(&spec, in, consumed);
      arguments = spec.arguments;
      p = result == NOT_A_CONVERSION ? conversionAt : after;
      if (result == NOT_A_CONVERSION) continue;
    } else {
      result = ordinaryDirective(in, *p++);
    }
    if (result == MATCHING_FAILURE) break;
    if (result == INPUT_FAILURE) {
      if (assignments == 0) assignments = -1;
      break;
    }
    consumed += result;
    if (!spec.suppress) ++assignments;
  }
  return assignments;
}

#if CRT_SUBSYSTEM
int __goscan(int kind, void* source, const char* format, void** arguments, int ieee) {
  ScanSource in = {stringGet, stringUnget, source};
  (void)kind;
  if (format == 0) return 0;
  if (source == 0) return -1;
  return scanFormat(&in, format, arguments, ieee);
}
#else
/* The stream's lock is held for the whole call; a memory file's own lock is
   taken by each read beneath _getcx. */
int __goscan(int kind, void* source, const char* format, void** arguments, int ieee) {
  static const struct {
    int (*get)(ScanSource*);
    void (*unget)(int, ScanSource*);
  } kinds[] = {{stringGet, stringUnget}, {streamGet, streamUnget}, {consoleGet, consoleUnget}};
  int k = kind == SCAN_STREAM || kind == SCAN_CONSOLE ? kind : SCAN_STRING, result;
  ScanSource in = {kinds[k].get, kinds[k].unget, source};
  if (format == 0) return 0;
  if (source == 0 && k != SCAN_CONSOLE) return -1;
  if (k == SCAN_STREAM && _CrtLockStream(source) != 0) return -1;
  result = scanFormat(&in, format, arguments, ieee);
  if (k == SCAN_STREAM) _CrtUnlockStream(source, "__goscan", 495);
  return result;
}
#endif
