/* Structures returned by value: byte sizes 1..40 odd and even, returned from a local,
   from a global, through a pointer and from a conditional; the results assigned, stored
   into array elements and members, passed straight on as arguments, and read by member. */
int printf(const char *, ...);

static unsigned checksum;

static void dump(const char *what, int size, const unsigned char *p, int n)
{
    int i;
    printf("%s %d:", what, size);
    for (i = 0; i < n; i++) {
        printf(" %x", p[i]);
        checksum = checksum * 37u + p[i];
    }
    printf("\n");
}

#define RESULTS(n) \
    struct R##n { unsigned char b[n]; }; \
    static struct R##n global##n; \
    static struct R##n fromLocal##n(int k) \
    { \
        struct R##n v; \
        int i; \
        for (i = 0; i < n; i++) v.b[i] = (unsigned char)(i * 5 + k); \
        return v; \
    } \
    static struct R##n fromGlobal##n(void) { return global##n; } \
    static struct R##n throughPointer##n(const struct R##n *p) { return *p; } \
    static struct R##n either##n(int which, struct R##n a) { return which ? a : global##n; } \
    static struct R##n flipped##n(struct R##n v) { v.b[0] ^= 0xff; return v; } \
    static void results##n(void) \
    { \
        struct R##n a, array[3]; \
        struct { unsigned char before; struct R##n r; unsigned char after; } w; \
        w.before = w.after = 0xee; \
        a = fromLocal##n(n); \
        dump("local", n, a.b, n); \
        global##n = fromLocal##n(100); \
        array[0] = fromGlobal##n(); \
        array[1] = throughPointer##n(&a); \
        array[2] = either##n(n & 1, a); \
        dump("array", n, array[0].b, (int)sizeof array); \
        w.r = flipped##n(flipped##n(fromLocal##n(7))); \
        w.r = flipped##n(w.r); \
        dump("wrapped", n, &w.before, (int)sizeof w); \
    }

RESULTS(1) RESULTS(2) RESULTS(3) RESULTS(4) RESULTS(5) RESULTS(7) RESULTS(8) RESULTS(9)
RESULTS(12) RESULTS(15) RESULTS(16) RESULTS(17) RESULTS(24) RESULTS(31) RESULTS(32) RESULTS(40)

/* A structure of words returned from a loop's work, used as an argument at once. */
struct Words { int a; unsigned b; int c[5]; };

static struct Words makeWords(int k)
{
    struct Words w;
    int i;
    w.a = -k;
    w.b = (unsigned)k * 0x01010101u;
    for (i = 0; i < 5; i++)
        w.c[i] = k * 100 + i;
    return w;
}

static int sumWords(struct Words w)
{
    int i, s = w.a + (int)(w.b & 0xff);
    for (i = 0; i < 5; i++)
        s += w.c[i];
    return s;
}

int main(void)
{
    int k;
    results1(); results2(); results3(); results4(); results5(); results7(); results8();
    results9(); results12(); results15(); results16(); results17(); results24(); results31();
    results32(); results40();
    for (k = 0; k < 4; k++)
        printf("words %d: %d %d %u\n", k, sumWords(makeWords(k)), makeWords(k * 3).a, makeWords(k).b);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
