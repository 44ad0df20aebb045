/* The formatting engine of the printf family: __dofmto walks a format, takes
   the variable arguments from their stack slots and writes the text through a
   sink, a caller's string or a 496-byte buffer written out to a stream or to
   the console whenever it fills and once at the end. Built without a run-time
   environment (CRT_SUBSYSTEM) it is _StdoutFormat: every sink but a string is
   standard output, written by handle without a lock, and there are no wide
   conversions. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "crt_internal.h"
#include "integer_text.h"

enum { FLAG_LEFT = 1, FLAG_PLUS = 2, FLAG_SPACE = 4, FLAG_ALTERNATE = 8, FLAG_ZERO = 16 };
/* What a conversion gives besides its count: a sink failure, or a null string
   pointer, after which a buffered sink still writes out what it holds. */
enum { FAILED = FMT_SINK_FAILED, NULL_POINTER = -7 };

typedef struct {
  int flags;
  int width;
  int precision; /* -1 when absent */
  char size;     /* 'h', 'l', 'L' or 0 */
  char conversion;
} FmtSpec;

typedef struct {
  FmtSink sink;
  const char* arguments; /* the next variable-argument slot */
  int ieee;
} Formatter;

static void setErrno(int value) { *_errno() = value; }

/* Pad characters before (pad > 0) or after the text: the text's place. */
static int padParts(int length, int pad, int* before, int* after) {
  *before = pad > 0 ? pad : 0;
  *after = pad < 0 ? -pad : 0;
  return length + *before + *after;
}

int _FmtCopyToString(FmtSink* sink, const char* text, int length, int pad, char padCharacter) {
  int before, after, total = padParts(length, pad, &before, &after);
  char* at = sink->destination;
  memset(at, padCharacter, (size_t)before);
  at += before;
  if (length != 0) memcpy(at, text, (size_t)length);
  at += length;
  memset(at, padCharacter, (size_t)after);
  sink->destination = at + after;
  return total;
}

/* n bytes of text, or n copies of fill when text is null, into the buffer,
   written out each time it fills: 0 when that failed. */
static int store(FmtSink* sink, const char* text, int n, char fill) {
  while (n > 0) {
    int room = FMT_BUFFER_SIZE - sink->count, k = n < room ? n : room;
    if (text != 0) {
      memcpy(sink->buffer + sink->count, text, (size_t)k);
      text += k;
    } else {
      memset(sink->buffer + sink->count, fill, (size_t)k);
    }
    sink->count += k;
    n -= k;
    if (sink->count == FMT_BUFFER_SIZE && _FmtFlush(sink) != 0) return 0;
  }
  return 1;
}

int _FmtCopyToBuffer(FmtSink* sink, const char* text, int length, int pad, char padCharacter) {
  int before, after, total = padParts(length, pad, &before, &after);
  if (store(sink, 0, before, padCharacter) && store(sink, text, length, 0) && store(sink, 0, after, padCharacter)) {
    return total;
  }
  return FAILED;
}

int _FmtFlush(FmtSink* sink) {
#if CRT_SUBSYSTEM
  int failed = _StdoutWrite(sink->buffer, (uint32_t)sink->count) == -1;
#else
  int failed = sink->kind == 1 ? _FmtStreamWrite(sink->buffer, sink->destination, (uint32_t)sink->count) == -1
                               : _cputs(sink->buffer, (uint32_t)sink->count) != 0;
#endif
  if (failed) return FAILED;
  sink->count = 0;
  return 0;
}

#if !CRT_SUBSYSTEM
int _FmtWideString(const wchar_t* text, FmtSink* sink, int flags, int width, int precision) {
  int alternate = (flags & FLAG_ALTERNATE) != 0;
  if (precision < 0) precision = (int)wcslen(text) * (alternate ? 1 : 2);
  if (precision == 0) return sink->output(sink, 0, 0, width, ' ');
  /* a double-byte character takes two bytes */
  char* bytes = malloc(alternate ? 2u * (uint32_t)precision : (uint32_t)precision);
  if (bytes == 0) return setErrno(CRT_ENOMEM), FAILED;
  int length = 0;
  if (alternate) {
    for (int i = 0; i < precision && text[i] != 0 && length >= 0; ++i) {
      int n = wctomb(bytes + length, text[i]);
      length = n < 0 ? -1 : length + n;
    }
  } else {
    length = (int)wcstombs(bytes, text, (size_t)precision);
  }
  int fill = width - length, result = FAILED;
  if (fill < 0) fill = 0;
  if (length >= 0) result = sink->output(sink, bytes, length, flags & FLAG_LEFT ? -fill : fill, ' ');
  free(bytes);
  return result;
}
#endif

