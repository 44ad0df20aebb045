/* Floating arithmetic: + - * / on float and double operands from variables, constants
   and mixed with integers, unary minus and negative zero, compound assignments and
   increments, comparisons feeding arithmetic, floating arguments and results of calls,
   and expressions deep enough to fill the register stack. Each inexact result is
   stored as soon as it is made, so that its rounding is the same everywhere; chains of
   operations stay exact. Results print as their bits or as scaled integers. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 43u + v;
}

union DoubleBits { double d; unsigned w[2]; };
union FloatBits { float f; unsigned w; };

static void showDouble(const char *what, double d)
{
    union DoubleBits b;
    b.d = d;
    printf("%s %x:%x\n", what, b.w[1], b.w[0]);
    mix(b.w[0] ^ b.w[1]);
}

static void showFloat(const char *what, float f)
{
    union FloatBits b;
    b.f = f;
    printf("%s %x\n", what, b.w);
    mix(b.w);
}

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.1, 3.0, -7.5, 1e10, 1e-10, 123456.789,
                           1e300, -2.5e-300};
static float floats[] = {0.0f, -0.0f, 1.0f, -3.0f, 0.1f, 7.0f, 1e20f, 1e-20f, 65536.5f};

/* Each operation on each pair, stored straight away. */
static void pairs(void)
{
    unsigned i, j;
    for (i = 0; i < COUNT(doubles); i++)
        for (j = 0; j < COUNT(doubles); j++) {
            double a = doubles[i], b = doubles[j], r[4];
            union DoubleBits u;
            int k;
            r[0] = a + b;
            r[1] = a - b;
            r[2] = a * b;
            r[3] = b != 0.0 ? a / b : -a;
            printf("double %d %d:", (int)i, (int)j);
            for (k = 0; k < 4; k++) {
                u.d = r[k];
                printf(" %x:%x", u.w[1], u.w[0]);
                mix(u.w[1] ^ u.w[0]);
            }
            printf("\n");
        }
    for (i = 0; i < COUNT(floats); i++)
        for (j = 0; j < COUNT(floats); j++) {
            float a = floats[i], b = floats[j], r[4];
            union FloatBits u;
            int k;
            r[0] = a + b;
            r[1] = a - b;
            r[2] = a * b;
            r[3] = b != 0.0f ? a / b : -a;
            printf("float %d %d:", (int)i, (int)j);
            for (k = 0; k < 4; k++) {
                u.f = r[k];
                printf(" %x", u.w);
                mix(u.w);
            }
            printf("\n");
        }
}

/* Constants as operands (the literal pool), reversed operand orders, and integers. */
static void constants(double d, float f, int n, unsigned u)
{
    showDouble("d+2", d + 2.0);
    showDouble("2-d", 2.0 - d);
    showDouble("d*0.5", d * 0.5);
    showDouble("10/d", 10.0 / d);
    showDouble("d/10", d / 10.0);
    showDouble("-d", -d);
    showDouble("0-d", 0.0 - d);
    showFloat("f+1", f + 1.0f);
    showFloat("3/f", 3.0f / f);
    showFloat("f*f", f * f);
    showFloat("-f", -f);
    showDouble("d*n", d * n);
    showDouble("n/d", n / d);
    showDouble("u-d", u - d);
    showDouble("f*d", f * d);
    showFloat("f-n", f - n);
    showDouble("n+0.5", n + 0.5);
}

/* Exact chains: compound assignments, increments and mixed float/double/int values. */
static void chains(void)
{
    double d = 1.0, e;
    float f = 0.5f;
    int i;
    for (i = 0; i < 20; i++) {
        d *= 2.0;
        d -= 1.0;
        f += 0.25f;
        f *= 2.0f;
        d++;
        --f;
    }
    showDouble("chain d", d);
    showFloat("chain f", f);
    e = d / 4.0 + f * 8.0 - i;
    showDouble("chain e", e);
    d = -d;
    showDouble("neg", d);
    d = -0.0;
    showDouble("negzero", d);
    showDouble("negzero+0", d + 0.0);
    showDouble("negzero*-1", d * -1.0);
    printf("scaled %d %d %d\n", (int)(e * 1000.0), (int)(f / 1024.0f), (int)(-d * 1e6));
}

