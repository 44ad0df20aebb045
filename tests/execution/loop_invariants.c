/* Loops whose bodies compute or store values that do not change while they run: int
   operations before and after a conditional jump, divisions that a test guards,
   loads through pointers, stores of invariant values (to a variable the loop reads
   first, to one it does not, in a loop that never runs), a global printed by a call
   before the loop stores it, loads that a called procedure or a store through a
   pointer changes, a product that two statements share, a quotient and a remainder of
   the same operands, a floating product, nested loops, and a store whose load only a
   second look finds invariant. */
int printf(const char *, ...);

static unsigned checksum;
static int count = 5;
static int g = 3;
static int table[16];

static void mix(unsigned v)
{
    checksum = checksum * 131u + v;
}

static void bump(void)
{
    g++;
}

/* k / d and *p only where the test lets them run: d is 0 and p null throughout. */
static int guardedDivisions(int n, int k, int d, int *p)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        s += k * 3;
        if (d != 0) s += k / d;
        if (d != 0) s += k % d;
        if (p) s += *p;
        s += k + 7;
    }
    return s;
}

/* The first pass prints the global's first value. */
static void printBeforeStore(int n)
{
    int i;
    for (i = 0; i < n; i++) {
        printf("count %d\n", count);
        count = 0;
    }
}

static int invariantStores(int n, int k, int *last)
{
    int i, s = 0, x = 1, y = 0, z = 0;
    for (i = 0; i < n; i++) {
        s += x;    /* x is read before the loop stores it */
        x = k;
        y = k * 5; /* y is not read before */
        z = y + 2; /* a second look finds y's load invariant */
        s += z;
    }
    *last = x * 100 + y;
    return s;
}

static int neverRuns(int n)
{
    int i;
    for (i = 0; i < n; i++) g = 77;
    return g;
}

static int callsAndPointers(int n, int k)
{
    int i, s = 0, x = 4;
    int *p = &x;
    for (i = 0; i < n; i++) {
        bump();
        s += g * 2 + k;
        *p = i;
        s += x * 3;
    }
    return s;
}

static int sharedAndPaired(int n, int k, int m, int d)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        table[i & 15] = k * m + i;
        table[(i + 1) & 15] -= k * m - i;
        s += k / d + k % d;
        s += (char)k;
        if (k * m > 100) s++;
    }
    return s + table[3];
}

static int nested(int n, int k)
{
    int i, j, s = 0;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) s += (k << 2) + i * k + j;
    return s;
}

static int outerCounter[3];
static int innerCounter[4][8];

/* Static counters whose elements the loops store through their addresses: the inner
   loop's increment reads what its own store wrote. */
static int staticCounters(void)
{
    int s = 0;
    for (outerCounter[2] = 0; outerCounter[2] < 9; outerCounter[2] += 1)
        for (innerCounter[2][1] = 0; innerCounter[2][1] < 6; innerCounter[2][1] += 1) s++;
    return s * 100 + outerCounter[2] * 10 + innerCounter[2][1];
}

signed char row = 1, column = 3;
signed char cells[2][1][7];

/* The middle index's scaled product is part of the element's address, not a value of
   its own to keep in a temporary. */
static int scaledIndex(int n, int middle)
{
    int i;
    for (i = 0; i < n; i++) cells[row][middle][column] = 4;
    return cells[1][0][3];
}

static double floating(int n, double d)
{
    int i;
    double s = 0.0;
    for (i = 0; i < n; i++) s += d * 2.5 + (double)i;
    return s;
}

int main(void)
{
    static volatile int n = 10, zero = 0, k = 13, m = 9, d = 4;
    static volatile double half = 0.5;
    int last = 0, r;
    r = guardedDivisions(n, k, zero, 0);
    printf("guarded %d\n", r);
    mix((unsigned)r);
    printBeforeStore(n - 7);
    mix((unsigned)count);
    r = invariantStores(n, k, &last);
    printf("stores %d %d\n", r, last);
    mix((unsigned)r);
    mix((unsigned)last);
    r = neverRuns(zero);
    printf("never %d\n", r);
    mix((unsigned)r);
    r = callsAndPointers(n, k);
    printf("calls %d %d\n", r, g);
    mix((unsigned)r);
    r = sharedAndPaired(n, k, m, d);
    printf("shared %d\n", r);
    mix((unsigned)r);
    r = nested(n, k);
    printf("nested %d\n", r);
    mix((unsigned)r);
    r = scaledIndex(n, zero);
    printf("scaled index %d\n", r);
    mix((unsigned)r);
    r = staticCounters();
    printf("static counters %d\n", r);
    mix((unsigned)r);
    r = (int)(floating(n, half) * 4.0);
    printf("floating %d\n", r);
    mix((unsigned)r);
    return (int)(checksum & 127u);
}
