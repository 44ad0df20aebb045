/* options: -Ls */
#define TWICE(x) ((x) + (x))
#define N 10
int a = TWICE(N);
/* zz is undeclared, and the macro's expansion names it twice. */
int b = TWICE(zz);
int f(void) { return TWICE(a) + N; }
int c = 1;
