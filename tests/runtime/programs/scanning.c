/* The input engine: scanning peer|own|wide|integers|doubles|console.
   peer scans a table of inputs and formats on which the engine follows C, each
   from a string and from a file, and prints the result, the stored values and
   what the file still holds; the same on the host's C library. own and wide
   scan the engine's own rows in the same way (wide with double-byte
   characters); integers and doubles scan written random values back; console
   scans scripted keys. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "test_output.h"

#ifdef TEST_PEER
#define ERROR_NUMBER() (errno == ERANGE ? 2 : errno)
#else
#define ERROR_NUMBER() errno
int __goscan(int kind, void* source, const char* format, void** arguments, int ieee);
int _getche(void);
int _ungetch(int character);
#endif

enum { SLOTS = 4, SLOT_BYTES = 32 };

/* A row: the argument kinds, one letter each: i int, h short, p pointer, s
   text, f float, d double, L long double, w wide text, 0 a null pointer. */
typedef struct {
  const char* input;
  const char* format;
  const char* kinds;
  int ieee;
} Row;

static const Row peerRows[] = {
    {"  -12abc", "%d", "i", 0},
    {"0x1F", "%x", "i", 0},
    {"0x1F", "%i", "i", 0},
    {"017", "%i", "i", 0},
    {"-0x10", "%i", "i", 0},
    {"12345", "%3d", "i", 0},
    {"99999999999", "%d", "i", 0},
    {"-99999999999", "%d", "i", 0},
    {"4294967295 -1", "%u %x", "ii", 0},
    {"10000000000", "%u", "i", 0},
    {"100000000 0x0000000000ffffffff", "%x %x", "ii", 0},
    {"-0777777777777", "%o", "i", 0},
    {"777 ff FF", "%o %X %x", "iii", 0},
    {"+5", "%2d", "i", 0},
    {"70000 -1", "%hd %hu", "hh", 0},
    {"000000000000000012", "%d", "i", 0},
    {"abcd", "%[abc]", "s", 0},
    {"]]ab", "%[]a]", "s", 0},
    {"x,y", "%[^,]", "s", 0},
    {"b", "%[a]", "s", 0},
    {"", "%[a]", "s", 0},
    {"1 2", "%*d %d", "i", 0},
    {"123", "%d%n", "ii", 0},
    {"1.5e3", "%lf", "d", 0},
    {"  -1.5e3xyz", "%lf", "d", 0},
    {"0.1", "%f", "f", 0},
    {".5 1E-2 +7.25e+1", "%le %lg %lE", "ddd", 0},
    {"1e400 1e-400", "%lf", "d", 0},
    {"3.5", "%Lf", "L", 0},
    {"", "%d", "i", 0},
    {"x", "%d", "i", 0},
    {"a", "b%d", "i", 0},
    {"  %", "%%", "", 0},
    {"x", "%%", "", 0},
    {"  % 7", "%% %d", "i", 0},
    {"abc", "%2c", "s", 0},
    {"  x", "%c", "s", 0},
    {"hello world", "%s%s", "ss", 0},
    {"abcdef", "%3s", "s", 0},
    {"   ", "%s", "s", 0},
    {"1", "%d %d", "ii", 0},
    {"5 6", "%d%*s%n", "ii", 0},
    {"ab12", "ab%d", "i", 0},
    {"   ", " ", "", 0},
};

#ifndef TEST_PEER
/* Where the engine's rules are its own: prefixes without digits, a sign that
   uses the whole width, width 0, null pointers, not a conversion, scan sets
   without ranges, the ieee words with the flag 1 and 0, wide text. */
