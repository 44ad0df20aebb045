/* Switch statements: dense (a jump table), sparse (compares), tiny, with and without a
   default, negative and large case values, on signed and unsigned chars and shorts,
   fall-through, and a switch nested in a loop with break and continue. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 131u + v;
}

static int dense(int x)
{
    switch (x) {
    case 0: return 10;
    case 1: return 11;
    case 2: return 12;
    case 3: return 13;
    case 4: return 14;
    case 5: return 15;
    case 6: return 16;
    case 7: return 17;
    case 9: return 19;
    case 10: return 20;
    case 11: return 21;
    default: return -1;
    }
}

/* Dense around negative values, no default. */
static int denseNegative(int x)
{
    int r = 99;
    switch (x) {
    case -5: r = 1; break;
    case -4: r = 2; break;
    case -3: r = 3; break;
    case -2: r = 4; break;
    case -1: r = 5; break;
    case 0: r = 6; break;
    case 1: r = 7; break;
    case 2: r = 8; break;
    }
    return r;
}

static int sparse(int x)
{
    switch (x) {
    case -2147483647 - 1: return 1;
    case -100000: return 2;
    case -1: return 3;
    case 7: return 4;
    case 1000: return 5;
    case 65536: return 6;
    case 1000000: return 7;
    case 2147483647: return 8;
    default: return 0;
    }
}

static int tiny(int x)
{
    switch (x) {
    case 3: return 30;
    }
    return 0;
}

static int tinyDefault(int x)
{
    switch (x) {
    default: return 5;
    }
}

static int two(int x)
{
    switch (x) {
    case -7: return 1;
    case 12: return 2;
    default: return 3;
    }
}

/* Cases that fall through into each other. */
static int fallThrough(int x)
{
    int r = 0;
    switch (x) {
    case 1: r += 1;
    case 2: r += 10;
    case 3: r += 100; break;
    case 4: r += 1000;
    default: r += 10000;
    case 5: r += 100000;
    }
    return r;
}

static unsigned unsignedCases(unsigned x)
{
    switch (x) {
    case 0u: return 1u;
    case 1u: return 2u;
    case 2u: return 3u;
    case 3u: return 4u;
    case 0x7fffffffu: return 5u;
    case 0x80000000u: return 6u;
    case 0xfffffffeu: return 7u;
    case 0xffffffffu: return 8u;
    default: return 0u;
    }
}

static int charCases(signed char c, unsigned char u, short s, unsigned short w)
{
    int r = 0;
    switch (c) {
    case -128: r += 1; break;
    case -1: r += 2; break;
    case 0: r += 3; break;
    case 1: r += 4; break;
    case 127: r += 5; break;
    }
    switch (u) {
    case 0: r += 10; break;
    case 1: r += 20; break;
    case 2: r += 30; break;
    case 3: r += 40; break;
    case 4: r += 50; break;
    case 255: r += 60; break;
    }
    switch (s) {
    case -32768: r += 100; break;
    case -1: r += 200; break;
    case 32767: r += 300; break;
    }
    switch (w) {
    case 65535: r += 1000; break;
    case 32768: r += 2000; break;
    case 0: r += 3000; break;
    default: r += 4000;
    }
    return r;
}

/* Compare trees around a table far from zero: the selector less the table's low bound
   must still order the cases on either side, down to INT_MIN and up to INT_MAX. */
static int treeLeftOfTable(int x)
{
    switch (x) {
    case -2147483647 - 1: return 1;
    case -1000000: return 2;
    case -1000: return 3;
    case -50: return 4;
    case -5: return 5;
    case 100: return 6;
    case 101: return 7;
    case 102: return 8;
    case 103: return 9;
    case 104: return 10;
    case 105: return 11;
    case 5000: return 12;
    case 9000: return 13;
    case 20000: return 14;
    case 30000: return 15;
    case 40000: return 16;
    }
    return 0;
}

static int treeRightOfTable(int x)
{
    switch (x) {
    case -40000: return 1;
    case -30000: return 2;
    case -20000: return 3;
    case -9000: return 4;
    case -5000: return 5;
    case -105: return 6;
    case -104: return 7;
    case -103: return 8;
    case -102: return 9;
    case -101: return 10;
    case -100: return 11;
    case 5: return 12;
    case 50: return 13;
    case 1000: return 14;
    case 1000000: return 15;
    case 2147483647: return 16;
    }
    return 0;
}

/* Runs of cases that share a body (ranges) beside single cases and a long table. */
static int ranges(int x)
{
    switch (x) {
    case 0: case 1: case 2: case 3: case 4: return 1;
    case 5: return 2;
    case 6: case 7: case 8: case 9: case 10: case 11: case 12: return 3;
    case 20: case 21: case 22: return 4;
    case 23: return 5;
    case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: return 6;
    case 100: case 101: return 7;
    case -10: case -9: case -8: case -7: return 8;
    case 1000: case 1001: case 1002: case 1003: case 1004: case 1005: return 9;
    default: return 0;
    }
}

