/* The x87 control functions and the floating-point constants (control), the
   math functions' errors as a program's matherr sees them (errors), and the
   math functions (and the migration library's cabs) on sampled arguments, against the host's math library by
   math_peer_check.py (samples). */
#include <errno.h>
#include <float.h>
#include <math.h>

#include "test_output.h"

#ifdef TEST_PEER
/* The peer build has neither name, so both rows of twoSamples go to the host's hypot and their
   lines keep the same labels. */
#define _hypot hypot
#define cabsOf hypot
#else
/* The migration library's cabs, on the two parts. */
static double cabsOf(double x, double y) {
  struct complex z;
  z.x = x;
  z.y = y;
  return cabs(z);
}
extern const double _infinity, _dposqnan;
extern const float _fposinfi, _fposqnan;
extern const long double _ldposinfi, _ldposqnan;
#endif

/* With 32-bit words stored low half first, words[1] holds the sign in bit 31, the exponent in bits
   20 to 30 and the top 20 fraction bits; words[0] holds the rest. The code below relies on this
   layout. */
typedef union {
  double value;
  unsigned long words[2];
} DoubleBits;

/* Prints the high half first, so 1.0 appears as 3FF00000 and then 0 around the colon. Bits show
   what decimal text would hide, such as the sign of a zero or the last place of a result. */
static void sayBits(double value) {
  DoubleBits b;
  b.value = value;
  sayHex(b.words[1]);
  say(":");
  sayHex(b.words[0]);
}

#ifndef TEST_PEER
/* Runs from the last byte to the first, so a little-endian value reads with its most significant
   byte first. For a long double the caller passes 10, which leaves out the padding after the
   value. */
static void bytes(const char* label, const void* value, int n) {
  const unsigned char* p = (const unsigned char*)value;
  say(label);
  while (n-- > 0) {
    say(" ");
    sayHex(p[n]);
  }
  say("\n");
}

static void word(const char* label, unsigned value) {
  say(label);
  say(" ");
  sayHex(value);
  say("\n");
}

/* The precision exception, masked under every word used here, leaves its flag. */
static void inexact(void) {
  /* volatile keeps the compiler from working out the quotient itself; the division has to run on
     the x87 to set the flag. One third has no exact binary form, so it must be rounded. */
  volatile double one = 1, three = 3, third = one / three;
  (void)third;
}

/* The x87 keeps bit 6 of the control word set: the library's 0x0322 reads 0x0362. */
static void control(void) {
  /* Starts from a word that differs from the library's, so that the reading after _fpreset shows a
     real change. The second argument of _control87 selects the bits to replace, and a mask of 0
     only reads. */
  _control87(0x037F, 0xFFFF);
  inexact();
  _fpreset();
  word("after fpreset: control", _control87(0, 0));
  /* The mask keeps the six exception flags and drops the condition codes and the stack position,
     which vary with earlier code. */
  word("  status", _status87() & 0x3F);
  word("0, 0 again", _control87(0, 0));
  word("rounding up, was", _control87(0x0800, 0x0C00));
  /* The first argument is nonzero but the mask is 0, so this also tests that bits outside the mask
     are ignored. */
  word("now", _control87(0x0C00, 0));
  word("all masked, was", _control87(0x003F, 0x003F));
  word("now", _control87(0, 0));
  /* Clears flags left by earlier steps, so that what is read next comes from the division alone. */
  _clear87();
  inexact();
  word("status after 1/3", _status87() & 0x3F);
  word("clear87 gives", _clear87() & 0x3F);
  word("status after clear87", _status87() & 0x3F);
  bytes("_infinity", &_infinity, 8);
  bytes("_dposqnan", &_dposqnan, 8);
  bytes("_fposinfi", &_fposinfi, 4);
  bytes("_fposqnan", &_fposqnan, 4);
  bytes("_ldposinfi", &_ldposinfi, 10);
  bytes("_ldposqnan", &_ldposqnan, 10);
}


/* The program's matherr: it keeps what it saw and returns matherrTakes, with
   matherrValue as the result when it takes the error. */
static struct exception seen;
/* recordsSeen is set back to 0 before a case; while it is 0, seen still holds the record of an
   earlier one. */
static int recordsSeen, matherrTakes;
static double matherrValue;