static const Row ownRows[] = {
    {"0xz", "%i", "i", 0},
    {"0xz", "%x", "i", 0},
    {"0", "%x%n", "ii", 0},
    {"08", "%i%n", "ii", 0},
    {"+5", "%1d", "i", 0},
    {"-", "%d", "i", 0},
    {"5", "%0d%n", "ii", 0},
    {"5", "%0f%0s%0c%n", "fssi", 0},
    {"5 6", "%d %d", "0i", 0},
    {"5 ab", "%f %s", "0s", 0},
    {"ab", "%s", "0", 0},
    {"1234", "%p", "p", 0},
    {"123", "%hn%d%hn", "hih", 0},
    {"1ex", "%f", "f", 0},
    {"1e+", "%lf", "d", 0},
    {".", "%lf", "d", 0},
    {"-", "%lf", "d", 0},
    {"abc", "%5c", "s", 0},
    {"b-", "%[a-c]", "s", 0},
    {"ab", "%[", "s", 0},
    {"y5", "%y%d", "i", 0},
    {"%", "%", "", 0},
    {"12", "%99999999999d", "i", 0},
    {"  %", "%%%n", "i", 0},
    {"-INFINITY", "%f%n", "fi", 1},
    {"INFX", "%f", "f", 1},
    {"inf", "%lf", "d", 1},
    {"-nan NaN", "%lf %Lf", "dL", 1},
    {"INFINITX", "%f", "f", 1},
    {"nax", "%f", "f", 1},
    {"+Infinity", "%LG", "L", 1},
    {"INF", "%f", "f", 0},
    {"nan", "%lf", "d", 0},
    {"2.5", "%F", "f", 1},
    {"F2", "%F%n", "i", 0},
    {"  ab cd", "%ls%n", "wi", 0},
    {"abcd", "%3lc%n", "wi", 0},
    {"", "%lc", "w", 0},
    {"", "%ls", "w", 0},
};

static const Row wideRows[] = {
    {"  a\x81\x40z x", "%ls%n", "wi", 0},
    {"\x81\x40z", "%2lc%n", "wi", 0},
    {"\x81\x40\x82\x41", "%1ls%n", "wi", 0},
    {"\x81", "%ls", "w", 0},
    {"ab\x81", "%ls%n", "wi", 0},
};

#endif

static char slots[SLOTS][SLOT_BYTES];

static void fillSlots(void) {
  int i;
  for (i = 0; i < SLOTS; ++i) {
    memset(slots[i], 0xEE, SLOT_BYTES);
    memset(slots[i], '#', 16);
    slots[i][16] = 0;
  }
}

static void* argumentOf(const Row* row, int i) {
  if (i >= (int)strlen(row->kinds) || row->kinds[i] == '0') return 0;
  return slots[i];
}

/* The scan of the row from text (file null) or from the file. */
static int scanRow(const Row* row, const char* text, FILE* file) {
#ifdef TEST_PEER
  if (file != 0)
    return fscanf(file, row->format, argumentOf(row, 0), argumentOf(row, 1), argumentOf(row, 2), argumentOf(row, 3));
  return sscanf(text, row->format, argumentOf(row, 0), argumentOf(row, 1), argumentOf(row, 2), argumentOf(row, 3));
#else
  void* arguments[SLOTS];
  int i;
  for (i = 0; i < SLOTS; ++i) arguments[i] = argumentOf(row, i);
  if (file != 0) return __goscan(1, file, row->format, arguments, row->ieee);
  return __goscan(0, (void*)text, row->format, arguments, row->ieee);
#endif
}

/* "[bytes]" with \xHH for the bytes outside printable ASCII. */
static void sayInput(const char* bytes) {
  char one[2] = {0, 0};
  say("[");
  for (; *bytes != 0; ++bytes) {
    unsigned char c = (unsigned char)*bytes;
    if (c < 32 || c > 126) say("\\x"), sayHex(c);
    else one[0] = (char)c, say(one);
  }
  say("]");
}

static void sayBytesHex(const unsigned char* bytes, int n) {
  while (n-- > 0) {
    if (bytes[n] < 16) say("0");
    sayHex(bytes[n]);
  }
}

static void sayWide(const unsigned char* slot) {
  int i;
  say("{");
  for (i = 0; i < 8; i += 2) {
    sayBytesHex(slot + i, 2);
    if (slot[i] == 0 && slot[i + 1] == 0) break;
    say(" ");
  }
  say("}");
}

static void saySlot(char kind, const char* slot) {
  const unsigned char* bytes = (const unsigned char*)slot;
  int value;
  unsigned short half;
  say(" ");
  if (kind == 'i') memcpy(&value, slot, sizeof value), sayNumber(value);
  else if (kind == 'h') memcpy(&half, slot, sizeof half), sayNumber(half);
  else if (kind == 's') sayInput(slot);
  else if (kind == 'w') sayWide(bytes);
  else if (kind == 'p' || kind == 'f') sayBytesHex(bytes, 4);
  else if (kind == 'd') sayBytesHex(bytes, 8);
  else if (kind == 'L') sayBytesHex(bytes, 10);
  else say("-");
}

