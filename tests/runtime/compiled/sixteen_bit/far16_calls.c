/* Calls between compiled code and the 16-bit code of calls16.asm: _Far16 calls of
   16-bit callees through the thunk, and 16-bit callers of the procedures below,
   which reach them through their entry thunks: an int in DX:AX, a double through
   the 16:16 address of the floating result, a _Pascal double and structure
   through the caller's hidden pointer, and the same procedures called from here; on
   the main thread's stack and on the stack of a thread
   that the multithread library made, both below 512 MB. And a static 16:16
   pointer that the loader completes. The 16-bit keywords are the compiler's: for
   another compiler they stand for nothing. */
#include <stdio.h>
#include <stdlib.h>

#ifndef __VTX__
#define _Far16
#define _Pascal
#define _Cdecl
#define _Seg16
#endif

struct pair {
  short a, b;
};

long _Far16 _Pascal combine16(short high, short low);
long _Far16 _Cdecl diff16(short a, short b);
long _Far16 _Pascal callAdd16(short a, long b);
long _Far16 _Pascal callScale16(short a, long b);
double _Far16 _Cdecl callThird16(short a);
double _Far16 _Pascal callHalf16(short a);
long _Far16 _Pascal callSwap16(short a, short b);

int _Far16 _Cdecl add16(short a, long b) { return a + (int)b; }

long _Far16 _Pascal scale16(short a, long b) { return a * b; }

double _Far16 _Cdecl third16(short a) { return a / 3.0; }

double _Far16 _Pascal half16(short a) { return a / 2.0; }

struct pair _Far16 _Pascal swap16(short a, short b) {
  struct pair p;
  p.a = b;
  p.b = a;
  return p;
}

/* The procedures above called from here, through their entry thunks. */
static long (* _Seg16 _Far16 _Pascal scaleThrough)(short a, long b);
static long (* _Seg16 _Far16 _Pascal scaleFixed)(short a, long b) = scale16;

static volatile int done;

/* A 16:16 pointer that the loader completes: the tile of the flat address. */
static char text[] = "tiled";
char* _Seg16 tiledText = text;

/* The calls, on the stack of the thread that makes them. */
static void calls(void* place) {
  double third;
  struct pair swapped;
  const char* where = place;
  printf("%s combine16 %lx\n", where, combine16(0x1234, 0x5678));
  printf("%s diff16 %ld %ld\n", where, diff16(5, 12), diff16(-20000, 12767));
  printf("%s add16 %ld\n", where, callAdd16(-3, 100000L));
  printf("%s scale16 %ld\n", where, callScale16(-7, 30000L));
  third = callThird16(10);
  printf("%s third16 %.6f %d\n", where, third, third == 10 / 3.0);
  printf("%s half16 %.1f\n", where, callHalf16(-7));
  printf("%s swap16 %lx\n", where, callSwap16(0x1111, 0x2222));
  scaleThrough = scale16;
  printf("%s own add16 %d\n", where, add16(-4, 70000L));
  printf("%s own scale16 %ld %ld %ld\n", where, scale16(9, -5000L), scaleThrough(-3, 1000L),
         scaleFixed(11, 11L));
  printf("%s own half16 %.1f\n", where, half16(-9));
  swapped = swap16(0x3333, 0x4444);
  printf("%s own swap16 %x %x\n", where, swapped.a, swapped.b);
  done = 1;
}

int main(void) {
  long spins;
  printf("static 16:16 %s %d\n", (char*)tiledText, (char*)tiledText == text);
  calls("main");
  done = 0;
  if (_beginthread(calls, 0, 65536, "thread") == -1) {
    printf("no thread\n");
    return 1;
  }
  for (spins = 0; !done && spins < 2000000000L; ++spins) {
  }
  return done ? 0 : 2;
}