static uint32_t nextWord(Formatter* f) {
  uint32_t word;
  memcpy(&word, f->arguments, sizeof word);
  f->arguments += 4;
  return word;
}

/* text padded with spaces to the width, before it unless '-'. */
static int padded(Formatter* f, const FmtSpec* s, const char* text, int length) {
  int fill = s->width - length;
  if (fill < 0) fill = 0;
  return f->sink.output(&f->sink, text, length, s->flags & FLAG_LEFT ? -fill : fill, ' ');
}

/* Without wide conversions lc is no conversion, and ls only uses up its
   pointer: each writes its letter as text. */
static int convertCharacter(Formatter* f, const FmtSpec* s) {
#if CRT_SUBSYSTEM
  if (s->size == 'l') return -1;
  char bytes[1] = {(char)nextWord(f)};
  return padded(f, s, bytes, 1);
#else
  uint32_t argument = nextWord(f);
  char bytes[2];
  int length = 1;
  if (s->size == 'l') length = wctomb(bytes, (wchar_t)argument);
  else bytes[0] = (char)argument;
  return length < 0 ? 0 : padded(f, s, bytes, length);
#endif
}

static int convertString(Formatter* f, const FmtSpec* s) {
  const void* argument = (const void*)(uintptr_t)nextWord(f);
  if (argument == 0) return NULL_POINTER;
#if CRT_SUBSYSTEM
  if (s->size == 'l') return -1;
#else
  if (s->size == 'l') return _FmtWideString(argument, &f->sink, s->flags, s->width, s->precision);
#endif
  const char* text = argument;
  int length = 0;
  while ((s->precision < 0 || length < s->precision) && text[length] != 0) ++length;
  return padded(f, s, text, length);
}

static int convertFloating(Formatter* f, const FmtSpec* s) {
  const char pair[2] = {s->size, s->conversion};
  const char* value = f->arguments;
  f->arguments += s->size == 'L' ? 16 : 8;
  return _floatfmt(value, &f->sink, s->flags, s->width, s->precision, pair, f->ieee);
}

static int storeCount(Formatter* f, const FmtSpec* s, int produced) {
  void* target = (void*)(uintptr_t)nextWord(f);
  if (s->size == 'h') *(int16_t*)target = (int16_t)produced;
  else *(int32_t*)target = produced;
  return 0;
}

/* Three output calls: the sign or 0x prefix behind its leading spaces, the
   digits behind their leading zeros, the trailing spaces. */
static int convertInteger(Formatter* f, const FmtSpec* s) {
  char c = s->conversion;
  int half = s->size == 'h' && c != 'p', base = c == 'o' ? 8 : c == 'x' || c == 'X' || c == 'p' ? 16 : 10;
  const char* digitSet = c == 'X' || c == 'p' ? "0123456789ABCDEF" : "0123456789abcdef";
  uint32_t word = nextWord(f);
  int32_t value = half ? (int16_t)word : (int32_t)word;
  int flags = s->flags, precision = s->precision;
  if (precision < 0) precision = 1;
  else flags &= ~FLAG_ZERO;
  if (precision == 0 && value == 0) return 0;
  char prefix[2], digits[12];
  int prefixLength = 0, count = 0;
  uint32_t magnitude = (uint32_t)value;
  if (c == 'd' || c == 'i') {
    if (value < 0) prefix[prefixLength++] = '-', magnitude = 0u - magnitude;
    else if (flags & FLAG_PLUS) prefix[prefixLength++] = '+';
    else if (flags & FLAG_SPACE) prefix[prefixLength++] = ' ';
  }
  if (half) magnitude &= 0xFFFFu;
  for (; magnitude != 0; magnitude /= (uint32_t)base) digits[sizeof digits - 1 - count++] = digitSet[magnitude % (uint32_t)base];
  int zeros = precision > count ? precision - count : 0;
  if ((flags & FLAG_ALTERNATE) && count != 0) {
    if (c == 'o' && zeros == 0) zeros = 1;
    if (c == 'x' || c == 'X' || c == 'p') prefix[prefixLength++] = '0', prefix[prefixLength++] = c == 'x' ? 'x' : 'X';
  }
  int fill = s->width - count - prefixLength - zeros, lead = 0, trail = 0;
  if (fill > 0) {
    if (flags & FLAG_LEFT) trail = fill;
    else if (flags & FLAG_ZERO) zeros += fill;
    else lead = fill;
  }
  int a = f->sink.output(&f->sink, prefix, prefixLength, lead, ' ');
  int b = a == FAILED ? FAILED : f->sink.output(&f->sink, digits + sizeof digits - count, count, zeros, '0');
  int t = b == FAILED ? FAILED : f->sink.output(&f->sink, 0, 0, -trail, ' ');
  return t == FAILED ? FAILED : a + b + t;
}