int matherr(struct exception* record) {
  /* The copy is taken before retval is replaced, so seen keeps the result the library proposed.
     Returning 0 leaves the error to the library's own handling, and nonzero tells it to use
     retval. */
  seen = *record;
  ++recordsSeen;
  if (matherrTakes) record->retval = matherrValue;
  return matherrTakes;
}

/* The shape decides which call runCase makes and how saySecond reads the second argument back from
   the record. */
enum { SHAPE_ONE, SHAPE_TWO, SHAPE_MODF, SHAPE_FREXP, SHAPE_LDEXP };

/* one is used with SHAPE_ONE and two with SHAPE_TWO; the other shapes call their function by name
   and leave both null. y also carries the integer for ldexp, converted back to int at the call. */
typedef struct {
  const char* label;
  int shape;
  double (*one)(double);
  double (*two)(double, double);
  double x, y;
} MathCase;

/* The record's second argument: the pointer or integer of modf, frexp and ldexp
   as its slot held it. */
static void saySecond(int shape, const void* pointer, int n) {
  /* A pointer or an int takes 4 bytes, so it sits in the low word of the 8-byte slot and the high
     word is not looked at. For ldexp a mismatch prints -1, which none of the table's rows uses as
     its exponent. */
  DoubleBits b;
  b.value = seen.arg2;
  if (shape == SHAPE_MODF || shape == SHAPE_FREXP) say(b.words[0] == (unsigned long)pointer ? "pointer" : "not the pointer");
  else if (shape == SHAPE_LDEXP) sayNumber((long)b.words[0] == n ? n : -1);
  else sayBits(seen.arg2);
}

static void runCase(const MathCase* c) {
  double integral = 0, result;
  /* frexp should overwrite this; 99 is no exponent that the table's finite arguments give, so it
     shows when nothing was stored. */
  int exponent = 99;
  void* pointer = 0;
  errno = 0;
  recordsSeen = 0;
  switch (c->shape) {
    case SHAPE_ONE: result = c->one(c->x); break;
    case SHAPE_TWO: result = c->two(c->x, c->y); break;
    case SHAPE_MODF: result = modf(c->x, &integral), pointer = &integral; break;
    case SHAPE_FREXP: result = frexp(c->x, &exponent), pointer = &exponent; break;
    default: result = ldexp(c->x, (int)c->y); break;
  }
  say(c->label);
  say(" = ");
  sayBits(result);
  sayValue(" errno", errno);
  /* the caller's control word stays as it was */
  if (_control87(0, 0) != 0x362) word("  control word changed to", _control87(0, 0)), _fpreset();
  if (c->shape == SHAPE_MODF) say("  integral "), sayBits(integral), say("\n");
  if (c->shape == SHAPE_FREXP) sayValue("  exponent", exponent);
  /* Without a new record, seen would print the data of an earlier case. */
  if (recordsSeen == 0) return;
  sayValue("  record type", seen.type);
  say("  name ");
  say(seen.name);
  say(" arg1 ");
  sayBits(seen.arg1);
  say(" arg2 ");
  saySecond(c->shape, pointer, c->shape == SHAPE_LDEXP ? (int)c->y : 0);
  say("\n");
}

/* Rows come in pairs where the sign matters: pow(-10, 400) and pow(-10, 401) both overflow, the
   even power towards plus and the odd one towards minus. The labels are written by hand, so they
   must be changed together with the numbers. An infinite argument is made as 1e308 * 10. */