static void sayResult(const Row* row, int result) {
  int i;
  sayNumber(result);
  for (i = 0; row->kinds[i] != 0; ++i) saySlot(row->kinds[i], slots[i]);
}

static void scanFromFile(const Row* row) {
  char rest[64], piece[64];
  int result;
  FILE* file = fopen("scan.txt", "wb+");
  if (file == 0) {
    say(" no file\n");
    return;
  }
  fputs(row->input, file);
  rewind(file);
  fillSlots();
  result = scanRow(row, 0, file);
  say(" / ");
  sayResult(row, result);
  rest[0] = 0;
  while (fgets(piece, sizeof piece, file) != 0) strcat(rest, piece);
  say(" rest ");
  sayInput(rest);
  fclose(file);
}

static void runRows(const Row* rows, int n) {
  int i, result;
  for (i = 0; i < n; ++i) {
    say(rows[i].format);
    say(" ");
    sayInput(rows[i].input);
    if (rows[i].ieee) say(" ieee");
    say(": ");
    fillSlots();
    errno = 0;
    result = scanRow(&rows[i], rows[i].input, 0);
    sayResult(&rows[i], result);
    if (ERROR_NUMBER() != 0) say(" errno "), sayNumber(ERROR_NUMBER());
    scanFromFile(&rows[i]);
    say("\n");
  }
}

#ifndef TEST_PEER
static unsigned long state = 11;

static unsigned long next(void) {
  state = state * 1103515245ul + 12345ul;
  return (state >> 8) & 0xFFFFul;
}
static unsigned long random32(void) { return next() << 16 | next(); }

/* The integer conversions and how their text is written: radix, prefix, and
   whether a negative value is written with a sign. */
static const struct {
  const char* format;
  int radix, isSigned;
  const char* prefix;
} integerForms[] = {
    {"%d", 10, 1, ""}, {"%i", 10, 1, ""}, {"%i", 16, 1, "0x"}, {"%i", 8, 1, "0"}, {"%o", 8, 0, ""},
    {"%u", 10, 0, ""}, {"%x", 16, 0, ""},  {"%X", 16, 0, "0X"}, {"%x", 16, 0, "0x"},
};

/* The value in radix with its prefix, after a minus sign for a negative signed value. */
static void writeInteger(unsigned long value, int form, char* text) {
  int negative = integerForms[form].isSigned && (value & 0x80000000ul);
  char digits[40];
  unsigned long magnitude = negative ? 0ul - value : value;
  char* at;
  _ultoa(magnitude, digits, integerForms[form].radix);
  if (form == 7)
    for (at = digits; *at; ++at)
      if (*at >= 'a') *at = (char)(*at - 'a' + 'A');
  strcpy(text, next() % 3 == 0 ? "  " : "");
  if (negative) strcat(text, "-");
  strcat(text, integerForms[form].prefix);
  strcat(text, digits);
}

static void integers(void) {
  static const unsigned long edges[] = {0, 1, 0x7FFFFFFFul, 0x80000000ul, 0xFFFFFFFFul};
  int i, form, failures = 0, count = 0;
  for (i = 0; i < 500; ++i) {
    unsigned long value = i < 5 ? edges[i] : random32() & 0xFFFFFFFFul >> next() % 32;
    for (form = 0; form < (int)(sizeof integerForms / sizeof integerForms[0]); ++form) {
      char text[48];
      unsigned long scanned = 0;
      void* arguments[1];
      arguments[0] = &scanned;
      writeInteger(value, form, text);
      ++count;
      if (__goscan(0, text, integerForms[form].format, arguments, 0) != 1 || scanned != value) {
        if (++failures < 5) sayText("integer failed", text);
      }
    }
  }
  sayValue("integers", count);
  sayValue("failures", failures);
}

/* How far apart two doubles of one sign are in units of the last place: 0, 1
   or 2 for more. */
static int ulpsApart(double a, double b) {
  unsigned long x[2], y[2];
  memcpy(x, &a, 8), memcpy(y, &b, 8);
  if (x[1] == y[1]) return x[0] == y[0] ? 0 : x[0] - y[0] == 1 || y[0] - x[0] == 1 ? 1 : 2;
  if (x[1] + 1 == y[1]) return x[0] == 0xFFFFFFFFul && y[0] == 0 ? 1 : 2;
  if (y[1] + 1 == x[1]) return y[0] == 0xFFFFFFFFul && x[0] == 0 ? 1 : 2;
  return 2;
}

