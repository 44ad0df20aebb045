/* Calls: many arguments, mixed integer and floating ones, structures passed by value,
   function pointers and a callback, printed with printf. */
int printf(const char *format, ...);

/* Exercises argument passing: integers mixed with doubles, structures by value, pointers to
   functions and recursion. The helpers compute values that depend on argument position, and main
   prints them. The global counter links the calls of next_value and becomes the exit status, 3. */
struct point {
    int x;
    int y;
};

struct big {
    int values[5];
    char tag;
};

static int six(int a, int b, int c, int d, int e, int f)
{
    /* Different weights and signs make exchanged arguments visible: 1 to 6 give 1 - 4 + 9 - 16 +
       25 - 36 = -21. */
    return a - b * 2 + c * 3 - d * 4 + e * 5 - f * 6;
}

static double mixed(int a, double b, int c, double d, char e)
{
    return a * b + c * d - e;
}

static void add_points(struct point p, struct point q, struct point *r)
{
    r->x = p.x + q.x;
    r->y = p.y + q.y;
}

static void make_big(int seed, struct big *b)
{
    int i;
    for (i = 0; i < 5; i++)
        b->values[i] = seed * (i + 1);
    b->tag = (char)('a' + seed);
}

static int sum_big(struct big b)
{
    int i, s = 0;
    for (i = 0; i < 5; i++)
        s += b.values[i];
    return s + b.tag;
}

static int apply(int (*f)(int, int), int a, int b)
{
    return f(a, b);
}

static int maximum(int a, int b) { return a > b ? a : b; }
static int minimum(int a, int b) { return a < b ? a : b; }

static void each(int *v, int n, void (*visit)(int *, int))
{
    int i;
    for (i = 0; i < n; i++)
        visit(&v[i], i);
}

static void scale(int *p, int i) { *p = *p * 10 + i; }

int counter;

int next_value(void)
{
    return ++counter * 7;
}

static long chain(long a, long b, long c, long d)
{
    if (a <= 0)
        return b + c + d;
    /* The new arguments must all be computed from the old a. From (10, 1, 2, 3) the recursion ends
       with b = 56, c = -53 and d = 8, so it returns 11. */
    return chain(a - 1, b + a, c - a, d ^ a);
}

int main(void)
{
    struct point p, q, r;
    struct big b;
    int v[4];
    int i;
    int (*pick[2])(int, int);
    double m;

    printf("six %d %d\n", six(1, 2, 3, 4, 5, 6), six(-7, 8, -9, 10, -11, 12));
    m = mixed(3, 2.5, 4, -1.25, 'A');
    printf("mixed %d\n", (int)(m * 100));
    p.x = 3; p.y = -4;
    q.x = 10; q.y = 20;
    add_points(p, q, &r);
    printf("point %d %d\n", r.x, r.y);
    /* r is both operand and destination; the operand is a copy, so writing the result cannot
       disturb it. */
    add_points(r, p, &r);
    add_points(r, q, &r);
    printf("point %d %d\n", r.x, r.y);
    make_big(3, &b);
    printf("big %d %d %c %d\n", b.values[0], b.values[4], b.tag, sum_big(b));
    make_big(5, &b);
    printf("big %d\n", sum_big(b));
    pick[0] = maximum;
    pick[1] = minimum;
    for (i = 0; i < 2; i++)
        printf("pick %d %d\n", apply(pick[i], 17, -3), pick[i](4, 9));
    for (i = 0; i < 4; i++)
        v[i] = i * i;
    each(v, 4, scale);
    printf("each %d %d %d %d\n", v[0], v[1], v[2], v[3]);
    /* Separate statements fix the order of the calls: 7, 14 and 21 combine to 71421. */
    i = next_value();
    i = i * 100 + next_value();
    i = i * 100 + next_value();
    printf("next %d %d\n", i, counter);
    printf("chain %ld\n", chain(10L, 1L, 2L, 3L));
    return counter;
}
