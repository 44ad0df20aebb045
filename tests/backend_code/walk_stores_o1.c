/* Stores that the optimizing walk deletes, and those it keeps. */
struct pair { int a; int b; };
union word { int i; char c[4]; };
int g(void);
int sink;
int overwritten(void) { int x; x = 1; x = 2; return x; }
/* x's address is never taken, so g cannot read the 1. */
int acrossCall(void) { int x; x = 1; g(); x = 2; return x; }
/* y takes the 1 before x becomes 2, so the result is 3. */
int readBetween(void) { int x, y; x = 1; y = x; x = 2; return x + y; }
void neverRead(void) { int x; x = 1; }
void staticLocal(void) { static int s; s = 1; }
/* The call must remain for its effects. */
void valueCalls(void) { int x; x = g(); }
int structureCopy(struct pair t) { struct pair s; s = t; s.a = 1; return s.b; }
/* c[1] reads a byte of i, so that store is needed. */
int unionAcrossBlocks(int n) { union word u; u.i = n; if (n) sink = 1; return u.c[1]; }
int movedIncrement(int x) { int y; y = x++; sink = 3; return x + y; }
