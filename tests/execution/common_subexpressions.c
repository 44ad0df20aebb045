/* Values computed twice in one block: shared products, loads that take a value just
   stored, constants that meet only once the block's values are shared, one operand on
   both sides, quotients beside remainders, stores through pointers between two loads,
   floating values across calls, and one constant used in more places than a 16-bit
   count holds. */
int printf(const char *, ...);

static unsigned checksum;

static void show(const char *what, int value)
{
    printf("%s %d\n", what, value);
    checksum = checksum * 31u + (unsigned)value;
}

static void shared(int b, int c)
{
    int a, d, x, y, z;
    a = b * c + 1;
    d = b * c;
    show("product", a + d);
    y = b + 7;
    x = y + 1;
    z = x;
    show("forwarded", z * 2 + x);
    x = 5;
    show("stored again", x + z);
}

static void constants(int zero, int big)
{
    int i = 12, s = 40, m = -1, n = -2147483647 - 1;
    show("shifted by a variable", big >> s % 8);
    show("INT_MIN / -1", (-2147483647 - 1) / -1 + zero);
    show("INT_MIN % -1", (-2147483647 - 1) % -1 + zero + n * 0 + m * 0);
    show("folded", (i * 3 - 6) / (i - 9) % 5);
    show("zero", zero);
}

static void sameOperand(int x, double f)
{
    unsigned ux = (unsigned)x;
    show("x - x", x - x);
    show("x / x", x / x);
    show("x % x", x % x);
    show("x ^ x", x ^ x);
    show("x & x", x & x);
    show("x | x", x | x);
    show("x <= x", x <= x);
    show("x < x", x < x);
    show("ux > ux", ux > ux);
    show("f < f", f < f);
    show("f > f", f > f);
    show("f == f", f == f);
    show("f - f", (int)(f - f));
    show("f / f", (int)(f / f));
}

static void divisions(int a, int b)
{
    int q = a / b, r = a % b, q2 = b / a, r2 = a % b;
    show("a / b", q);
    show("a % b", r);
    show("b / a", q2);
    show("a % b again", r2);
    show("sum", a / b + a % b + b % a + b / a);
}

static int targets[2];

static void throughPointers(int *p, int *q)
{
    int before = targets[0] + targets[1];
    p = q;
    *p = 5;
    show("after *p", targets[0] + targets[1] - before);
    show("read again", targets[0] * 3 + targets[1]);
}

static double halve(double v) { return v / 2; }

static void floatingAcrossCalls(double f)
{
    double g = f * 3.0;
    double h = halve(g) + halve(g) + halve(f * 3.0) + halve(halve(f * 3.0)) + f * 3.0;
    show("floating", (int)(h + g + f * 3.0));
}

#define U1 s += 7;
#define U10 U1 U1 U1 U1 U1 U1 U1 U1 U1 U1
#define U100 U10 U10 U10 U10 U10 U10 U10 U10 U10 U10
#define U1000 U100 U100 U100 U100 U100 U100 U100 U100 U100 U100
#define U10000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000

static void manyUses(int s)
{
    U10000 U10000 U10000 U10000
    show("many uses", s);
}

int main(void)
{
    shared(6, 7);
    constants(0, 1000);
    sameOperand(9, 2.5);
    sameOperand(-4, -0.5);
    divisions(17, 5);
    divisions(-17, 5);
    targets[0] = 1;
    targets[1] = 2;
    throughPointers(&targets[0], &targets[1]);
    floatingAcrossCalls(1.5);
    manyUses(3);
    printf("checksum %u\n", checksum);
    return 0;
}
