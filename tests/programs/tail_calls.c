/* Calls in tail position: mutual recursion a hundred thousand deep, arguments passed on
   in another order or count, and a floating tail recursion. */
int printf(const char *format, ...);
static int is_odd(unsigned int n, int depth);
static int is_even(unsigned int n, int depth) { return n == 0 ? depth : is_odd(n - 1, depth + 1); }
static int is_odd(unsigned int n, int depth) { return n == 0 ? -depth : is_even(n - 1, depth + 1); }
static int three(int a, int b, int c) { return a * 100 + b * 10 + c; }
static int swapper(int a, int b, int c) { return three(c, b, a); }
static int five(int a, int b, int c, int d, int e) { return a + 2 * b + 3 * c + 4 * d + 5 * e; }
static int rotate5(int a, int b, int c, int d, int e) { return five(e, a, b, c, d); }
static int fewer(int a, int b, int c, int d) { return three(d, a + b, c); }
static double fl(double x, int k) { return k ? fl(x * 1.5, k - 1) : x; }
int main(void)
{
    printf("%d %d\n", is_even(100001, 0), is_even(7, 0));
    printf("%d %d %d\n", swapper(1, 2, 3), rotate5(1, 2, 3, 4, 5), fewer(1, 2, 3, 4));
    printf("%d\n", (int)fl(2.0, 10));
    return 0;
}
