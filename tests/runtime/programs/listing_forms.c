/* The e forms of the back ends' data listing through the library's _floatfmt,
   on random doubles, floats and long doubles: listing_forms COUNT writes
   "D|F|L BITS TEXT" lines, which exponent_form_check compares with the
   compilers' own build of the formatter. */
#include "runtime_internals.h"
#include "test_output.h"

static char gathered[64];

static int gather(Sink* sink, const char* text, int length, int pad, char padCharacter) {
  int i, before = pad > 0 ? pad : 0, after = pad < 0 ? -pad : 0;
  for (i = 0; i < before + length + after; ++i)
    if (sink->count < (int)sizeof gathered - 1)
      gathered[sink->count++] = i < before ? padCharacter : i < before + length ? text[i - before] : padCharacter;
  return length + before + after;
}

static void line(const char* kind, const unsigned char* bytes, int n, const void* value, int width,
                 int precision, const char* conversion) {
  Sink sink = {0, 0, gather, 0, 0};
  int i;
  _floatfmt(value, &sink, 0, width, precision, conversion, 1);
  gathered[sink.count] = 0;
  say(kind);
  say(" ");
  for (i = n - 1; i >= 0; --i) {
    char digits[3];
    digits[0] = "0123456789abcdef"[bytes[i] >> 4];
    digits[1] = "0123456789abcdef"[bytes[i] & 15];
    digits[2] = 0;
    say(digits);
  }
  say(" ");
  say(gathered);
  say("\n");
}

static unsigned long state = 20261228ul;

static unsigned long nextRandom(void) {
  state = state * 1103515245ul + 12345ul;
  return state >> 8 & 0xFFFFFFul;
}

static unsigned long randomWord(void) { return (nextRandom() << 8 ^ nextRandom()) & 0xFFFFFFFFul; }

/* A random double, float and long double: a random exponent over the whole
   range (0 among them: the denormals), the sign and the bits below it random;
   every fourth long double has the high bits of its significand set, just
   below a power of two. */
static void sample(void) {
  union {
    double d;
    unsigned long w[2];
    unsigned char b[8];
  } d;
  union {
    float f;
    unsigned long w;
    unsigned char b[4];
  } f;
  union {
    long double x;
    unsigned long w[3];
    unsigned char b[12];
  } x;
  double widened;
  d.w[0] = randomWord();
  d.w[1] = randomWord() & 0x800FFFFFul;
  d.w[1] |= (nextRandom() % 0x7FFul) << 20;
  line("D", d.b, 8, &d.d, 17, 16, "le");
  f.w = randomWord() & 0x807FFFFFul;
  f.w |= (nextRandom() % 0xFFul) << 23;
  widened = f.f;
  line("F", f.b, 4, &widened, 8, 7, "le");
  x.w[0] = randomWord();
  x.w[1] = randomWord();
  x.w[2] = nextRandom() % 0x7FFFul | (nextRandom() & 1) << 15;
  if (x.w[2] & 0x7FFF) x.w[1] |= 0x80000000ul;
  else x.w[1] &= 0x7FFFFFFFul;
  if (nextRandom() % 4 == 0) x.w[1] |= 0x7FFFFF00ul, x.w[0] |= 0xFFFFF000ul;
  line("L", x.b, 10, &x.x, 20, 19, "Le");
}

int main(int argc, char** argv) {
  int i, count = argc > 1 ? numberOf(argv[1]) : 1000;
  for (i = 0; i < count; ++i) sample();
  return 0;
}