static double randomDouble(void) {
  unsigned long bits[2];
  double value;
  bits[0] = random32();
  bits[1] = random32() & 0x800FFFFFul;
  bits[1] |= (unsigned long)(1 + random32() % 2046) << 20;
  memcpy(&value, bits, 8);
  return value;
}

/* An exact decimal integer in limbs of 4 digits, least significant first. */
enum { LIMB = 10000, LIMBS = 220 };
typedef struct {
  unsigned long limb[LIMBS];
  int n;
} Decimal;

static void multiplyBy(Decimal* d, unsigned long factor) {
  unsigned long carry = 0;
  int i;
  for (i = 0; i < d->n; ++i) {
    unsigned long v = d->limb[i] * factor + carry;
    d->limb[i] = v % LIMB, carry = v / LIMB;
  }
  while (carry != 0) d->limb[d->n++] = carry % LIMB, carry /= LIMB;
}

static void add(Decimal* d, unsigned long value) {
  int i;
  for (i = 0; value != 0; ++i) {
    unsigned long v = (i < d->n ? d->limb[i] : 0) + value % LIMB;
    if (i >= d->n) d->n = i + 1;
    d->limb[i] = v % LIMB, value = value / LIMB + v / LIMB;
  }
}

/* The decimal digits of d, most significant first; how many. */
static int digitsOf(const Decimal* d, char* out) {
  int i, k, n = 0, started = 0;
  for (i = d->n - 1; i >= 0; --i)
    for (k = 1000; k > 0; k /= 10) {
      int digit = (int)(d->limb[i] / k % 10);
      started |= digit != 0;
      if (started) out[n++] = (char)('0' + digit);
    }
  return n;
}

/* n significant digits (at most 17) of a finite normal value, rounded from its exact
   decimal expansion, as -d.ddde+x: the value m x 2^e is the integer
   m x 2^e for e >= 0, and m x 5^-e / 10^-e below. */
static void writeDecimal(double value, int significant, char* text) {
  static Decimal d;
  static char digits[LIMBS * 4 + 1];
  static const unsigned long fives[] = {1, 5, 25, 125, 625, 3125, 15625};
  unsigned long bits[2], high;
  int e, n, i, exponent;
  memcpy(bits, &value, 8);
  e = (int)(bits[1] >> 20 & 0x7FF);
  high = bits[1] & 0xFFFFFul;
  if (e != 0) high |= 0x100000ul;
  e = (e == 0 ? 1 : e) - 1075;
  d.n = 0;
  add(&d, high);
  multiplyBy(&d, 65536), multiplyBy(&d, 65536);
  add(&d, bits[0]);
  for (i = e; i > 0; i -= 13) multiplyBy(&d, 1ul << (i < 13 ? i : 13));
  for (i = -e; i > 0; i -= 6) multiplyBy(&d, fives[i < 6 ? i : 6]);
  n = digitsOf(&d, digits);
  exponent = n - 1 + (e < 0 ? e : 0);
  if (n > significant && digits[significant] >= '5') {
    for (i = significant - 1; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) ++digits[i];
    else digits[0] = '1', ++exponent;
  }
  for (i = n; i < significant; ++i) digits[i] = '0';
  text[0] = value < 0 ? '-' : 0, text[1] = 0;
  strncat(text, digits, 1);
  strcat(text, ".");
  strncat(text, digits + 1, (size_t)(significant - 1));
  strcat(text, "e");
  _ltoa(exponent, text + strlen(text), 10);
}

static float randomFloat(void) {
  unsigned long bits = (random32() & 0x807FFFFFul) | (unsigned long)(1 + random32() % 254) << 23;
  float value;
  memcpy(&value, &bits, 4);
  return value;
}

/* How far apart two floats of one sign are: 0, 1 or 2 for more. */
static int floatUlpsApart(float a, float b) {
  unsigned long x, y;
  memcpy(&x, &a, 4), memcpy(&y, &b, 4);
  return x == y ? 0 : x - y == 1 || y - x == 1 ? 1 : 2;
}

