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
int _TestCallback(int (*function)(int), int argument);

#endif