static const MathCase mathCases[] = {
    {"pow(0, 2)", SHAPE_TWO, 0, pow, 0.0, 2.0},
    {"pow(-0, 3)", SHAPE_TWO, 0, pow, -0.0, 3.0},
    {"pow(0, 0)", SHAPE_TWO, 0, pow, 0.0, 0.0},
    {"pow(0, -1)", SHAPE_TWO, 0, pow, 0.0, -1.0},
    {"pow(-8, 3)", SHAPE_TWO, 0, pow, -8.0, 3.0},
    {"pow(-8, 2)", SHAPE_TWO, 0, pow, -8.0, 2.0},
    {"pow(-8, 1/3)", SHAPE_TWO, 0, pow, -8.0, 1.0 / 3},
    {"pow(2, 0.5)", SHAPE_TWO, 0, pow, 2.0, 0.5},
    {"pow(-2, 2^60)", SHAPE_TWO, 0, pow, -2.0, 1152921504606846976.0},
    {"pow(-10, 400)", SHAPE_TWO, 0, pow, -10.0, 400.0},
    {"pow(-10, 401)", SHAPE_TWO, 0, pow, -10.0, 401.0},
    {"pow(-2, -2000)", SHAPE_TWO, 0, pow, -2.0, -2000.0},
    {"pow(-0.5, -2001)", SHAPE_TWO, 0, pow, -0.5, -2001.0},
    {"pow(-0.5, -2.5)", SHAPE_TWO, 0, pow, -0.5, -2.5},
    {"pow(10, -400)", SHAPE_TWO, 0, pow, 10.0, -400.0},
    {"sin(1e10)", SHAPE_ONE, sin, 0, 1e10, 0},
    {"cos(1e10)", SHAPE_ONE, cos, 0, 1e10, 0},
    {"tan(1e10)", SHAPE_ONE, tan, 0, 1e10, 0},
    {"sin(1e19)", SHAPE_ONE, sin, 0, 1e19, 0},
    {"sin(1e300)", SHAPE_ONE, sin, 0, 1e300, 0},
    {"cos(-1e19)", SHAPE_ONE, cos, 0, -1e19, 0},
    {"tan(1e300)", SHAPE_ONE, tan, 0, 1e300, 0},
    {"sin(0)", SHAPE_ONE, sin, 0, 0.0, 0},
    {"tan(-0)", SHAPE_ONE, tan, 0, -0.0, 0},
    {"ceil(-0.5)", SHAPE_ONE, ceil, 0, -0.5, 0},
    {"floor(-0.5)", SHAPE_ONE, floor, 0, -0.5, 0},
    {"ceil(2.5)", SHAPE_ONE, ceil, 0, 2.5, 0},
    {"modf(-2.5)", SHAPE_MODF, 0, 0, -2.5, 0},
    {"modf(2.75)", SHAPE_MODF, 0, 0, 2.75, 0},
    {"modf(-0.75)", SHAPE_MODF, 0, 0, -0.75, 0},
    {"modf(-3)", SHAPE_MODF, 0, 0, -3.0, 0},
    {"log(0)", SHAPE_ONE, log, 0, 0.0, 0},
    {"log(-1)", SHAPE_ONE, log, 0, -1.0, 0},
    {"log10(-0)", SHAPE_ONE, log10, 0, -0.0, 0},
    {"log10(1000)", SHAPE_ONE, log10, 0, 1000.0, 0},
    {"sqrt(-4)", SHAPE_ONE, sqrt, 0, -4.0, 0},
    {"sqrt(-0)", SHAPE_ONE, sqrt, 0, -0.0, 0},
    /* rounded once, to a double: through the extended value they would round twice */
    {"sqrt(4.144460148101609e+223)", SHAPE_ONE, sqrt, 0, 4.144460148101609e+223, 0},
    {"sqrt(1.7858002784963095e-215)", SHAPE_ONE, sqrt, 0, 1.7858002784963095e-215, 0},
    {"asin(2)", SHAPE_ONE, asin, 0, 2.0, 0},
    {"acos(-1)", SHAPE_ONE, acos, 0, -1.0, 0},
    {"exp(1000)", SHAPE_ONE, exp, 0, 1000.0, 0},
    {"exp(-1000)", SHAPE_ONE, exp, 0, -1000.0, 0},
    {"exp(1)", SHAPE_ONE, exp, 0, 1.0, 0},
    {"sinh(-1000)", SHAPE_ONE, sinh, 0, -1000.0, 0},
    {"cosh(1000)", SHAPE_ONE, cosh, 0, 1000.0, 0},
    {"tanh(-30)", SHAPE_ONE, tanh, 0, -30.0, 0},
    {"atan2(0, 0)", SHAPE_TWO, 0, atan2, 0.0, 0.0},
    {"atan2(-0, -0)", SHAPE_TWO, 0, atan2, -0.0, -0.0},
    {"atan2(0, -1)", SHAPE_TWO, 0, atan2, 0.0, -1.0},
    {"fmod(1, 0)", SHAPE_TWO, 0, fmod, 1.0, 0.0},
    {"fmod(-7, 2)", SHAPE_TWO, 0, fmod, -7.0, 2.0},
    {"_hypot(1e308, 1e308)", SHAPE_TWO, 0, _hypot, 1e308, 1e308},
    {"frexp(0)", SHAPE_FREXP, 0, 0, 0.0, 0},
    {"frexp(-12)", SHAPE_FREXP, 0, 0, -12.0, 0},
    {"frexp(infinity)", SHAPE_FREXP, 0, 0, 1e308 * 10, 0},
    {"ldexp(1, 2000)", SHAPE_LDEXP, 0, 0, 1.0, 2000},
    {"ldexp(-1, 2000)", SHAPE_LDEXP, 0, 0, -1.0, 2000},
    {"ldexp(1, -2000)", SHAPE_LDEXP, 0, 0, 1.0, -2000},
    {"ldexp(3, 4)", SHAPE_LDEXP, 0, 0, 3.0, 4},
};

