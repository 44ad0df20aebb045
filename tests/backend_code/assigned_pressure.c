/* More values live at once than there are registers: a balanced tree of 32 elements
   p[q[i]], each of which takes two registers to address. */
#define T0(i) p[q[i]]
#define T1(i) (T0(i) + T0(i + 1))
#define T2(i) (T1(i) ^ T1(i + 2))
#define T3(i) (T2(i) - T2(i + 4))
#define T4(i) (T3(i) | T3(i + 8))
#define T5(i) (T4(i) & T4(i + 16))
int f(int *p, int *q) { return T5(0); }
