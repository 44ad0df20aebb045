/* Floating point: float and double arithmetic, conversions both ways, comparisons,
   parameters and results, a series summed in a loop; printed scaled to integers. */
int printf(const char *format, ...);

/* Newton's method: each step averages the guess with x divided by it, so for 2 the guesses run 1,
   1.5, 1.4167. Far from the root a step roughly halves the guess, and 30 steps are ample for 1e6. */
static double square_root(double x)
{
    double guess = x / 2.0;
    int i;
    /* Without this, zero would lead to 0 / 0 in the loop. */
    if (x <= 0.0)
        return 0.0;
    for (i = 0; i < 30; i++)
        guess = (guess + x / guess) / 2.0;
    return guess;
}

static float average(const float *v, int n)
{
    float sum = 0.0f;
    int i;
    for (i = 0; i < n; i++)
        sum += v[i];
    return sum / (float)n;
}

static double polynomial(double x)
{
    return ((2.0 * x - 3.0) * x + 0.5) * x - 7.25;
}

/* Gives each comparison its own bit: 1 and 2 yield 1 + 2 + 32 = 35, equal values 2 + 8 + 16 = 26. */
static int compare(double a, double b)
{
    return (a < b) * 1 + (a <= b) * 2 + (a > b) * 4 + (a >= b) * 8 + (a == b) * 16 + (a != b) * 32;
}

static long scaled(double x)
{
    /* The cast drops the fraction towards zero and does not round. */
    return (long)(x * 1000.0);
}

double table[6] = { 0.5, -1.5, 2.25, 10.0, -0.125, 3.0 };

int main(void)
{
    float v[5];
    double s = 0.0;
    double term = 1.0;
    int i;
    unsigned int u = 3000000000u;
    int n = -7;
    double d;

    for (i = 0; i < 5; i++)
        v[i] = (float)i * 1.5f - 2.0f;
    printf("average %ld\n", scaled(average(v, 5)));
    printf("root %ld %ld %ld\n", scaled(square_root(2.0)), scaled(square_root(1e6)), scaled(square_root(-4.0)));
    for (i = 0; i < 6; i++)
        printf("poly %d %ld\n", i, scaled(polynomial(table[i])));
    for (i = 1; i < 20; i++) {
        /* After the division term holds 1/i!, so the sum starts at 1/1!; the missing 1/0! is the
           1.0 added when printing. */
        term = term / (double)i;
        s += term;
    }
    printf("e %ld\n", scaled(s + 1.0));
    printf("compare %d %d %d\n", compare(1.0, 2.0), compare(2.0, 2.0), compare(3.0, -2.0));
    d = (double)u;
    printf("unsigned %ld\n", (long)(d / 1000.0));
    d = n;
    printf("negative %d %d %d\n", (int)(d / 2.0), (int)(-2.75), (int)(2.75));
    /* The product is 700000000, which an unsigned int can hold; a negative value would make this
       conversion undefined. */
    u = (unsigned int)(d * -1e8);
    printf("back %u\n", u);
    printf("float %ld\n", scaled((float)1.0 / 3.0f));
    return 0;
}
