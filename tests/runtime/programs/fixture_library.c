/* The bodies of the test library's entries. */
#include <stdarg.h>
#include <stdint.h>

#include "fixture_library.h"
#include "vtx386.h"

uint32_t _CrtCallProgram1(void* function, uint32_t argument);

__attribute__((visibility("default"))) TestSeen _TestSeen;

/* Says when it runs; refuses the load when TEST_REFUSE_LOAD is set. */
uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  uint32_t written;
  vtxWrite(1, flag == 0 ? "MQZ7TST load entry\n" : "MQZ7TST unload entry\n", flag == 0 ? 19 : 21, &written);
  return flag != 0 || vtxScanEnv("TEST_REFUSE_LOAD") == 0;
}

int _TestInts0(void) { return 100; }
int _TestInts1(int a) { return a; }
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

int _TestCallback(int (*function)(int), int argument) {
  return (int)_CrtCallProgram1((void*)function, (uint32_t)argument);
}