/* Breaks that lead straight to a return, and a switch whose break jumps on to the loop's
   next round; nested switches that end together. */
static int breaksReturn(int x, int y)
{
    int r = y;
    switch (x) {
    case 1: r += 10; break;
    case 2: r *= 3; break;
    case 3:
        switch (y) {
        case 0: r = 99; break;
        case 1: r = 98; break;
        default: r = -y; break;
        }
        break;
    case 8: return -8;
    default: r -= 1;
    }
    return r;
}

static int breaksContinue(int n)
{
    int i, r = 0;
    for (i = 0; i < n; i++) {
        switch (i & 3) {
        case 0: r += i; break;
        case 1: r ^= i; break;
        case 3: r -= 2; break;
        }
    }
    return r;
}

/* A switch in a loop: break leaves the switch, continue the loop's round. */
static int inLoop(int n)
{
    int i, r = 0;
    for (i = 0; i < n; i++) {
        switch (i % 6) {
        case 0: r += 1; break;
        case 1: continue;
        case 2: r *= 2; break;
        case 3: r -= 3;
        case 4: r += i; break;
        default:
            switch (i & 1) {
            case 0: r += 100; break;
            default: r += 7;
            }
        }
        r += 1000;
    }
    return r;
}

/* A switch on an expression, with live values across it. */
static int onExpression(int a, int b)
{
    int c = a * 3, d = b - a;
    switch ((a + b) & 15) {
    case 0: case 1: case 2: c += d; break;
    case 3: case 5: case 7: case 9: case 11: case 13: c -= d; break;
    case 4: c *= 2; break;
    case 15: return c + d + a + b;
    default: d = 0;
    }
    return c * 7 + d + a - b;
}

/* A jump table whose selector is computed from two values, the last step reading both:
   the table's use of the selector counts, so that the selector keeps its register up to
   the step that defines it. */
static int tableOfTwoValues(signed char c, int m, int n)
{
    int i;
    switch ((int)((((unsigned)m ^ (unsigned)c) | 332u) & 15u) - 8) {
    case -1:
        n += 564;
    case -6:
        n += 3;
        break;
    case 5:
        for (i = 0; i < 5; i++)
            n += i;
        break;
    default:
        n = 99;
    }
    return n;
}

int main(void)
{
    static int values[] = {-2147483647 - 1, -1000000, -100001, -100000, -40000, -20000, -9000,
                           -5000, -1000, -105, -102, -100, -50, -6, -5, -3, -2, -1, 0, 1, 2, 3,
                           4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 50, 100, 103, 105, 999, 1000, 5000,
                           40000, 65536, 1000000, 2147483647};
    static unsigned uvalues[] = {0u, 1u, 2u, 3u, 4u, 0x7fffffffu, 0x80000000u, 0x80000001u,
                                 0xfffffffeu, 0xffffffffu};
    unsigned i;
    int k;
    for (i = 0; i < sizeof values / sizeof values[0]; i++) {
        int x = values[i];
        int r[11];
        r[0] = dense(x);
        r[1] = denseNegative(x);
        r[2] = sparse(x);
        r[3] = tiny(x);
        r[4] = tinyDefault(x);
        r[5] = two(x);
        r[6] = fallThrough(x);
        r[7] = charCases((signed char)(x & 0xff), (unsigned char)x, (short)(x & 0xffff),
                         (unsigned short)x);
        r[8] = onExpression(x & 0xffff, x >> 16 & 0xff);
        r[9] = treeLeftOfTable(x);
        r[10] = treeRightOfTable(x);
        printf("%d: %d %d %d %d %d %d %d %d %d %d %d\n", x, r[0], r[1], r[2], r[3], r[4], r[5],
               r[6], r[7], r[8], r[9], r[10]);
        for (k = 0; k < 11; k++)
            mix((unsigned)r[k]);
    }
    for (i = 0; i < sizeof uvalues / sizeof uvalues[0]; i++) {
        printf("u %u: %u\n", uvalues[i], unsignedCases(uvalues[i]));
        mix(unsignedCases(uvalues[i]));
    }
    for (k = -12; k < 1010; k += (k > 40 && k < 990) ? 29 : 1) {
        printf("ranges %d: %d\n", k, ranges(k));
        mix((unsigned)ranges(k));
    }
    for (k = -1; k < 10; k++) {
        printf("breaks %d: %d %d %d %d\n", k, breaksReturn(k, 0), breaksReturn(k, 1), breaksReturn(k, 7),
               breaksContinue(k * 3));
        mix((unsigned)breaksReturn(k, k) + (unsigned)breaksContinue(k));
    }
    for (k = 0; k < 20; k++) {
        printf("loop %d: %d\n", k, inLoop(k));
        mix((unsigned)inLoop(k));
    }
    for (k = -9; k < 9; k++) {
        printf("two values %d: %d %d\n", k, tableOfTwoValues((signed char)k, 114, k),
               tableOfTwoValues((signed char)(k * 17), 3, k));
        mix((unsigned)tableOfTwoValues((signed char)k, k, 1));
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
