/* If-else statements that store one of two constants into one variable (two
   neighbouring constants, equal ones, others), on a plain, a negated and a negated
   floating condition, into int, unsigned, char and a returned value; and logical
   values tested again with ! through the temporaries that hold them (the stores of
   0 and 1 on each path and the test where they meet). */
int printf(const char *, ...);

static unsigned checksum;
static int calls;

static void mix(unsigned v)
{
    checksum = checksum * 131u + v;
}

static int counted(int v)
{
    ++calls;
    return v;
}

/* Each selects by x, by !x and by !f: 1/0, 0/1, 5/4, 3/3, -1/0, 4/5 and 2/7. */
static int stores(int x, float f)
{
    int y, r = 0;
    if (x) y = 1; else y = 0;
    r = r * 8 + y;
    if (!x) y = 1; else y = 0;
    r = r * 8 + y;
    if (!f) y = 1; else y = 0;
    r = r * 8 + y;
    if (x) y = 0; else y = 1;
    r = r * 8 + y;
    if (!x) y = 0; else y = 1;
    r = r * 8 + y;
    if (!f) y = 0; else y = 1;
    r = r * 8 + y;
    if (x) y = 5; else y = 4;
    r = r * 8 + y;
    if (!x) y = 5; else y = 4;
    r = r * 8 + y;
    if (!f) y = 5; else y = 4;
    r = r * 8 + y;
    if (x) y = 3; else y = 3;
    r = r * 8 + y;
    if (!x) y = 3; else y = 3;
    r = r * 8 + y;
    if (!f) y = 3; else y = 3;
    return r * 8 + y;
}

static int otherStores(int x, float f)
{
    int y, r = 0;
    if (x) y = -1; else y = 0;
    r = r * 4 + (y & 3);
    if (!x) y = 4; else y = 5;
    r = r * 8 + y;
    if (!f) y = 4; else y = 5;
    r = r * 8 + y;
    if (x > 2) y = 1; else y = 0;
    r = r * 2 + y;
    if (x == 1) y = 0; else y = 1;
    r = r * 2 + y;
    if (f < 0.5f) y = 1; else y = 0;
    r = r * 2 + y;
    if (x) y = 2; else y = 7;
    return r * 8 + y;
}

/* The condition of equal constants keeps its call. */
static int sideEffects(int x)
{
    int y;
    calls = 0;
    if (counted(x)) y = 3; else y = 3;
    if (!counted(x)) y += 3; else y += 3;
    return y * 16 + calls;
}

static unsigned unsignedStores(int x)
{
    unsigned u;
    if (x) u = 4294967295u; else u = 4294967294u;
    return u;
}

static int charStores(int x, int z)
{
    signed char c;
    unsigned char d;
    if (x) c = 127; else c = (signed char)-128;
    if (!x) d = 255; else d = 254;
    if (z) c = c; else c = 0;
    return c * 1000 + d;
}

static int returned(int x)
{
    if (!x)
        return 9;
    else
        return 10;
}

/* Logical values in temporaries, tested again. */
static int flags(int a, int b, int c)
{
    int r = 0, v;
    if (!(a && b)) r += 1;
    if (!(a || b)) r += 2;
    if (!(a && b) && c) r += 4;
    if (!((a || b) && c)) r += 8;
    v = !(a && b);
    r += v * 16;
    v = (a && b) || !(b || c);
    r += v * 32;
    while (!(a && b) && c > 0) {
        c--;
        r += 64;
    }
    return r;
}

int main(void)
{
    static const int xs[] = {0, 1, 5};
    static const float fs[] = {0.0f, 1.0f, 5.0f};
    unsigned i, a, b, c;
    for (i = 0; i < 3; i++) {
        int s = stores(xs[i], fs[i]);
        int o = otherStores(xs[i], fs[i]);
        int e = sideEffects(xs[i]);
        unsigned u = unsignedStores(xs[i]);
        int ch = charStores(xs[i], (int)i & 1);
        int ret = returned(xs[i]);
        printf("x=%d: %x %x %d %u %d %d\n", xs[i], s, o, e, u, ch, ret);
        mix((unsigned)s);
        mix((unsigned)o);
        mix((unsigned)e);
        mix(u);
        mix((unsigned)ch);
        mix((unsigned)ret);
    }
    for (a = 0; a < 3; a++)
        for (b = 0; b < 3; b++)
            for (c = 0; c < 3; c++) {
                int r = flags((int)a - 1, (int)b, (int)c);
                printf("flags %d %d %d: %d\n", (int)a - 1, (int)b, (int)c, r);
                mix((unsigned)r);
            }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
