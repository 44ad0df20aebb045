/* Logical operators and selections as values: && || ! on integers, unsigned, chars,
   doubles and pointers, short-circuit side effects, ?: mixing int, unsigned, char and
   double operands (the usual conversions), and comma expressions inside them. */
int printf(const char *, ...);

static unsigned checksum;
static int calls;

static void mix(unsigned v)
{
    checksum = checksum * 131u + v;
}

/* Passes v through and counts the evaluation, so a right operand that short-circuiting skips shows
   as a missing call. */
static int counted(int v)
{
    ++calls;
    return v;
}

/* Each test doubles r and adds one bit, so the first test ends highest; the low hex digit then
   holds the call count, 0 to 2. With a, b, c and d zero and p null only !d and !p give 1, and the
   result is 0x60 * 16 + 1 = 0x601. */
static int logical(int a, unsigned b, signed char c, double d, const int *p)
{
    int r = 0;
    calls = 0;
    r = r * 2 + (a && b);
    r = r * 2 + (a || c);
    r = r * 2 + !d;
    r = r * 2 + (!p || *p > 0);
    r = r * 2 + (d && counted(a));
    r = r * 2 + (c || counted(b != 0u));
    r = r * 2 + (!!a + !!c == 2);
    r = r * 2 + ((a > 0) ^ (d < 0.0));
    r = r * 2 + (p && *p == a);
    return r * 16 + calls;
}

static double select(int a, unsigned b, signed char c, double d)
{
    double x = a > 0 ? a : d;
    /* c is converted to unsigned before double, so -1 becomes 4294967295.0. */
    double y = c < 0 ? c : b;
    /* calls still holds the count logical left, so main must call logical first. */
    double z = (calls++, b) ? (calls += c, d) : (double)a;
    return x * 4.0 + y + z * 0.5 + (d > 1.0 ? 1 : 0.25) + calls;
}

static unsigned unsignedSelect(int a, unsigned b)
{
    /* A negative a is converted to unsigned: -3 gives 0xfffffffd. */
    return a < 0 ? a : b;
}

int main(void)
{
    static const int as[] = {0, 1, -3, 7};
    static const unsigned bs[] = {0u, 5u, 0x80000000u};
    static const signed char cs[] = {0, -1, 100};
    static const double ds[] = {0.0, -2.5, 3.0};
    unsigned i, j, k, l;
    for (i = 0; i < 4; i++)
        for (j = 0; j < 3; j++)
            for (k = 0; k < 3; k++)
                for (l = 0; l < 3; l++) {
                    int r = logical(as[i], bs[j], cs[k], ds[l], l ? &as[i] : 0);
                    int s = (int)(select(as[i], bs[j] & 0xffu, cs[k], ds[l]) * 8.0);
                    unsigned u = unsignedSelect(as[i], bs[j]);
                    printf("%d %u %d %d: %x %d %x\n", as[i], bs[j], cs[k], (int)(ds[l] * 2.0), r, s, u);
                    mix((unsigned)r);
                    mix((unsigned)s);
                    mix(u);
                }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
