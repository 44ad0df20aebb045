/* Register copies that assignment leaves behind: values exchanged and rotated, a copy
   read after its source is refilled, bytes and words loaded into cleared registers and
   masked, a copy kept across calls and jumps, and arguments pushed around calls, so that
   the clean-up after assignment has moves, masks and stack adjustments to work on. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 0x2545f491u;
}

static int keep(int v)
{
    return v;
}

static int exchanged(int a, int b, int n)
{
    int t;
    while (n-- > 0) {
        t = a;
        a = b;
        b = t + n;
    }
    return a * 3 + b;
}

static int rotated(int a, int b, int c, int n)
{
    int t;
    for (; n > 0; n--) {
        t = a;
        a = b;
        b = c;
        c = t ^ n;
    }
    return a + b * 5 + c * 7;
}

static unsigned masked(const unsigned char *p, const unsigned short *q, int i)
{
    unsigned low = p[i] & 0xff, part = p[i + 1] & 0x7f, word = q[i] & 0xffff, half = q[i + 1] & 0x0ff0;
    unsigned wide = (unsigned)(p[i + 2] & 0x1ff), signedByte = (unsigned)((signed char)p[i + 3] & 0x1ff);
    return low + (part << 8) + (word << 3) + (half << 1) + wide * 7 + signedByte * 11;
}

static int acrossCalls(int a, int b)
{
    int copy = a, other;
    a = keep(b);
    other = copy + a;
    if (other > 10)
        copy = keep(copy) + 1;
    return copy * 9 + other;
}

static int steps(int a, int b)
{
    int c = a + 1, d = b - 1, e = c + 1;
    return c * d + e + keep(c - 1) + keep(d + 1);
}

static int many(int a, int b, int c, int d, int e, int f)
{
    return a - b + c * d - e + f;
}

static int pushes(int x)
{
    return many(x, x + 1, x + 2, x + 3, x + 4, x + 5) + many(keep(x), 2, 3, keep(x * 2), 5, 6);
}

int main(void)
{
    static unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xff, 0x01, 0xfe, 0x55, 0xaa, 0x12};
    static unsigned short words[] = {0x0000, 0x7fff, 0x8000, 0xffff, 0x1234, 0xfedc, 0x0ff0};
    int i;
    for (i = 0; i < 6; i++) {
        mix((unsigned)exchanged(i, -i * 3, i + 2));
        mix((unsigned)rotated(i, i * 7, -i, i + 3));
        mix(masked(bytes, words, i));
        mix((unsigned)acrossCalls(i * 4 - 5, i));
        mix((unsigned)steps(i, -i));
        mix((unsigned)pushes(i - 2));
        printf("%d %d %d %u %d %d %d\n", i, exchanged(i, 5, i), rotated(1, 2, 3, i), masked(bytes, words, i),
               acrossCalls(i, -i), steps(i * 3, i), pushes(i));
    }
    printf("checksum %08x\n", checksum);
    return (int)(checksum & 0x3f);
}
