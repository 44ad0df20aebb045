/* Loop variables of an outer loop that an inner loop leaves alone, kept in registers
   across the inner loop: an inner loop that uses few registers, one that keeps many
   values live, one that calls a function, two levels of inner loops, char and short
   variables, and an inner loop that its guard may skip. Each prints what it computed. */
int printf(const char *, ...);

int g;

static unsigned twice(unsigned k) { g += (int)k; return k + k; }

static unsigned few(int n, int m)
{
    int i, j;
    unsigned s = 0, t = 0, u = 3;
    for (i = 0; i < n; i++) {
        s += (unsigned)i;
        u ^= s;
        for (j = 0; j < m; j++)
            t += (unsigned)j;
        s += t + u;
    }
    return s + u;
}

static unsigned many(int n, int m)
{
    int i, j;
    unsigned s = 1, u = 2;
    unsigned a = 0, b = 1, c = 2, d = 3, e = 4;
    for (i = 0; i < n; i++) {
        s = s * 3 + (unsigned)i;
        u += s & 7;
        for (j = 0; j < m; j++) {
            a += (unsigned)j; b ^= a; c += b + (unsigned)j; d -= c; e += d ^ a;
        }
        s += a + b + c + d + e;
    }
    return s ^ u;
}

static unsigned calls(int n, int m)
{
    int i, j;
    unsigned s = 5, u = 7, t = 0;
    for (i = 0; i < n; i++) {
        s += (unsigned)i * 2;
        u = u * 5 + 1;
        for (j = 0; j < m; j++)
            t += twice((unsigned)j);
        s ^= u + t;
    }
    return s + u + t;
}

static unsigned twoLevels(int n, int m, int p)
{
    int i, j, k;
    unsigned s = 0, u = 1, v = 0, w = 2, x = 0;
    for (i = 0; i < n; i++) {
        s += (unsigned)i;
        u = u * 3 + s;
        for (j = 0; j < m; j++) {
            v += (unsigned)(j + i);
            w ^= v;
            for (k = 0; k < p; k++)
                x += (unsigned)(k ^ j);
            v += x;
        }
        s += v + w + u;
    }
    return s ^ u ^ v ^ w ^ x;
}

static unsigned narrow(int n, int m)
{
    int i, j;
    unsigned t = 0;
    unsigned char c = 1;
    unsigned short h = 300;
    for (i = 0; i < n; i++) {
        c = (unsigned char)(c * 3 + i);
        h = (unsigned short)(h * 7 - i);
        for (j = 0; j < m; j++)
            t += (unsigned)j * 3;
        t += (unsigned)(c + h);
    }
    return t + c + h;
}

int main(void)
{
    int m;
    for (m = 0; m < 4; m++)
        printf("few %d: %u\n", m, few(10, m));
    for (m = 0; m < 3; m++)
        printf("many %d: %u\n", m, many(6, m));
    printf("calls: %u\n", calls(5, 4));
    printf("calls made: %d\n", g);
    printf("calls none: %u\n", calls(4, 0));
    printf("two levels: %u\n", twoLevels(4, 3, 5));
    printf("two levels, no middle: %u\n", twoLevels(3, 0, 2));
    printf("narrow: %u\n", narrow(9, 3));
    printf("narrow, no inner: %u\n", narrow(5, 0));
    return 0;
}
