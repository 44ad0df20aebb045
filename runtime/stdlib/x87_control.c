/* The x87 control functions and the exported floating-point constants: the
   positive infinities and quiet NaNs of each width. */
#include <stdint.h>

#define CRT_EXPORTED_DATA __attribute__((visibility("default")))

/* The library's control word: extended precision, rounding to nearest, the
   invalid, zero-divide, overflow and underflow exceptions unmasked. */
enum { DEFAULT_CONTROL_WORD = 0x0322 };

CRT_EXPORTED_DATA const double _infinity = __builtin_inf();
CRT_EXPORTED_DATA const double _dposqnan = __builtin_nan("");
CRT_EXPORTED_DATA const float _fposinfi = __builtin_inff();
CRT_EXPORTED_DATA const float _fposqnan = __builtin_nanf("");
CRT_EXPORTED_DATA const long double _ldposinfi = __builtin_infl();
CRT_EXPORTED_DATA const long double _ldposqnan = __builtin_nanl("");

/* The constant area beside them, from which the math error fixup takes its
   default results: the smallest normal and the largest finite value, -infinity
   and the negative quiet NaN (the x87's indefinite value) of each width. */
const double _CrtDoubleMin = 2.2250738585072014e-308, _CrtDoubleMax = 1.7976931348623157e+308;
const double _CrtDoubleNegInfinity = -__builtin_inf(), _CrtDoubleIndefinite = -__builtin_nan("");
const float _CrtFloatMin = 1.17549435e-38f, _CrtFloatMax = 3.40282347e+38f;
const float _CrtFloatNegInfinity = -__builtin_inff(), _CrtFloatIndefinite = -__builtin_nanf("");
const long double _CrtLongDoubleMin = 3.36210314311209350626e-4932L, _CrtLongDoubleMax = 1.18973149535723176502e+4932L;
const long double _CrtLongDoubleNegInfinity = -__builtin_infl(), _CrtLongDoubleIndefinite = -__builtin_nanl("");

static uint16_t controlWord(void) {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void _fpreset(void) {
  static const uint16_t word = DEFAULT_CONTROL_WORD;
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(word));
}

/* The word as it was; the bits of mask take those of newBits. */
unsigned _control87(unsigned newBits, unsigned mask) {
  uint16_t old = controlWord();
  if (mask != 0) {
    uint16_t word = (uint16_t)((newBits & mask) | (old & ~mask));
    __asm__ volatile("fldcw %0" : : "m"(word));
  }
  return old;
}

unsigned _status87(void) {
  uint16_t status;
  __asm__ volatile("fnstsw %0" : "=m"(status));
  return status;
}

/* The status word as it was; the exception flags cleared. */
unsigned _clear87(void) {
  unsigned status = _status87();
  __asm__ volatile("fnclex");
  return status;
}
