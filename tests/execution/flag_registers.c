/* Temporaries that two paths set and the join reads (logical values, selections) next
   to calls, divisions, shifts and string copies that need fixed registers, with the
   register parameters taking the first registers, in loops and nested. */
int printf(const char *, ...);
char *strcpy(char *, const char *);

/* Printed at the end, so a call to twice() that is dropped or repeated shows even if the values
   agree. */
static int calls;

static int twice(int v)
{
    ++calls;
    return v * 2;
}

static int joined(int a, int b, int c, int d)
{
    int v;
    if (c > 2)
        c = c + d;
    /* The 0 or 1 from a && b has to survive the call, or be computed after it. */
    v = (a && b) + twice(c);
    v = v * 3 + (a || d) * 7 + c / (d + 3);
    /* d must not be -3 or -5, or a divisor is zero; main passes 0 to 3. The mask keeps the shift
       count within 0 to 7. */
    v = v + ((c % (d + 5)) * ((a && d) + (c << (d & 7))));
    return v;
}

static int selected(int a, int b, int c, int d)
{
    int v;
    if (a < 0)
        a = -a;
    /* One arm calls and the other divides, yet both must leave their result in the same place for
       the addition. */
    v = ((b && c) ? twice(a) : a / (d + 2)) + (b || c);
    v = v + (a > b ? a % (c + 7) : b << 2) * (c < d);
    return v;
}

static unsigned narrow(unsigned char x, short y, unsigned u)
{
    unsigned char z = x > 100 ? x : (unsigned char)(x + 7);
    /* w is never positive: 1000 becomes -1000. The unsigned multiplication below then wraps. */
    short w = y < 0 ? y : (short)-y;
    unsigned r = u > 5u ? u / 3u : u * 5u;
    return z + (unsigned)w * 3u + r + (u && x);
}

static const char *pick(int a, const char *s, const char *t)
{
    char buffer[16];
    const char *p = a ? s : t;
    /* The chosen string must fit in 16 bytes with its terminator. */
    strcpy(buffer, p);
    return buffer[0] == 'x' ? s : t;
}

static int looped(int n)
{
    int i, sum = 0;
    for (i = 0; i < n; i++) {
        sum += (i & 1) && (i % 3);
        sum += (i > 4 ? i : -i) * ((i & 2) || i > 7);
        /* Feeds the parity of sum back in, so an early error carries on. looped(5) passes through
           0, 3, 3, 0 and 0. */
        sum = sum + twice((sum & 1) != 0);
    }
    return sum;
}

int main(void)
{
    int a, b, c, d;
    unsigned checksum = 0;
    for (a = -2; a <= 2; a++)
        for (b = 0; b <= 2; b++)
            for (c = -1; c <= 4; c++)
                for (d = 0; d <= 3; d++) {
                    /* Runs for 5 * 3 * 6 * 4 = 360 combinations. Separate statements fix the order
                       in which results enter the checksum. */
                    checksum = checksum * 31u + (unsigned)joined(a, b, c, d);
                    checksum = checksum * 31u + (unsigned)selected(a, b, c, d);
                    checksum = checksum * 31u + narrow((unsigned char)(a * 60 + c), (short)(b * 1000 - d), (unsigned)(c + d));
                }
    printf("checksum %u calls %d\n", checksum, calls);
    printf("%s %s\n", pick(1, "xa", "yb"), pick(0, "xa", "yb"));
    printf("looped %d %d %d\n", looped(0), looped(5), looped(20));
    return 0;
}