/* An argument that the x87 holds as a signalling NaN, which no double load can
   give (it would fault in the caller): modf called directly with the extended
   value in ST(0). */
extern double __real_modf(double x, double* integral);

/* Passes x in ST(0) and the pointer in eax, with 16 bytes of stack reserved for the callee's
   argument slots. The operands sit in registers because moving esp would displace any addressed
   from it. The "+" marks tell the compiler that the call may change eax, edx and ecx, while esi
   must survive it to receive the result. Loading ten bytes needs no conversion, so the signalling
   NaN reaches the function as it is. */
static double modfOfExtended(const unsigned char* ten, double* integral) {
  double result;
  void* pointer = integral;
  void* function = (void*)__real_modf;
  const void* value = ten;
  __asm__ volatile("subl $16, %%esp\n\tfldt (%%ecx)\n\tcall *%%edx\n\taddl $16, %%esp\n\tfstpl (%%esi)"
                   : "+a"(pointer), "+d"(function), "+c"(value)
                   : "S"(&result)
                   : "memory", "st");
  return result;
}

/* A denormal argument is stored into its slot and the function returns
   without a fault. The program's own store of a denormal would fault under
   the library's control word, so the argument goes from its bits to the call
   and the result is stored as an extended value. */
static void callOnBits(double (*function)(double), unsigned long high, unsigned long low, unsigned char* ten) {
  /* The two halves are written as integers, low word at the lower address, which is how a double
     argument lies on the stack. The function's result is then popped from ST(0) in its full ten
     bytes, with no rounding to double. */
  void* f = (void*)function;
  __asm__ volatile("subl $16, %%esp\n\tmovl %%eax, (%%esp)\n\tmovl %%edx, 4(%%esp)\n\tcall *%%ecx\n\t"
                   "addl $16, %%esp\n\tfstpt (%%esi)"
                   : "+a"(low), "+d"(high), "+c"(f)
                   : "S"(ten)
                   : "memory", "st");
}

static void denormals(void) {
  /* The low word 0x12345 is shared, and the high word adds nothing but the sign. With the exponent
     bits zero, the arguments are 74565 times 2^-1074, or its negative. */
  static const struct {
    const char* label;
    double (*function)(double);
    unsigned long high;
  } cases[] = {{"fabs(-denormal)", fabs, 0x80000000ul}, {"sin(denormal)", sin, 0},
               {"atan(denormal)", atan, 0}, {"sqrt(denormal)", sqrt, 0}};
  unsigned i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    unsigned char ten[10];
    int n;
    errno = 0;
    recordsSeen = 0;
    callOnBits(cases[i].function, cases[i].high, 0x12345ul, ten);
    say(cases[i].label);
    say(" = extended");
    /* Prints from the top byte down, so the sign and exponent come before the significand. */
    for (n = 9; n >= 0; --n) say(" "), sayHex(ten[n]);
    sayValue(" errno", errno);
    sayValue("  records", recordsSeen);
  }
}

static void errors(void) {
  static const unsigned char signalling[10] = {0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFF, 0x7F};
  double integral = 0, result;
  unsigned i;
  /* runCase reports any control word other than the library's, so the table has to start from that
     word. */
  _fpreset();
  for (i = 0; i < sizeof mathCases / sizeof mathCases[0]; ++i) {
    runCase(&mathCases[i]);
    if (mathCases[i].one == ceil || mathCases[i].one == floor) word("  control word", _control87(0, 0));
  }
  denormals();
  /* Switched on after the table and the denormals, which need the library's own handling of
     errors. */
  matherrTakes = 1;
  matherrValue = 42;
  /* A marker: if it is still printed after the call, an error taken by matherr left errno alone. */
  errno = 7;
  result = log(-1.0);
  say("log(-1) taken by matherr = ");
  sayBits(result);
  sayValue(" errno", errno);
  /* Switched off again so that the next call's outcome isn't replaced by 42. */
  matherrTakes = 0;
  errno = 0;
  recordsSeen = 0;
  result = modfOfExtended(signalling, &integral);
  say("modf(signalling NaN) = ");
  sayBits(result);
  sayValue(" errno", errno);
  say("  integral ");
  sayBits(integral);
  sayValue(" records", recordsSeen);
  word("control word at the end", _control87(0, 0));
}
#endif