/* Comparisons whose results feed arithmetic, and selections of floating values. */
static double select(double a, double b, int which)
{
    double m = a < b ? a : b;
    double x = a > b ? a : b;
    return which ? x - m : (a == b) + (a != b) * 2.0 + (a <= b) * 4.0 + (a >= b) * 8.0 + m;
}

/* Floating arguments and results through calls, with more than the registers hold. */
static double fourArguments(double a, float b, double c, float d)
{
    return a * 1000.0 + b * 100.0 + c * 10.0 + d;
}

static float floatResult(float a, int b)
{
    return a * b;
}

static double manyArguments(double a, double b, double c, double d, double e, double f,
                            int g, double h)
{
    return a + b * 2.0 + c * 4.0 + d * 8.0 + e * 16.0 + f * 32.0 + g * 64.0 + h * 128.0;
}

/* A deep expression: more live values than the eight x87 registers. */
static double deep(double a, double b, double c, double d)
{
    return (a + b) * (c - d) + ((a - c) * (b + d) - ((a * b) - (c * d)) * ((a + d) * (b - c) +
           ((a - b) * (c + d) - (a + c) * ((b - d) + (a * c - b * d) * ((a + b + c) - d)))));
}

/* long double operands and results, converted to double to be shown. */
static long double widen(double d, float f, int n)
{
    long double x = d, y = f;
    return x * y + n - (x - y) / 4.0L;
}

static void longDoubles(void)
{
    long double a = 1.5L, b = -0.25L;
    int i;
    for (i = 0; i < 5; i++) {
        a = a * 2.0L + b;
        b -= a / 8.0L;
    }
    showDouble("long a", (double)a);
    showDouble("long b", (double)b);
    showDouble("widen", (double)widen(3.0, 0.5f, -7));
    showDouble("widen2", (double)widen(-1024.0, 8.0f, 100));
    printf("long compare %d %d %d\n", a > b, (long double)3.0 == widen(1.0, 1.0f, 2) + 0.0L,
           (int)(a * 16.0L));
    {
        volatile unsigned big = 4000000000u;
        volatile int least = -2147483647 - 1;
        long double lb = big, ll = least;
        printf("long conversions %u %d %u %d\n", (unsigned)lb, (int)ll, (unsigned)(lb / 2.0L),
               (int)(ll / 3.0L));
        showDouble("long from unsigned", (double)lb);
    }
}

/* One float load that feeds both a widening to double and a float product: the widened
   value is summed in place, which must not change the float still to be multiplied. */
static float sharedFloat = -4.25f;
static double widenedAndSquared(void)
{
    return (sharedFloat * sharedFloat > 4.5 + sharedFloat) ? 1.0 : 2.0;
}

/* A float parameter both read for a value passed to a call and returned: the load that
   local CSE shares between them is copied for the difference and must stay in ST(0)
   across the call for the return, as a double and as a long double. */
static unsigned ignoredCount;
static void ignored(double d)
{
    ignoredCount += d > 0.0;
}
static double passedOn(float f)
{
    double d = f - 0;
    ignored(d);
    return f;
}
static long double passedOnLong(float f)
{
    double d = f - 0;
    ignored(d);
    return f;
}

int main(void)
{
    unsigned i;
    pairs();
    longDoubles();
    constants(3.0, 0.75f, -5, 4000000000u);
    constants(-0.1, 1e-3f, 7, 1u);
    chains();
    for (i = 0; i < COUNT(doubles); i++) {
        showDouble("select0", select(doubles[i], 3.0, 0));
        showDouble("select1", select(-1.0, doubles[i], 1));
    }
    showDouble("four", fourArguments(1.0, 2.0f, 3.0, 4.0f));
    showFloat("floatResult", floatResult(2.5f, -3));
    showDouble("many", manyArguments(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7, 8.0));
    showDouble("nested", fourArguments(fourArguments(1.0, 0.0f, 0.0, 0.0f), floatResult(0.5f, 4),
                                       manyArguments(0.5, 0.25, 0, 0, 0, 0, 1, 0), 1.0f));
    showDouble("deep", deep(1.0, 2.0, 3.0, 4.0));
    showDouble("deep2", deep(-0.5, 8.0, 0.25, 1024.0));
    showDouble("widenedAndSquared", widenedAndSquared());
    showDouble("passedOn", passedOn(5.0f));
    showDouble("passedOnLong", (double)passedOnLong(-6.5f));
    printf("ignored %u\n", ignoredCount);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
