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