/* Sampled arguments, the same in both builds: "name argument [second] result
   [integral or exponent]" in bits, for math_peer_check.py. */
static unsigned long sampleState = 20261228ul;

/* Bits 8 to 31 of the state depend on nothing above them, so the sequence is the same whether
   unsigned long has 32 bits or more. A call gives 24 bits. */
static unsigned long nextRandom(void) {
  sampleState = sampleState * 1103515245ul + 12345ul;
  return sampleState >> 8 & 0xFFFFFFul;
}

/* Picks the exponent evenly from the range, both ends included, so tiny and huge values are as
   frequent as those near 1. Exponent 0 is stored as 1023 and gives a value from 1 up to but not
   including 2. The range must stay within -1022 to 1023 for normal numbers. The sign draw happens
   only when signed_ is set. */
static double randomDouble(int lowExponent, int highExponent, int signed_) {
  DoubleBits b;
  long exponent = lowExponent + (long)(nextRandom() % (unsigned long)(highExponent - lowExponent + 1));
  b.words[0] = nextRandom() << 8 ^ nextRandom();
  b.words[1] = (unsigned long)(exponent + 1023) << 20 | (nextRandom() & 0xFFFFFul);
  if (signed_ && (nextRandom() & 1)) b.words[1] |= 0x80000000ul;
  return b.value;
}

/* The mask drops the sign, so 8.0 and -8.0 both give 1026 - 1023 = 3. A zero or a denormal gives
   -1023. */
static int exponentOf(double value) {
  DoubleBits b;
  b.value = value;
  return (int)(b.words[1] >> 20 & 0x7FF) - 1023;
}

/* Leaves the line open, because modf and frexp still add their second result. */
static void sayLine(const char* name, double x, double y, int two, double result) {
  say(name);
  say(" ");
  sayBits(x);
  if (two) say(" "), sayBits(y);
  say(" ");
  sayBits(result);
}

/* A limit of 0 means none. exp needs one: exponent 9 allows values up to 1024, while its result
   overflows a double from about 710, so arguments are held to 700. */
typedef struct {
  const char* name;
  double (*function)(double);
  int lowExponent, highExponent, signed_;
  double limit;
} OneSample;

static const OneSample oneSamples[] = {
    {"log", log, -1020, 1020, 0, 0},     {"log10", log10, -1020, 1020, 0, 0}, {"exp", exp, -30, 9, 1, 700},
    {"asin", asin, -30, -1, 1, 0},       {"acos", acos, -30, -1, 1, 0},       {"atan", atan, -30, 60, 1, 0},
    {"sin", sin, -20, 30, 1, 0},         {"cos", cos, -20, 30, 1, 0},         {"tan", tan, -20, 30, 1, 0},
    {"sinh", sinh, -30, 9, 1, 700},      {"cosh", cosh, -30, 9, 1, 700},      {"tanh", tanh, -30, 4, 1, 0},
    {"sqrt", sqrt, -1020, 1020, 0, 0},   {"fabs", fabs, -1020, 1020, 1, 0},   {"ceil", ceil, -10, 60, 1, 0},
    {"floor", floor, -10, 60, 1, 0},
    /* beyond 2^31: the partial remainder's reduction, measured only */
    {"sin_beyond_2^31", sin, 31, 62, 1, 0}, {"cos_beyond_2^31", cos, 31, 62, 1, 0},
    {"tan_beyond_2^31", tan, 31, 62, 1, 0},
};

/* There is a sign switch for x alone, as y is drawn with either sign for each function here. */
typedef struct {
  const char* name;
  double (*function)(double, double);
  int lowX, highX, signedX, lowY, highY;
} TwoSample;