static void doubles(void) {
  static const char* const formats[] = {"%lf", "%le", "%lg", "%lE"};
  static const char* const floatFormats[] = {"%f", "%e", "%g", "%E"};
  int i, exact = 0, beyond = 0, floatsBeyond = 0;
  for (i = 0; i < 2000; ++i) {
    double value = randomDouble(), scanned = 0;
    float narrow, scannedNarrow = 0;
    char text[64];
    void* arguments[1];
    int apart;
    arguments[0] = &scanned;
    writeDecimal(value, 17, text);
    if (__goscan(0, text, formats[i % 4], arguments, 0) != 1) apart = 2;
    else apart = ulpsApart(value, scanned);
    exact += apart == 0;
    if (apart > 1 && ++beyond < 5) sayText("double beyond 1 ulp", text);
    narrow = randomFloat();
    arguments[0] = &scannedNarrow;
    writeDecimal(narrow, 9, text);
    if (__goscan(0, text, floatFormats[i % 4], arguments, 0) != 1 || floatUlpsApart(narrow, scannedNarrow) > 1)
      if (++floatsBeyond < 5) sayText("float beyond 1 ulp", text);
  }
  sayValue("doubles", 2000);
  sayValue("exact", exact);
  sayValue("beyond 1 ulp", beyond);
  sayValue("floats beyond 1 ulp", floatsBeyond);
}

/* A null format, a null string or stream, and the stream's push-back kept,
   also in a memory file's stream; a read that the stream refuses is the end
   of the input. */
static void sources(void) {
  int value = 0, c;
  void* arguments[1];
  FILE* file = fopen("scan.txt", "wb+");
  arguments[0] = &value;
  sayValue("null format", __goscan(0, "1", 0, arguments, 0));
  sayValue("null string", __goscan(0, 0, "%d", arguments, 0));
  sayValue("null stream", __goscan(1, 0, "%d", arguments, 0));
  fputs("42;", file);
  rewind(file);
  sayValue("stream", __goscan(1, file, "%d", arguments, 0));
  sayValue("value", value);
  c = fgetc(file);
  sayValue("next", c);
  sayValue("then", fgetc(file));
  fclose(file);
  file = fopen("scan.mem", "w+b,type=memory");
  fputs(" 7 8", file);
  rewind(file);
  sayValue("memory file", __goscan(1, file, "%d", arguments, 0));
  sayValue("value", value);
  sayValue("next", fgetc(file));
  fclose(file);
  file = fopen("scan.txt", "wb");
  errno = 0;
  sayValue("write-only stream", __goscan(1, file, "%d", arguments, 0));
  sayValue("errno", errno);
  fclose(file);
}

/* The teletype writes of the capture log, one a line. */
static void sayEchoes(void) {
  FILE* log = fopen(getenv("VTX_CONSOLE_LOG"), "rb");
  char line[64];
  while (log != 0 && fgets(line, sizeof line, log) != 0) {
    line[strcspn(line, "\n")] = 0;
    say("log "), sayInput(line), say("\n");
  }
  if (log != 0) fclose(log);
}

/* The console source: the character that ends a field stays pushed back in
   the console; the end of the keys is the end of the input, and it is not
   pushed back. */
static void console(void) {
  char text[8];
  int value = 0, count = 0;
  void* arguments[2];
  FILE* keys = fopen(getenv("VTX_KEYS"), "w");
  fputs("31 02 00\n32 03 00\n20 39 00\n78 2D 00\n", keys);
  fclose(keys);
  arguments[0] = &value, arguments[1] = &count;
  sayValue("console %d%n", __goscan(2, 0, "%d%n", arguments, 0));
  sayValue("value", value);
  sayValue("count", count);
  sayValue("_getche", _getche());
  arguments[0] = text;
  sayValue("console %s", __goscan(2, 0, "%s", arguments, 0));
  sayText("text", text);
  sayValue("_ungetch z", _ungetch('z'));
  sayValue("_getche", _getche());
  sayValue("console %d", __goscan(2, 0, "%d", arguments, 0));
  sayEchoes();
}
#endif

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (sameText(mode, "peer")) runRows(peerRows, (int)(sizeof peerRows / sizeof peerRows[0]));
#ifndef TEST_PEER
  if (sameText(mode, "own")) runRows(ownRows, (int)(sizeof ownRows / sizeof ownRows[0])), sources();
  if (sameText(mode, "wide")) runRows(wideRows, (int)(sizeof wideRows / sizeof wideRows[0]));
  if (sameText(mode, "integers")) integers();
  if (sameText(mode, "doubles")) doubles();
  if (sameText(mode, "console")) console();
#endif
  return 0;
}
