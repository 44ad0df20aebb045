/* Floating parameters that arrive in x87 registers and stay there along the straight
   start of the procedure: up to their last use, up to a call that does not keep the
   register, up to a conditional jump or a loop, with the last use in the part of an if
   that a jump skips, an if that the optimizer removes, a store to the parameter, a
   parameter never read, four of them live with further values on
   the stack, and each procedure called many times over, so that a value left behind on
   the register stack would overflow it. */
int printf(const char *, ...);

static double later(double v);

static double last_use(double x, double y)
{
    double s = x * y;
    return s + x;
}

static double at_call(double x, double y)
{
    double s = x + y;
    s = s + later(x);
    return s * y - x;
}

static double at_branch(double x, double y, int k)
{
    double s = x * 2.0;
    if (k > 0)
        s = s + y;
    else
        s = s - y;
    return s * x + y;
}

static double in_then_part(double x, double y, int k)
{
    double s = y;
    if (k)
        s = s * x;
    return s + y;
}

static double before_loop(double x, double y, int n)
{
    double s = x;
    int i;
    for (i = 0; i < n; i++)
        s = s * 0.5 + y;
    return s + x;
}

static double stored(double x, double y)
{
    double s = x + y;
    x = x * 4.0;
    return s + x * y;
}

static double stored_then(double x, double y, int k)
{
    double s = x + y;
    x = y * 4.0;
    if (k)
        s = s * y;
    return s + x;
}

static double two_ifs(double x, double y, int k)
{
    double s = x * y;
    s = s + x;
    if (k)
        s = s - x;
    if (k > 1)
        s = s * y;
    return s + y;
}

/* x's later use stands in a store that the walk deletes (d is never read): the path
   that jumps over the first then-part must not bring x along. */
static double tested_twice(double x)
{
    float d = 1.0f;
    if (x)
        d = 0;
    if (x)
        d = 0;
    d += 0;
    return 1;
}

static double dead_if(float x)
{
    double s = -5.0, t = 1.75;
    if (x > x + 2.25)
        s = s + s;
    s = t - s;
    return t * x;
}

static double four(double a, double b, double c, double d)
{
    double s = ((a + b) * (c + d)) - ((a - b) * (c - d));
    double t = ((a * b) + (c * d)) * ((a + c) - (b + d));
    return s + t + ((a + 1.0) * (b + 2.0)) * ((c + 3.0) * (d + 4.0));
}

static double mixed(int i, double x, int j, float f, double y)
{
    double s = x * i + f;
    if (j > 2)
        s = s + y * j;
    return s - f * y;
}

static double returned(double x, int k)
{
    if (k == 1)
        return x;
    if (k == 2)
        return x * x;
    return -x;
}

static double passed_on(double x, double y)
{
    return later(x) + later(y) * x;
}

static double switched(double x, int k)
{
    double s = x;
    switch (k) {
    case 0: s = s + 1.0; break;
    case 1: s = s * 3.0; break;
    default: s = x * x; break;
    }
    return s + x;
}

static double unused(double x, double y)
{
    return y * 2.0;
}

static double recursive(double x, int n)
{
    if (n == 0)
        return x;
    return recursive(x * 0.5, n - 1) + x;
}

static double later(double v)
{
    return v * 0.25 + 1.0;
}

int main(void)
{
    int i;
    double total = 0.0;
    printf("%.6f %.6f\n", last_use(1.5, 2.0), last_use(-3.25, 0.5));
    printf("%.6f %.6f\n", at_call(1.5, 2.0), at_call(-3.25, 0.5));
    printf("%.6f %.6f\n", at_branch(1.5, 2.0, 1), at_branch(1.5, 2.0, -1));
    printf("%.6f %.6f\n", in_then_part(1.5, 2.0, 1), in_then_part(1.5, 2.0, 0));
    printf("%.6f %.6f\n", before_loop(1.5, 2.0, 4), before_loop(8.0, 0.25, 0));
    printf("%.6f %.6f\n", stored(1.5, 2.0), stored(-0.75, 4.0));
    printf("%.6f %.6f\n", stored_then(1.5, 2.0, 1), stored_then(1.5, 2.0, 0));
    printf("%.6f %.6f %.6f\n", two_ifs(1.5, 2.0, 0), two_ifs(1.5, 2.0, 1), two_ifs(1.5, 2.0, 2));
    printf("%.6f %.6f\n", dead_if(5.0f), dead_if(-0.5f));
    printf("%.6f %.6f\n", tested_twice(5.0), tested_twice(0.0));
    printf("%.6f %.6f\n", four(1.0, 2.0, 3.0, 4.0), four(-0.5, 0.25, 8.0, -2.0));
    printf("%.6f %.6f\n", mixed(3, 1.5, 4, 0.25f, 2.0), mixed(-2, 0.5, 1, 1.5f, -4.0));
    printf("%.6f %.6f %.6f\n", returned(2.5, 1), returned(2.5, 2), returned(2.5, 3));
    printf("%.6f %.6f\n", passed_on(4.0, 8.0), passed_on(-1.0, 0.5));
    printf("%.6f %.6f %.6f\n", switched(2.0, 0), switched(2.0, 1), switched(2.0, 5));
    printf("%.6f %.6f\n", unused(1.0, 3.0), recursive(16.0, 4));
    for (i = 0; i < 2000; i++) {
        total += last_use(i * 0.5, 0.25) + at_call(0.5, i * 0.25) + at_branch(i * 0.125, 1.0, i & 1);
        total += in_then_part(0.5, i * 0.5, i & 2) + before_loop(i * 1.0, 0.5, i & 3) + stored(1.0, i * 0.5);
        total += four(i * 0.5, 1.0, 2.0, 0.25) + mixed(i & 7, 0.5, i & 3, 0.5f, 0.25);
        total += stored_then(i * 0.5, 0.25, i & 1) + two_ifs(0.5, i * 0.25, i & 3) + dead_if(i * 0.25f);
        total += returned(i * 0.5, i % 3) + passed_on(i * 0.25, 1.0) + switched(0.5, i % 3) + unused(i, 1.0);
        total += tested_twice(i * 0.5);
    }
    printf("%.3f\n", total);
    return 0;
}
