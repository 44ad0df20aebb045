/* Relations: each of < <= > >= == != on signed and unsigned ints, chars, shorts, and
   floating values, as values and as conditions (if, while, ?:, && and ||), against
   variables, constants and zero. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 33u + v;
}

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* The six relations as a value, a bit each. */
#define AS_VALUES(a, b) \
    ((a < b) | (a <= b) << 1 | (a > b) << 2 | (a >= b) << 3 | (a == b) << 4 | (a != b) << 5)

/* The same through branches. */
#define AS_BRANCHES(a, b, r) \
    r = 0; \
    if (a < b) r |= 1; \
    if (a <= b) r |= 2; \
    if (!(a <= b)) r |= 4; \
    if (a >= b) r |= 8; else r |= 64; \
    if (a == b) r |= 16; \
    if (a != b) r |= 32;

static int ints[] = {0, 1, -1, 2, -2147483647 - 1, 2147483647, 1000, -1000};
static unsigned uints[] = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0xffffffffu};
static signed char schars[] = {0, 1, -1, 127, -128};
static unsigned char uchars[] = {0, 1, 127, 128, 255};
static short shorts[] = {0, -1, 32767, -32768, 255};
static unsigned short ushorts[] = {0, 1, 32768, 65535};
static double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e300, -1e300, 3.25};
static float floats[] = {0.0f, 1.0f, -1.0f, 0.25f, 1e30f, -2.5f};

#define TABLE(name, array, fmt) \
    for (i = 0; i < COUNT(array); i++) \
        for (j = 0; j < COUNT(array); j++) { \
            int v = AS_VALUES(array[i], array[j]), r; \
            AS_BRANCHES(array[i], array[j], r) \
            printf(name " " fmt " " fmt ": %x %x\n", array[i], array[j], v, r); \
            mix((unsigned)(v << 8 | r)); \
        }

static void tables(void)
{
    unsigned i, j;
    TABLE("int", ints, "%d")
    TABLE("unsigned", uints, "%u")
    TABLE("schar", schars, "%d")
    TABLE("uchar", uchars, "%d")
    TABLE("short", shorts, "%d")
    TABLE("ushort", ushorts, "%d")
    for (i = 0; i < COUNT(doubles); i++)
        for (j = 0; j < COUNT(doubles); j++) {
            double a = doubles[i], b = doubles[j];
            int v = AS_VALUES(a, b), r;
            AS_BRANCHES(a, b, r)
            printf("double %d %d: %x %x\n", i, j, v, r);
            mix((unsigned)(v << 8 | r));
        }
    for (i = 0; i < COUNT(floats); i++)
        for (j = 0; j < COUNT(floats); j++) {
            float a = floats[i], b = floats[j];
            int v = AS_VALUES(a, b), r;
            AS_BRANCHES(a, b, r)
            printf("float %d %d: %x %x\n", i, j, v, r);
            mix((unsigned)(v << 8 | r));
        }
}

/* Against constants and zero, which take other instruction forms. */
static int againstConstants(int x, unsigned u, signed char c, double d)
{
    int r = 0;
    r |= (x < 0) | (x <= 0) << 1 | (x > 0) << 2 | (x >= 0) << 3 | (x == 0) << 4 | (x != 0) << 5;
    r |= (x < 100) << 6 | (x > -100) << 7 | (x == -1) << 8 | (x >= 2147483647) << 9;
    r |= (u < 1u) << 10 | (u > 0x7fffffffu) << 11 | (u >= 0x80000000u) << 12 | (u != 0u) << 13;
    r |= (c < 0) << 14 | (c == -128) << 15 | (c > 100) << 16 | (c <= 1) << 17;
    r |= (d < 0.0) << 18 | (d == 0.0) << 19 | (d > 1.0) << 20 | (d >= -1.0) << 21 | (d != 3.25) << 22;
    r |= (0 < x) << 23 | (5 >= x) << 24 | (1.0 < d) << 25;
    return r;
}

/* Mixed signed and unsigned: the int converts to unsigned. */
static int mixedSigns(int x, unsigned u)
{
    return (x < u) | (x > u) << 1 | (x == u) << 2 | ((unsigned)x < u) << 3 | (x < (int)u) << 4;
}

/* A comparison's value (and NOT's) is a signed int: against a negative int or short it
   compares signed, also when folded to a constant. */
static int target;
static short shortOf(int x) { return (short)x; }

static int againstComparisons(int s, short h, int *p)
{
    int r = 0;
    r |= (s > (&target != &target)) | (s > (0 != (void *)0)) << 1 | (s >= (&target == &target)) << 2;
    r |= (shortOf(s) > (p != 0)) << 3 | (h > (p == 0)) << 4 | ((p != 0) < h) << 5;
    r |= (s > !p) << 6 | (!p <= s) << 7 | (s < (s == s)) << 8;
    if (h >= (p != 0))
        r |= 1 << 9;
    if ((s < h) > s)
        r |= 1 << 10;
    /* From random programs: a negative left operand against a folded floating compare,
       a comparison's value on the left of a relation with a negative int, NOT of a
       function's address and of a short, under branches and as && and || values. */
    r |= ((h & 5) - 1 < (0 - 1.5 < 122.125)) << 11;
    r |= (0 <= s >= (int)((unsigned)s - 5u)) << 12;
    r |= ((int)(s * 1000.0) < !shortOf) << 13;
    if ((h & 15) - 2 <= !h || s < (h > s))
        r |= 1 << 14;
    r |= (((h & 15) - 20 <= !p) && (s - 10 < (s != h))) << 15;
    r |= ((s > (p != 0)) || (h - 9 > !p)) << 16;
    return r;
}

/* Conditions combined with && || ! and ?:, and loops on relations. */
static int combined(int a, int b, unsigned c, double d)
{
    int n = 0, k;
    if (a < b && c > 3u)
        n += 1;
    if (a == b || d < 0.5)
        n += 2;
    if (!(a >= b) && !(d != d))
        n += 4;
    n += a > b ? 8 : 16;
    n += (d >= 1.0 ? a : b) > 0 ? 32 : 64;
    k = a;
    while (k < b && n < 100000)
        k += 3, n += 100;
    for (k = 10; k > a && k >= -10; k--)
        n += 1000;
    return n;
}

int main(void)
{
    int x;
    tables();
    for (x = -3; x < 4; x++) {
        int r1 = againstConstants(x * 50, (unsigned)x * 0x40000000u, (signed char)(x * 42), x * 0.5);
        int r2 = againstConstants(2147483644 - x, (unsigned)x, (signed char)-128, 3.25);
        int r3 = mixedSigns(x, 2u), r4 = mixedSigns(-x, 0xfffffffeu);
        int r5 = combined(x, -x, (unsigned)(x + 3), x / 4.0);
        int r6 = againstComparisons(x * 3, (short)(x - 1), x & 1 ? &target : 0);
        printf("constants %d: %x %x %x %x %d %x\n", x, r1, r2, r3, r4, r5, r6);
        mix((unsigned)(r1 ^ r2 ^ r3 ^ r4 ^ r5 ^ r6));
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
