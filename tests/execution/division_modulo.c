/* Division and remainder: signed and unsigned operands of each width, divisors known
   only at run time and constant ones (powers of two among them), negative dividends,
   compound assignments, and quotients that meet other live values. */
int printf(const char *, ...);

/* Unsigned, so the running product wraps instead of overflowing. It depends on the order of the
   calls as well as on their results. */
static unsigned checksum;

static void show(const char *what, int a, int b, int q, int r)
{
    printf("%s %d %d -> %d %d\n", what, a, b, q, r);
    checksum = checksum * 31u + (unsigned)q * 7u + (unsigned)r;
}

static void showUnsigned(const char *what, unsigned a, unsigned b, unsigned q, unsigned r)
{
    printf("%s %u %u -> %u %u\n", what, a, b, q, r);
    checksum = checksum * 31u + q * 7u + r;
}

/* The smallest int is written as a subtraction because 2147483648 does not fit in an int, so
   negating it would not give an int constant. */
static int dividends[] = {0, 1, -1, 2, -2, 7, -7, 100, -100, 255, -256, 12345, -12345,
                          65536, -65537, 2147483647, -2147483647 - 1};
/* No divisor here or in the unsigned table is zero, and variables() divides without a check for
   it. */
static int divisors[] = {1, -1, 2, -2, 3, -3, 4, 7, -8, 10, 16, 255, 256, 1000, 65536,
                         -65536, 2147483647};
static unsigned udividends[] = {0u, 1u, 7u, 255u, 65535u, 65536u, 12345678u, 0x7fffffffu,
                                0x80000000u, 0xfffffffeu, 0xffffffffu};
static unsigned udivisors[] = {1u, 2u, 3u, 7u, 10u, 16u, 255u, 65536u, 0x80000000u,
                               0xffffffffu};

/* Works on arrays only; given a pointer it would divide the pointer's size. The result is
   unsigned, which is why the index variables are too. */
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static void variables(void)
{
    unsigned i, j;
    for (i = 0; i < COUNT(dividends); i++)
        for (j = 0; j < COUNT(divisors); j++) {
            int a = dividends[i], b = divisors[j];
            /* The quotient 2147483648 does not fit in an int, and the division may trap. This one
               pair is left out, so 288 of the 17 * 17 pairs are shown. */
            if (a == -2147483647 - 1 && b == -1)
                continue;
            /* With truncation toward zero, -7 by 2 gives -3 and -1: the remainder takes the
               dividend's sign, and q * b + r gives back a. */
            show("int", a, b, a / b, a % b);
        }
    for (i = 0; i < COUNT(udividends); i++)
        for (j = 0; j < COUNT(udivisors); j++) {
            unsigned a = udividends[i], b = udivisors[j];
            showUnsigned("unsigned", a, b, a / b, a % b);
        }
}

