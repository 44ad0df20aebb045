/* Structures and unions returned by value: from a local, from a parameter, through a
   pointer, a result used at once as an argument and in a member access. */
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

static struct point mirrored(struct point p)
{
    int t = p.x;
    p.x = p.y;
    p.y = t;
    return p;
}

static struct point table[2] = { { 1, 2 }, { 3, 4 } };

static struct point entry(int i)
{
    return table[i];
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
    printf("%d %d\n", entry(1).y, mirrored(entry(0)).x);
    printf("%lx\n", number_of(0x0A0B0C0DL).whole);
    return 0;
}
