/* The test library MQZ7TST: an export of every shape that the export table
   knows, each recording what it received. */
#ifndef FIXTURE_LIBRARY_H
#define FIXTURE_LIBRARY_H

typedef struct {
  int ints[5];
  double doubles[5];
  long double longDoubles[2];
} TestSeen;
extern TestSeen _TestSeen;

typedef struct {
  int a, b, c;
} TestTriple;

int _TestInts0(void);
int _TestInts1(int a);
int _TestInts2(int a, int b);
int _TestInts3(int a, int b, int c);
int _TestInts4(int a, int b, int c, int d);
int _TestInts5(int a, int b, int c, int d, int e);
int _TestMixed(int a, double b, int c, long double d, int e);
double _TestDoubles(double a, double b, double c, double d, double e);
long double _TestLongDouble(long double a);
TestTriple _TestStruct(int a, int b);
int _TestAnsi(int count, ...);
/* a * 10000 + b * 100 + the sum of the count ints that follow */
int _TestAnsi3(int a, int b, int count, ...);
int _TestCallback(int (*function)(int), int argument);

/* What the recording engines behind the _TestFmt_ entries received: the engine
   ('o' output, 'i' input), the kind, destination, format, argument pointer and
   ieee flag, whether the library frame's record headed the handler chain, and
   the first argument slots. Each engine returns 1000 + its call count. */
typedef struct {
  int engine;
  int kind;
  const void* destination;
  const char* format;
  const void* arguments;
  int ieee;
  int framed;
  int calls;
  unsigned int slots[12];
} TestFmtSeen;
extern TestFmtSeen _TestFmtSeen;
/* The values of the test library's own stdout and stdin. */
#define TEST_FMT_STDOUT 0x50D0u
#define TEST_FMT_STDIN 0x51D1u

int _TestFmt_printf(const char* format, ...);
int _TestFmt__printf_ansi(const char* format, ...);
int _TestFmt__printfieee(const char* format, ...);
int _TestFmt_fprintf(void* stream, const char* format, ...);
int _TestFmt__fprintf_ansi(void* stream, const char* format, ...);
int _TestFmt__fprintfieee(void* stream, const char* format, ...);
int _TestFmt_sprintf(char* buffer, const char* format, ...);
int _TestFmt__sprintf_ansi(char* buffer, const char* format, ...);
int _TestFmt__sprintfieee(char* buffer, const char* format, ...);
int _TestFmt_vprintf(const char* format, const void* arguments);
int _TestFmt__vprintfieee(const char* format, const void* arguments);
int _TestFmt_vfprintf(void* stream, const char* format, const void* arguments);
int _TestFmt__vfprintfieee(void* stream, const char* format, const void* arguments);
int _TestFmt_vsprintf(char* buffer, const char* format, const void* arguments);
int _TestFmt__vsprintfieee(char* buffer, const char* format, const void* arguments);
int _TestFmt_scanf(const char* format, ...);
int _TestFmt__scanf_ansi(const char* format, ...);
int _TestFmt__scanfieee(const char* format, ...);
int _TestFmt_fscanf(void* stream, const char* format, ...);
int _TestFmt__fscanf_ansi(void* stream, const char* format, ...);
int _TestFmt__fscanfieee(void* stream, const char* format, ...);
int _TestFmt_sscanf(const char* string, const char* format, ...);
int _TestFmt__sscanf_ansi(const char* string, const char* format, ...);
int _TestFmt__sscanfieee(const char* string, const char* format, ...);

#endif
