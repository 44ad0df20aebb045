/* The bodies of the test library's entries. */
#include <stdarg.h>
#include <stdint.h>

#include "fixture_library.h"
#include "vtx386.h"

/* Supplies functions with many argument and return shapes, whose results are worked out from the
   arguments, in several cases weighted by place. Some also store what arrived in _TestSeen. The
   two format engines format nothing: both go through recordEngine, which fills _TestFmtSeen and
   overwrites the record of the call before. */
uint32_t _CrtCallProgram1(void* function, uint32_t argument);

__attribute__((visibility("default"))) TestSeen _TestSeen;

/* Says when it runs; refuses the load when TEST_REFUSE_LOAD is set. */
uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  uint32_t written;
  /* The lengths, 19 and 21, leave out the terminating zero and must change with the texts. */
  vtxWrite(1, flag == 0 ? "MQZ7TST load entry\n" : "MQZ7TST unload entry\n", flag == 0 ? 19 : 21, &written);
  return flag != 0 || vtxScanEnv("TEST_REFUSE_LOAD") == 0;
}

int _TestInts0(void) { return 100; }
int _TestInts1(int a) { return a; }
/* The weights tell the places apart: (1, 2) gives 5, but (2, 1) gives 4. */
int _TestInts2(int a, int b) { return a + 2 * b; }
int _TestInts3(int a, int b, int c) { return a + 2 * b + 3 * c; }
int _TestInts4(int a, int b, int c, int d) { return a + 2 * b + 3 * c + 4 * d; }
int _TestInts5(int a, int b, int c, int d, int e) {
  _TestSeen.ints[4] = e;
  return a + 2 * b + 3 * c + 4 * d + 5 * e;
}

int _TestMixed(int a, double b, int c, long double d, int e) {
  _TestSeen.ints[0] = a;
  _TestSeen.doubles[0] = b;
  _TestSeen.ints[1] = c;
  _TestSeen.longDoubles[0] = d;
  _TestSeen.ints[2] = e;
  /* Scaling before the cast keeps quarters of b and eighths of d: b = 2.5 adds 10, d = 0.125 adds
     1. */
  return a + c + e + (int)(b * 4) + (int)(d * 8);
}

double _TestDoubles(double a, double b, double c, double d, double e) {
  _TestSeen.doubles[4] = e;
  return a + 2 * b + 3 * c + 4 * d + 5 * e;
}

long double _TestLongDouble(long double a) { return a * 3; }

TestTriple _TestStruct(int a, int b) {
  TestTriple t = {a, b, a * b};
  return t;
}

int _TestAnsi(int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += va_arg(arguments, int);
  va_end(arguments);
  return sum;
}

int _TestAnsi3(int a, int b, int count, ...) {
  va_list arguments;
  va_start(arguments, count);
  int sum = a * 10000 + b * 100;
  for (int i = 0; i < count; ++i) sum += va_arg(arguments, int);
  va_end(arguments);
  return sum;
}

int _TestCallback(int (*function)(int), int argument) {
  return (int)_CrtCallProgram1((void*)function, (uint32_t)argument);
}

/* The formatted-I/O entries' view of the library (fixture_format.S). */
void* stdout = (void*)TEST_FMT_STDOUT;
void* stdin = (void*)TEST_FMT_STDIN;

__attribute__((visibility("default"))) TestFmtSeen _TestFmtSeen;

/* Handles nothing itself; recordEngine looks for its address to recognise the library frame's
   record. */
uint32_t _critlib_except(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                         void* dispatcher) {
  (void)report, (void)registration, (void)context, (void)dispatcher;
  return VTX_EXC_CONTINUE_SEARCH;
}

static int recordEngine(int engine, int kind, const void* destination, const char* format, const void* arguments,
                        int ieee) {
  TestFmtSeen* s = &_TestFmtSeen;
  VtxRegistration* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  s->engine = engine;
  s->kind = kind;
  s->destination = destination;
  s->format = format;
  s->arguments = arguments;
  s->ieee = ieee;
  /* The end marker is tested first because it is not a record whose handler could be read. */
  s->framed = head != VTX_CHAIN_END && head->handler == _critlib_except;
  /* Twelve slots, 48 bytes, are copied however few arguments were passed, so that much must be
     readable. */
  for (int i = 0; i < 12; ++i) s->slots[i] = ((const unsigned int*)arguments)[i];
  /* The count is raised first, so the first call returns 1001; both engines share it. */
  return 1000 + ++s->calls;
}

int __dofmto(int kind, const void* destination, const char* format, const void* arguments, int ieee) {
  return recordEngine('o', kind, destination, format, arguments, ieee);
}

int __goscan(int kind, const void* source, const char* format, const void* arguments, int ieee) {
  return recordEngine('i', kind, source, format, arguments, ieee);
}
