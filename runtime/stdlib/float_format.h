/* The floating-point conversions of the output engine and their digit
   generator: pure functions of their arguments, computing in the x87's
   extended format, so that the compilers' own build gives the texts the
   libraries give. */
#ifndef CRT_FLOAT_FORMAT_H
#define CRT_FLOAT_FORMAT_H
#include <locale.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The decimal point: the current locale's, or '.' in the library without a
   locale (CRT_SUBSYSTEM). */
static inline char _CrtDecimalPoint(void) {
#if CRT_SUBSYSTEM
  return '.';
#else
  return localeconv()->decimal_point[0];
#endif
}

/* The x87 control word 0x037F (every exception masked) for a computation of
   the library's C code, and the caller's x87 environment again (control word
   and exception flags as they were): the status word as the computation left
   it. Both are called with the x87 stack empty. */
typedef struct {
  uint32_t words[7];
} X87Environment;
void _CrtMaskX87(X87Environment* saved);
uint16_t _CrtRestoreX87(const X87Environment* saved);

/* Decimal digits of a non-negative finite extended value: n significant digits
   (mode 0) or n after the point (mode 1), the value 0.digits x 10^position. */
char* _FloatToDigits(long double value, int n, int* position, int mode, char* buffer, int isLong);
/* An exponent's sign and two to four digits at out; its length. */
int _CrtWriteExponent(char* out, int32_t exponent);

/* The output engine's state for one call. kind: 0 a string (destination is
   the cursor in the caller's buffer), 1 a stream (destination is its FCB), any
   other the console. The output function writes pad characters before
   (pad > 0) or after (pad < 0) length bytes of text and gives length + |pad|,
   or -6 when the sink failed. The stream and console sinks gather text in a
   buffer of FMT_BUFFER_SIZE bytes, count of them held. */
enum { FMT_BUFFER_SIZE = 496, FMT_SINK_FAILED = -6 };
typedef struct FmtSink FmtSink;
struct FmtSink {
  uint32_t kind;
  void* destination;
  int (*output)(FmtSink* sink, const char* text, int length, int pad, char padCharacter);
  char* buffer;
  int32_t count;
};
/* One e, f or g conversion of the value (a double, or the 10 bytes of a long
   double with the size letter 'L') through the sink: the characters written,
   or FMT_SINK_FAILED. */
int _floatfmt(const void* value, FmtSink* sink, int flags, int width, int precision, const char* sizeAndConversion,
              int ieee);

#ifdef __cplusplus
}
#endif

#endif
