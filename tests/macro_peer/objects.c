/* Expands constants, nested invocations and an empty replacement inside declarations. */
#define N 10
#define TWICE(x) ((x) * 2)
#define ADD(a, b) ((a) + (b))
int table[N];
int f(void) { return TWICE(N) + ADD(1, TWICE(3)); }
#define EMPTY
int g EMPTY (void);
