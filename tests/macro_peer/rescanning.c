/* Rescans replacements whose last name takes its arguments from the text behind them. */
#define f(x) x
#define g(x) f(x) f
#define str(s) #s
#define xstr(s) str(s)
#define N 10
#define cat(a, b) a ## b
#define xcat(a, b) cat(a, b)
#define SELF SELF + 1
#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define CALL(fn, args) fn args
#define LIST 1, 2, 3
int a = f(f)(1);
int b = g(2)(3);
/* Gives "10", "N" and "N1": operands of # and ## are not expanded first. */
const char *s = xstr(N) str(N) xstr(cat(N, 1));
int c = xcat(N, 1) + cat(x, N);
int d = SELF;
int e = MAX(MAX(1, 2), f(3));
int h = CALL(MAX, (4, 5));
int k[] = { LIST, f(LIST) };
const char *q = str( a  +  b /* c */ ) str("x\n" '\'');
int m = f
(
  7
);
