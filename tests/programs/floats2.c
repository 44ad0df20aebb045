/* More floating point: six floating arguments (more than the registers take), doubles in
   structures, results through function pointers, conversions of large unsigned values
   both ways, float and double mixed, and conditions on floating comparisons. */
int printf(const char *format, ...);

struct sample {
    double weight;
    float value;
    int count;
};

static double six(double a, float b, double c, int d, double e, float f, double g)
{
    return a - b * 2 + c * 3 - d * 4 + e * 5 - f * 6 + g / 7;
}

static double half(double x) { return x / 2; }
static double negative(double x) { return -x; }

/* Adding half a unit with the sign of x before the cast rounds to the nearest thousandth, so -3.25
   becomes -3250. */
static long milli(double x)
{
    return (long)(x * 1000.0 + (x < 0 ? -0.5 : 0.5));
}

/* Each value counts by weight times count. The three samples give 19 / 8.5, printed as 2235; an
   empty array gives 0, not a division by zero. */
static double weighted(const struct sample *s, int n)
{
    double total = 0, weights = 0;
    int i;
    for (i = 0; i < n; i++) {
        total += s[i].weight * s[i].value * s[i].count;
        weights += s[i].weight * s[i].count;
    }
    return weights > 0 ? total / weights : 0;
}

int main(void)
{
    struct sample s[3];
    double (*f[2])(double);
    unsigned int big = 4000000000u;
    double d;
    float x = 0.1f;
    int i, above = 0;

    /* The terms add up to 1.5 - 4.5 - 9 - 16 + 27.5 + 40.5 + 1 = 41, printed as 41000. */
    printf("six %ld\n", milli(six(1.5, 2.25f, -3.0, 4, 5.5, -6.75f, 7.0)));
    s[0].weight = 0.5; s[0].value = 10.0f; s[0].count = 2;
    s[1].weight = 1.5; s[1].value = -4.0f; s[1].count = 1;
    s[2].weight = 2.0; s[2].value = 2.5f; s[2].count = 3;
    printf("weighted %ld\n", milli(weighted(s, 3)));
    f[0] = half;
    f[1] = negative;
    for (i = 0; i < 2; i++)
        printf("through %ld\n", milli(f[i](3.25)));
    d = big;
    /* The value exceeds a signed 32-bit int, so both directions must treat it as unsigned; the
       second result is 3999999999. */
    printf("big %ld %u\n", (long)(d / 1000.0), (unsigned int)(d - 1.0));
    d = x;
    printf("mixed %ld %ld\n", milli(d * 3), milli(x + 0.2));
    for (i = 0; i < 20; i++) {
        double v = i * 0.37 - 3.0;
        /* Holds for i from 10 to 18, where v runs from 0.7 to 3.66, so above ends at 9. */
        if (v > 0.5 && !(v >= 4.0))
            above++;
        /* A value differs from itself only when it is a NaN. Adding 100 would make a wrong hit
           here stand out from the ordinary count. */
        if (v == 0.0 || v != v)
            above += 100;
    }
    printf("above %d\n", above);
    return 0;
}