/* One function per constant divisor: the divisor reaches the back end as a constant. */
#define SIGNED_BY(name, d) \
    static void name(int a) { if (a != -2147483647 - 1 || (d) != -1) show(#name, a, d, a / (d), a % (d)); }
/* Needs no overflow guard like the signed macro's, since an unsigned quotient is never larger than
   its dividend. The divisor must still be nonzero. */
#define UNSIGNED_BY(name, d) \
    static void name(unsigned a) { showUnsigned(#name, a, d, a / (d), a % (d)); }

/* The function's name is also its printed label. Negative dividends matter for the powers of two:
   by8(-7) must give 0 and -7, where a plain arithmetic shift by 3 would give -1. The guard in the
   macro takes effect for byMinus1 alone. */
SIGNED_BY(by1, 1)
SIGNED_BY(by2, 2)
SIGNED_BY(by4, 4)
SIGNED_BY(by8, 8)
SIGNED_BY(by16, 16)
SIGNED_BY(by1024, 1024)
SIGNED_BY(by65536, 65536)
SIGNED_BY(by2to30, 0x40000000)
SIGNED_BY(byMinus1, -1)
SIGNED_BY(byMinus2, -2)
SIGNED_BY(byMinus8, -8)
SIGNED_BY(by3, 3)
SIGNED_BY(by5, 5)
SIGNED_BY(by7, 7)
SIGNED_BY(by10, 10)
SIGNED_BY(by100, 100)
SIGNED_BY(byMax, 2147483647)
UNSIGNED_BY(uby1, 1u)
UNSIGNED_BY(uby2, 2u)
UNSIGNED_BY(uby8, 8u)
UNSIGNED_BY(uby65536, 65536u)
UNSIGNED_BY(uby2to31, 0x80000000u)
UNSIGNED_BY(uby3, 3u)
UNSIGNED_BY(uby10, 10u)
UNSIGNED_BY(uby1000, 1000u)
UNSIGNED_BY(ubyMax, 0xffffffffu)

static void constants(void)
{
    /* The functions are reached through these tables, so a new divisor needs an entry here to be
       run. The order of the entries fixes the order of the output and the checksum. */
    static void (*const bySigned[])(int) = {by1, by2, by4, by8, by16, by1024, by65536, by2to30,
                                            byMinus1, byMinus2, byMinus8, by3, by5, by7, by10,
                                            by100, byMax};
    static void (*const byUnsigned[])(unsigned) = {uby1, uby2, uby8, uby65536, uby2to31, uby3,
                                                   uby10, uby1000, ubyMax};
    unsigned i, f;
    for (f = 0; f < COUNT(bySigned); f++)
        for (i = 0; i < COUNT(dividends); i++)
            bySigned[f](dividends[i]);
    for (f = 0; f < COUNT(byUnsigned); f++)
        for (i = 0; i < COUNT(udividends); i++)
            byUnsigned[f](udividends[i]);
}

/* Narrow operands promote to int; the results go back through compound assignments. */
static signed char schars[] = {0, 1, -1, 5, -5, 127, -128, 64, -63};
static unsigned char uchars[] = {0, 1, 2, 7, 128, 200, 255};
static short shorts[] = {0, 1, -1, 7, -7, 32767, -32768, 1000, -1000};
static unsigned short ushorts[] = {0, 1, 3, 255, 256, 32768, 65535};

static void narrow(void)
{
    unsigned i, j;
    for (i = 0; i < COUNT(schars); i++)
        for (j = 0; j < COUNT(schars); j++) {
            /* q and r start as copies of a because the compound assignments below overwrite them,
               while a is still needed for printing. */
            signed char a = schars[i], b = schars[j], q = a, r = a;
            /* -128 / -1 is 128, which int holds but signed char does not, so storing it back would
               not keep the value. */
            if (b == 0 || (a == -128 && b == -1))
                continue;
            q /= b;
            r %= b;
            show("schar", a, b, q, r);
            /* Does not depend on b, so the same line is printed and added to the checksum for each
               b that was not skipped. */
            show("schar/8", a, 8, a / 8, a % 8);
        }
    for (i = 0; i < COUNT(uchars); i++)
        for (j = 0; j < COUNT(uchars); j++) {
            unsigned char a = uchars[i], b = uchars[j], q = a, r = a;
            if (b == 0)
                continue;
            q /= b;
            r %= b;
            show("uchar", a, b, q, r);
            show("uchar/4", a, 4, a / 4, a % 4);
        }
    for (i = 0; i < COUNT(shorts); i++)
        for (j = 0; j < COUNT(shorts); j++) {
            short a = shorts[i], b = shorts[j], q = a, r = a;
            /* The same limit one size up: 32768 does not fit back into a short. */
            if (b == 0 || (a == -32768 && b == -1))
                continue;
            q /= b;
            r %= b;
            show("short", a, b, q, r);
            /* A negative divisor that is a power of two: -7 gives quotient 1 and remainder -3. */
            show("short/-4", a, -4, a / -4, a % -4);
        }
    for (i = 0; i < COUNT(ushorts); i++)
        for (j = 0; j < COUNT(ushorts); j++) {
            unsigned short a = ushorts[i], b = ushorts[j], q = a, r = a;
            if (b == 0)
                continue;
            q /= b;
            r %= b;
            show("ushort", a, b, q, r);
        }
}

/* Signed meets unsigned: the division is unsigned. Long has the width of int. */
static void mixed(int a, unsigned b, long c, long d, unsigned long e)
{
    /* a is converted to unsigned first: -7 becomes 4294967289, and dividing by 2 gives 2147483644
       and 1. */
    showUnsigned("mixed", (unsigned)a, b, a / b, a % b);
    show("long", (int)c, (int)d, (int)(c / d), (int)(c % d));
    /* d is converted as well: in the second call -7 becomes 4294967289, so 1 divided by it gives 0
       and 1. */
    showUnsigned("ulong", (unsigned)e, (unsigned)d, (unsigned)(e / (unsigned long)d),
                 (unsigned)(e % (unsigned long)d));
}

/* Quotients and remainders with several values live beside them. */
static int crowded(int a, int b, int c)
{
    /* b must be neither 0 nor 5, as b and e are divisors; g | 1 cannot be zero. For 1000, -7, 33:
       d = 1003, e = -12, f = 66, g = 969 and h = -142425, so the result is -140399. */
    int d = a + 3, e = b - 5, f = c * 2, g = a ^ c, h;
    h = (a / b) * d + (c % e) - (f / (g | 1)) + (d % 7) * (e / 3);
    return h + d + e + f + g;
}

/* Volatile, so each mention in main is a fresh read and the division cannot be worked out in
   advance. */
static volatile int volatileDividend = -1000, volatileDivisor = 7;

int main(void)
{
    variables();
    constants();
    narrow();
    mixed(-7, 2u, -100000L, 7L, 4000000000UL);
    mixed(7, 0xffffffffu, 100000L, -7L, 1UL);
    show("crowded", 1000, -7, crowded(1000, -7, 33), crowded(-99, 4, -1234));
    show("volatile", volatileDividend, volatileDivisor, volatileDividend / volatileDivisor,
         volatileDividend % volatileDivisor);
    printf("checksum %x\n", checksum);
    /* The mask keeps the exit status within 0 to 127. It is part of the result, so a nonzero
       status does not mean failure. */
    return (int)(checksum & 0x7f);
}
