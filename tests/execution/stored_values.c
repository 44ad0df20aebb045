/* Stores to locals that the loads after them may take, and stores that nothing loads:
   a whole-structure copy with a member stored after it, a union read through a member of
   other bytes, a constant stored once and loaded in other blocks, forwarding within a
   block, locals stored and never loaded (one with a call in the stored value), stores to
   a global that nothing in the procedure loads, and the register parameters used before,
   inside and after a loop of calls. */
int printf(const char *, ...);

struct pair {
    int a, b;
};

union word {
    int i;
    char c;
    short h;
};

static int calls;
static int global;

static int count(void)
{
    return ++calls;
}

static int sum(struct pair p)
{
    return p.a * 10 + p.b;
}

static int memberAfterCopy(struct pair t)
{
    struct pair s;
    s = t;
    s.a = 5;
    return s.b;
}

static int copyKeepsMember(struct pair t)
{
    struct pair s;
    s = t;
    s.a = 5;
    return sum(s);
}

static int unionBytes(int k)
{
    union word u;
    int n;
    u.i = 0x1234;
    n = u.c;
    return n * 1000 + u.h + k;
}

static int storedTwice(int k)
{
    int x;
    x = k;
    x = k + 1;
    return 7;
}

static int callKept(void)
{
    int x;
    x = count();
    return 3;
}

static int constantOnce(int k)
{
    int x, y = 0;
    x = 41;
    if (k > 2)
        y = x * 2;
    while (k-- > 0)
        y += x;
    return y;
}

static int withinBlock(int k)
{
    int x, y;
    x = 9;
    y = x + k;
    x = y;
    y = x * 2;
    return x + y;
}

static void setGlobal(int k)
{
    global = k;
    global = global + 17;
}

static int acrossCalls(int a, int b, int c)
{
    int i, s = a;
    for (i = 0; i < 3; i++)
        s += count() * b + c;
    return s + a * 100 + b * 10 + c;
}

int main(void)
{
    struct pair t;
    int kept;
    t.a = 1;
    t.b = 2;
    printf("%d %d %d\n", memberAfterCopy(t), copyKeepsMember(t), unionBytes(3));
    printf("%d\n", storedTwice(3));
    kept = callKept();
    printf("%d %d\n", kept, calls);
    printf("%d %d %d\n", constantOnce(0), constantOnce(1), constantOnce(4));
    printf("%d %d\n", withinBlock(5), withinBlock(-9));
    setGlobal(4);
    printf("%d\n", global);
    printf("%d %d\n", acrossCalls(1, 2, 3), acrossCalls(-4, 5, -6));
    return 0;
}