/* The characters produced, FAILED or NULL_POINTER; -1 when c is not a
   conversion. */
static int convert(Formatter* f, const FmtSpec* s, int produced) {
  switch (s->conversion) {
    case '%':
      return f->sink.output(&f->sink, "%", 1, 0, ' ');
    case 'c':
      return convertCharacter(f, s);
    case 's':
      return convertString(f, s);
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'p':
      return convertInteger(f, s);
    case 'F':
      if (!f->ieee) return -1;
      return convertFloating(f, s);
    case 'e': case 'f': case 'g': case 'E': case 'G':
      return convertFloating(f, s);
    case 'n':
      return storeCount(f, s, produced);
    default:
      return -1;
  }
}

static int flagBit(char c) {
  switch (c) {
    case '-': return FLAG_LEFT;
    case '+': return FLAG_PLUS;
    case ' ': return FLAG_SPACE;
    case '#': return FLAG_ALTERNATE;
    case '0': return FLAG_ZERO;
    default: return 0;
  }
}

static int decimalAt(const char** p) {
  uint32_t value = 0;
  for (; _CrtClassBits((unsigned char)**p) & CT_DIGIT; ++*p) value = value * 10 + (uint32_t)(**p - '0');
  return (int)value;
}

/* The directive behind a '%': at its conversion character. */
static const char* parse(Formatter* f, const char* p, FmtSpec* s) {
  s->flags = 0;
  s->precision = -1;
  s->size = 0;
  for (; flagBit(*p) != 0; ++p) s->flags |= flagBit(*p);
  if (*p == '*') {
    int32_t width = (int32_t)nextWord(f);
    if (width < 0) s->flags |= FLAG_LEFT, width = (int32_t)(0u - (uint32_t)width);
    s->width = width;
    ++p;
  } else {
    s->width = decimalAt(&p);
  }
  if (*p == '.') {
    if (*++p == '*') {
      s->precision = (int)nextWord(f);
      if (s->precision < 0) s->precision = -1;
      ++p;
    } else {
      s->precision = decimalAt(&p);
    }
  }
  if (*p == 'h' || *p == 'l' || *p == 'L') s->size = *p++;
  s->conversion = *p;
  return p;
}

/* The whole format through the sink: the characters produced, or the count
   negated when the formatting ended in a failure. */
static int run(Formatter* f, const char* p) {
  int produced = 0;
  for (;;) {
    const char* text = p;
    while (*p != 0 && *p != '%') ++p;
    if (p != text) {
      int n = f->sink.output(&f->sink, text, (int)(p - text), 0, ' ');
      if (n == FAILED) return -produced;
      produced += n;
    }
    if (*p == 0) break;
    FmtSpec spec;
    p = parse(f, p + 1, &spec);
    int n = convert(f, &spec, produced);
    if (n == NULL_POINTER && f->sink.kind != 0 && f->sink.count != 0) _FmtFlush(&f->sink);
    if (n == FAILED || n == NULL_POINTER) return -produced;
    if (n >= 0) produced += n, ++p;
  }
  if (f->sink.kind != 0 && f->sink.count != 0 && _FmtFlush(&f->sink) != 0) return -produced;
  return produced;
}

/* The stream of a sink, locked for the call: null for the other sinks. */
static int lockStream(FCB* stream) {
#if CRT_SUBSYSTEM
  (void)stream;
  return 0;
#else
  return stream != 0 ? _CrtLockStream(stream) : 0;
#endif
}

static void unlockStream(FCB* stream) {
#if CRT_SUBSYSTEM
  (void)stream;
#else
  if (stream != 0) _CrtUnlockStream(stream, "__dofmto", 743);
#endif
}

int __dofmto(uint32_t kind, void* destination, const char* format, const void* arguments, int ieee) {
  if (format == 0 || (kind == 0 && destination == 0)) return -1;
  if (kind == 1 && destination == 0) return setErrno(CRT_ENULLSTREAM), -1;
  FCB* stream = kind == 1 && !CRT_SUBSYSTEM ? destination : 0;
  if (lockStream(stream) != 0) return -1;
  Formatter f = {{kind, destination, _FmtCopyToString, 0, 0}, arguments, ieee};
  int result = -1;
  if (kind != 0) {
    f.sink.output = _FmtCopyToBuffer;
    f.sink.buffer = malloc(FMT_BUFFER_SIZE);
    if (f.sink.buffer == 0) setErrno(CRT_ENOMEM);
  }
  if (kind == 0 || f.sink.buffer != 0) result = run(&f, format);
  /* A string is terminated where the formatting ended, also after a failure,
     so that the caller never reads past the text. */
  if (kind == 0) *(char*)f.sink.destination = 0;
  free(f.sink.buffer);
  unlockStream(stream);
  return result;
}
