/* Reads of volatile array elements whose values are discarded: each stays a load (the
   array's symbol is volatile through its elements, and a structure's through a member
   array of volatile elements); the element of a plain array goes. */
typedef int four[4];
struct member { int a; volatile int b; };
struct holder { int n; volatile short m[2]; };
volatile int va[4];
volatile four vt;
volatile char grid[2][3];
struct member ms[2];
struct holder h;
int plain[4];

void f(void) {
  volatile int la[4];
  va[1]; vt[2]; grid[1][2]; ms[1].b; h.m[1]; la[3];
  plain[1];
}
