/* Structures and unions returned by value: from a local, from a parameter, from a
   table, results used at once as arguments and in member accesses. */
int printf(const char *format, ...);

struct point {
    int x;
    int y;
};

union number {
    long whole;
    unsigned char bytes[4];
};

static struct point make_point(int x, int y)
{
    struct point p;
    p.x = x;
    p.y = y;
    return p;
}

/* Swaps the coordinates in its own copy, so the caller's point keeps its values: main prints 5 -6
   for p and -6 5 for q. */
static struct point mirrored(struct point p)
{
    int t = p.x;
    p.x = p.y;
    p.y = t;
    return p;
}

static struct point table[2] = { { 1, 2 }, { 3, 4 } };

/* i must be 0 or 1; it is not checked. */
static struct point entry(int i)
{
    return table[i];
}

struct big {
    int values[5];
    char tag;
};

/* For seed 3 the values are 3, 6, 9, 12 and 15, and the tag is 'd'. */
static struct big make_big(int seed)
{
    struct big b;
    int i;
    for (i = 0; i < 5; i++)
        b.values[i] = seed * (i + 1);
    b.tag = (char)('a' + seed);
    return b;
}

/* The sum starts from the tag's character code: for seed 3 in ASCII, 100 + 45 = 145. */
static int sum_big(struct big b)
{
    int i, s = b.tag;
    for (i = 0; i < 5; i++)
        s += b.values[i];
    return s;
}

static struct point add_points(struct point p, struct point q)
{
    p.x += q.x;
    p.y += q.y;
    return p;
}

static union number number_of(long value)
{
    union number n;
    n.whole = value;
    return n;
}

int main(void)
{
    struct point p = make_point(5, -6);
    struct point q;
    q = mirrored(p);
    printf("%d %d %d %d\n", p.x, p.y, q.x, q.y);
    /* Members are read straight from returned structures: entry(1).y is 4, and mirroring { 1, 2 }
       gives x = 2. */
    printf("%d %d\n", entry(1).y, mirrored(entry(0)).x);
    printf("%lx\n", number_of(0x0A0B0C0DL).whole);
    /* The inner call gives (-1, -1), the outer one (99, 199). */
    q = add_points(add_points(p, q), make_point(100, 200));
    printf("%d %d %d %c\n", q.x, q.y, sum_big(make_big(3)), make_big(2).tag);
    return 0;
}
