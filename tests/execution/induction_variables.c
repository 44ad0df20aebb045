/* Loops whose sums, differences and products with a counter become temporaries stepped
   alongside it: a product by a constant, a counter stored twice, a sum and a product in
   a loop of two blocks, the two differences with an invariant, a variable factor with
   step 2, a loop left early, the increment before the use, a pointer stepped through an
   array, and counters that count down or wrap. Each prints what it computed. */
int printf(const char *, ...);

int a[64];
int g;

static int times4(int n)
{
    int i, s;
    i = 0;
    s = 0;
    while (i < n) {
        s += i * 4;
        i++;
    }
    return s;
}

static int storedTwice(int n)
{
    int i, s;
    s = 0;
    for (i = 0; i < n; i++) {
        s += i * 3;
        if (s > 40)
            i++;
    }
    return s;
}

static int twoBlocks(int n, int k)
{
    int i, s, t;
    s = 0;
    t = 0;
    for (i = 0; i < n; i++) {
        s += i + k;
        if (s & 1)
            t += i * 6;
    }
    return s * 1000 + t;
}

static int differences(int n, int m)
{
    int i, s, t;
    s = 0;
    t = 0;
    for (i = 0; i < m; i++) {
        s = s * 3 + (i - n);
        t = t * 5 + (n - i);
        g = s ^ t;
    }
    return s + t;
}

static int variableFactor(int n, int k)
{
    int i, s;
    s = 0;
    for (i = 1; i < n; i += 2)
        s += i * k;
    return s;
}

static int earlyExit(int n, int stop)
{
    int i, s;
    s = 0;
    for (i = 0; i < n; i++) {
        if (s > stop)
            break;
        s += i * 7;
    }
    return s * 100 + i;
}

static int incrementFirst(int n)
{
    int i, s;
    i = 0;
    s = 0;
    while (i < n) {
        i++;
        s += i * 4;
    }
    return s;
}

static int stepped(int *p, int n)
{
    int s;
    int *end;
    s = 0;
    end = p + n;
    while (p < end) {
        s += p[3] - p[1];
        p += 2;
    }
    return s;
}

static int countDown(int n)
{
    int i, s;
    s = 0;
    for (i = n; i > 0; i -= 3)
        s = s * 2 + i * 5 - 1;
    return s;
}

static unsigned wraps(unsigned start)
{
    unsigned u, s;
    int k;
    s = 0;
    u = start;
    for (k = 0; k < 9; k++) {
        s += u * 16u + 3u;
        u += 0x40000000u;
    }
    return s;
}

int main(void)
{
    int k, j;
    for (k = 0; k < 64; k++)
        a[k] = k * k - 7 * k;
    printf("times4: %d %d %d\n", times4(0), times4(1), times4(10));
    printf("stored twice: %d\n", storedTwice(12));
    printf("two blocks: %d %d\n", twoBlocks(9, 2), twoBlocks(14, -3));
    k = differences(5, 7);
    j = differences(-2, 4);
    printf("differences: %d %d g=%d\n", k, j, g);
    printf("variable factor: %d %d\n", variableFactor(11, 7), variableFactor(2, -5));
    printf("early exit: %d %d\n", earlyExit(20, 60), earlyExit(5, 1000));
    printf("increment first: %d %d\n", incrementFirst(0), incrementFirst(10));
    printf("stepped: %d %d\n", stepped(a, 20), stepped(a + 7, 30));
    printf("count down: %d %d\n", countDown(17), countDown(0));
    printf("wraps: %u %u\n", wraps(1u), wraps(0xFFFFFFF0u));
    return 0;
}
