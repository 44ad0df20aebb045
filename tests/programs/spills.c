/* Register pressure: twelve values live across a loop with calls in it, a long
   expression of many terms, pointer differences and negative indices, and a value kept
   across a division. */
int printf(const char *format, ...);

/* Unsigned, so that overflow wraps in a defined way. For example, mix(40, 4) is (40 ^ 128) + 0 =
   168. */
static unsigned int mix(unsigned int a, unsigned int b)
{
    return (a ^ (b << 5)) + (b >> 3);
}

static unsigned int churn(unsigned int n)
{
    unsigned int a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9, j = 10, k = 11, l = 12;
    unsigned int t;
    /* The order of the statements is part of the result, as each reads values already changed in
       the same round. In the first, a becomes 1 + mix(12, 0) = 13, then b becomes 2 ^ (13 * 3 + 3)
       = 40. */
    for (t = 0; t < n; t++) {
        a += mix(l, t);
        b ^= a * 3 + c;
        c = mix(b, d) - e;
        d += f * g;
        e ^= h + i;
        f = mix(f, j) + k;
        g -= l >> 2;
        h += a ^ b;
        i = i * 5 + c;
        j ^= mix(d, e);
        k += f - g;
        l = h + i + j;
    }
    return a + b + c + d + e + f + g + h + i + j + k + l;
}

/* y * z must not be -1, which would make the divisor zero. */
static long terms(long x, long y, long z)
{
    return (x + 1) * (y - 2) + (z + 3) * (x - 4) - (y + 5) * (z - 6) + (x + 7) * (y + 8) * (z - 9) -
           (x - y) * (y - z) * (z - x) + (x * y - z) / (y * z + 1) + (x % 7) * (y % 5) * (z % 3);
}

/* Both pointers must belong to one array, or point just past its end; the result is negative when
   last comes first, as -5 for elements 7 and 2. */
static int span(const int *first, const int *last)
{
    return (int)(last - first);
}

/* Needs two elements on either side of middle. At v[4] it gives 2 * 100 + 5 * 10 + 11 - 14 = 247. */
static int around(const int *middle)
{
    return middle[-2] * 100 + middle[-1] * 10 + middle[1] - middle[2];
}

/* d must not be zero. keep(100, 7) is 300 + 14 * 10 + 2 = 442. */
static int keep(int v, int d)
{
    int kept = v * 3;
    int q = v / d;
    int r = v % d;
    return kept + q * 10 + r;
}

int main(void)
{
    int v[9];
    int i;
    for (i = 0; i < 9; i++)
        v[i] = i * 3 - 4;
    printf("churn %u %u\n", churn(10), churn(1000));
    printf("terms %ld %ld\n", terms(3, -4, 5), terms(-100, 250, 17));
    printf("span %d %d around %d\n", span(v, v + 9), span(&v[7], &v[2]), around(&v[4]));
    printf("keep %d %d %d\n", keep(100, 7), keep(-100, 7), keep(12345, -13));
    printf("compare %d %d\n", &v[3] < &v[5], &v[8] - &v[0] == 8);
    return 0;
}