static const TwoSample twoSamples[] = {
    {"pow", pow, -10, 10, 0, -10, 6},   {"atan2", atan2, -30, 30, 1, -30, 30},
    {"fmod", fmod, -20, 60, 1, -20, 20}, {"_hypot", _hypot, -500, 500, 1, -500, 500},
    {"cabs", cabsOf, -1020, 1020, 1, -1020, 1020},
};

/* How many arguments each function takes: 1000, or the count that follows "samples". */
static int sampleCount = 1000;

/* pow's result stays within the double range: |y| (|exponent of x| + 1) <= 900. */
static int powInRange(double x, double y) {
  /* The 1 is added because |x| lies below 2^(e+1). For x = 1000, e is 9, so y = 60 gives 600 and
     passes, while y = 91 gives 910 and is refused. */
  int e = exponentOf(x);
  double magnitude = y < 0 ? -y : y;
  return magnitude * (double)((e < 0 ? -e : e) + 1) <= 900;
}

static void samples(void) {
  unsigned f;
  int i;
#ifndef TEST_PEER
  _fpreset();
#endif
  for (f = 0; f < sizeof oneSamples / sizeof oneSamples[0]; ++f) {
    const OneSample* s = &oneSamples[f];
    /* For sin, cos and tan one argument in four is replaced by k times pi/2, with k from 0 to
       999999, where a small error in the reduction shows most. The test looks at the function and
       not the row's name, so the rows beyond 2^31 get these smaller arguments too. */
    for (i = 0; i < sampleCount; ++i) {
      double x = randomDouble(s->lowExponent, s->highExponent, s->signed_);
      if (s->limit != 0 && (x > s->limit || x < -s->limit)) x = x > 0 ? s->limit : -s->limit;
      /* near the multiples of pi/2 */
      if (s->function == sin || s->function == cos || s->function == tan)
        if (i % 4 == 0) x = (double)(long)(nextRandom() % 1000000ul) * 1.5707963267948966;
      sayLine(s->name, x, 0, 0, s->function(x));
      say("\n");
    }
  }
  for (f = 0; f < sizeof twoSamples / sizeof twoSamples[0]; ++f) {
    const TwoSample* s = &twoSamples[f];
    for (i = 0; i < sampleCount; ++i) {
      /* Two initialisers run in order, so x takes its random numbers before y in both builds; as
         arguments of one call their order would be open. */
      double x = randomDouble(s->lowX, s->highX, s->signedX), y = randomDouble(s->lowY, s->highY, 1);
      if (s->function == pow) {
        /* A negative base has a real power only for a whole exponent, so the negated x gets an
           integer from -60 to 60. */
        if (i % 4 == 0) x = -x, y = (double)(long)(nextRandom() % 121ul) - 60;
        /* A refused pair prints nothing, so pow can have fewer lines than sampleCount. Its random
           numbers are already drawn and the choice depends on x and y alone, so both builds stay
           in step. */
        if (!powInRange(x, y)) continue;
      }
      sayLine(s->name, x, y, 1, s->function(x, y));
      say("\n");
    }
  }
  for (i = 0; i < sampleCount; ++i) {
    double x = randomDouble(-10, 60, 1), integral = 0, result = modf(x, &integral);
    int exponent = 0;
    sayLine("modf", x, 0, 0, result);
    say(" ");
    sayBits(integral);
    say("\n");
    x = randomDouble(-1020, 1020, 1);
    result = frexp(x, &exponent);
    sayLine("frexp", x, 0, 0, result);
    sayValue("", exponent);
    x = randomDouble(-10, 10, 1);
    /* From -1000 to 1000. With x below 2^11 the largest result stays under the overflow limit. */
    exponent = (int)(nextRandom() % 2001ul) - 1000;
    /* Keeps the result a normal number: with an x of exponent -5 and a drawn -999, the sum of
       -1004 is too low, so the exponent becomes -995. */
    if (exponentOf(x) + exponent < -1000) exponent = -1000 - exponentOf(x);
    sayLine("ldexp", x, (double)exponent, 1, ldexp(x, exponent));
    say("\n");
  }
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
#ifndef TEST_PEER
  /* Read before any _fpreset in this program, so it shows the word that the start-up left. */
  if (sameText(test, "start")) word("control word at main", _control87(0, 0));
  if (sameText(test, "control")) control();
  if (sameText(test, "errors")) errors();
#endif
  if (argc > 2) sampleCount = numberOf(argv[2]);
  if (sameText(test, "samples")) samples();
  return 0;
}
