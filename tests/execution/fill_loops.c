/* Loops that store one constant into consecutive elements, tested at their bottom:
   int, char and short elements, 0, -1 and 7, arrays and pointers, a nested
   two-dimensional fill, starts other than 0, and each bottom test (TJP and FJP over
   <, <=, !=, > and >= in both operand orders) with the counter's final value; a loop
   that runs once because its test fails at once, and loops whose bodies are not a
   plain fill. */
int printf(const char *, ...);

static unsigned checksum;
static int a[120];
static char c[120];
static short h[120];
static int m[10][20];
/* Static so that report() can print the value each loop leaves behind; tests() must set it before
   every loop. */
static int i;

static void mix(unsigned v)
{
    checksum = checksum * 131u + v;
}

/* Gives each element a nonzero value tied to its index, so untouched elements stand out: a[100] is
   1100 until something stores there. */
static void reset(void)
{
    int k;
    for (k = 0; k < 120; k++) {
        a[k] = 1000 + k;
        c[k] = (char)(k + 1);
        h[k] = (short)(2000 + k);
    }
}

/* The elements, the counter and the bytes around them. */
static void report(const char *what)
{
    unsigned sum = 0;
    int k;
    /* Covers all 120 elements of the three arrays and weights them by position, so a stray store
       away from the printed elements can still change the sum. */
    for (k = 0; k < 120; k++) sum = sum * 31u + (unsigned)a[k] + (unsigned)c[k] * 7u + (unsigned)h[k] * 3u;
    printf("%s: i=%d a0=%d a99=%d a100=%d a101=%d c99=%d c100=%d %x\n", what, i, a[0], a[99], a[100], a[101],
           c[99], c[100], sum);
    mix(sum);
    mix((unsigned)i);
}

static void tests(void)
{
    /* Expected: i=100, a99=0, while a100=1100 and a101=1101 keep their reset values. */
    reset(); i = 0; do { a[i] = 0; i++; } while (i < 100); report("a < 100");
    reset(); i = 0; do { a[i] = 0; i++; } while (100 > i); report("100 > a");
    /* The inclusive bound adds a pass: a100 becomes -1, a101 stays 1101 and i ends at 101. */
    reset(); i = 0; do { a[i] = -1; i++; } while (i <= 100); report("a <= 100");
    reset(); i = 0; do { a[i] = 0; i++; } while (100 >= i); report("100 >= a");
    reset(); i = 0; do { a[i] = 0; i++; } while (i != 100); report("a != 100");
    reset(); i = 0; do { a[i] = 0; i++; } while (100 != i); report("100 != a");
    /* The negated tests must stop where their plain forms do: this one at 100, and !(i > 100) at
       101. */
    reset(); i = 0; do { a[i] = 0; i++; } while (!(i >= 100)); report("!(a >= 100)");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(100 <= i)); report("!(100 <= a)");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(i > 100)); report("!(a > 100)");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(100 < i)); report("!(100 < a)");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(i == 100)); report("!(a == 100)");
    /* A do loop stores before it tests. i is 1 at the first test, which fails, so a0 is 0 and a99
       is still 1099. */
    reset(); i = 0; do { a[i] = 0; i++; } while (i > 100); report("a > 100 once");
    reset(); i = 0; do { a[i] = 0; i++; } while (100 < i); report("100 < a once");
    reset(); i = 0; do { a[i] = 0; i++; } while (i >= 100); report("a >= 100 once");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(i < 100)); report("!(a < 100) once");
    reset(); i = 0; do { a[i] = 0; i++; } while (!(i <= 100)); report("!(a <= 100) once");
    /* The test holds when i is 1 and fails when it is 2, so two elements are cleared. */
    reset(); i = 0; do { a[i] = 0; i++; } while (i == 1); report("a == 1 twice");
    reset(); i = 5; do { a[i] = 0; i++; } while (i < 100); report("from 5");
    /* Unlike 0 and -1, an int 7 is not one byte value repeated, so filling byte by byte with 7
       would give the wrong elements. */
    reset(); i = 0; do { a[i] = 7; i++; } while (i < 100); report("a = 7");
    reset(); i = 0; do { c[i] = 7; i++; } while (i < 100); report("char 7");
    reset(); i = 0; do { c[i] = 0; i++; } while (i < 100); report("char 0");
    reset(); i = 0; do { h[i] = -1; i++; } while (i < 100); report("short -1");
    reset(); i = 0; do { h[i] = 0; i++; } while (i < 100); report("short 0");
    reset(); i = 0; do { a[i] = 0; i = i + 1; } while (i < 3); report("three");
    reset(); i = 0; do { a[i] = 0; i++; } while (i < 1); report("one");
    /* The stores are shifted by one from the counter: a0 keeps 1000 and a100 is cleared, though i
       still ends at 100. */
    reset(); i = 0; do { a[i + 1] = 0; i++; } while (i < 100); report("a[i + 1]");
    /* Odd elements must survive, so a99 stays 1099 although i ends at 100 as in a full fill. */
    reset(); i = 0; do { a[i] = 0; i += 2; } while (i < 100); report("step 2");
}

/* n may be at most 50, the size of b. The result also depends on what tests() left in c[100] and
   a[100], so tests() has to run first. */
static int locals(int n)
{
    int k, b[50], sum = 0;
    char *p;
    k = 0; do { b[k] = 0; k++; } while (k < 50);
    for (k = 0; k < n; k++) sum += b[k] + k;
    p = c;
    /* The pointer is the counter here. c[99] becomes 0 and c[100] still holds 101, so sum goes
       from 1225 to 1326. */
    do { *p = 0; p++; } while (p < c + 100);
    sum += c[99] + c[100];
    {
        int *q = a;
        do { *q = 0; q++; } while (q < a + 100);
        /* a[100] is still 1100 from the last reset, which makes sum 2426 and the result 2426050
           for n = 50. */
        sum += a[99] + a[100];
    }
    return sum * 1000 + k;
}

/* The first and last columns of the rows, and the counters. */
static void rows(const char *what, int r, int j, int last)
{
    /* last is the final column the caller filled. With 3 in both columns of ten rows, t is 60;
       after a zero fill it is 0. */
    int s, t = 0;
    for (s = 0; s < 10; s++) t += m[s][last] + m[s][0];
    printf("%s r=%d j=%d t=%d\n", what, r, j, t);
    mix((unsigned)(r * 1000 + j + t));
}

static void nested(void)
{
    int r, s, j;
    for (r = 0; r < 10; r++)
        for (s = 0; s < 20; s++) m[r][s] = r * 100 + s;
    r = 0;
    do {
        j = 0;
        /* The bound equals the row length, so the stores of successive rows are contiguous in
           memory. */
        do { m[r][j] = 0; j++; } while (j < 20);
        r++;
    } while (r < 10);
    rows("nested", r, j, 19);
    r = 0;
    do {
        j = 0;
        do { m[r][j] = 3; j++; } while (j < 20);
        r++;
    } while (r < 10);
    rows("nested 3", r, j, 19);
    r = 0;
    do {
        j = 0;
        /* Stops halfway, so the filled parts of the rows are not adjacent: columns 10 to 19 keep
           their 3. */
        do { m[r][j] = 0; j++; } while (j < 10);
        r++;
    } while (r < 10);
    rows("nested half", r, j, 9);
}

int main(void)
{
    int r;
    tests();
    r = locals(50);
    printf("locals %d\n", r);
    mix((unsigned)r);
    nested();
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
