/* Frames of many sizes: locals whose offsets cross the one-byte displacement limits
   (around 128 bytes either side of the frame base), frames of several kilobytes,
   parameters far above the frame base, and recursion through large frames, so that
   every displacement size is encoded against EBP and against ESP. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 0x5bd1e995u;
}

/* Locals around the edge of the short displacements. */
static int edges(int seed)
{
    unsigned char before[120];
    int a = seed, b = seed * 2;
    unsigned char middle[8];
    int c = seed * 3, d = seed * 5;
    unsigned char after[140];
    int i, sum = 0;
    for (i = 0; i < 120; i++)
        before[i] = (unsigned char)(i + seed);
    for (i = 0; i < 8; i++)
        middle[i] = (unsigned char)(i * 3);
    for (i = 0; i < 140; i++)
        after[i] = (unsigned char)(i ^ seed);
    for (i = 0; i < 120; i++)
        sum += before[i];
    for (i = 0; i < 140; i++)
        sum += after[i] * (i & 3);
    return sum + a + b * 10 + c * 100 + d * 1000 + middle[7];
}

/* A frame of several kilobytes, touched at both ends. */
static unsigned large(unsigned n)
{
    unsigned values[2000];
    unsigned i, total = 0;
    for (i = 0; i < 2000; i++)
        values[i] = i * n;
    for (i = 0; i < 2000; i += 7)
        total += values[i] ^ values[1999 - i];
    return total + values[0] + values[1999];
}

/* Parameters beyond the short displacements from the frame base. */
static int manyParameters(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9, int p10,
                          int p11, int p12, int p13, int p14, int p15, int p16, int p17, int p18, int p19,
                          int p20, int p21, int p22, int p23, int p24, int p25, int p26, int p27, int p28,
                          int p29, int p30, int p31, int p32, int p33, int p34, int p35, int p36)
{
    signed char pad[200];
    int i;
    for (i = 0; i < 200; i++)
        pad[i] = (signed char)(i - 100);
    return p1 - p2 + p3 - p4 + p5 - p6 + p7 - p8 + p9 - p10 + p11 - p12 + p13 - p14 + p15 - p16 + p17 - p18 +
           p19 - p20 + p21 - p22 + p23 - p24 + p25 - p26 + p27 - p28 + p29 - p30 + p31 - p32 + p33 * 2 +
           p34 * 3 + p35 * 5 + p36 * 7 + pad[199] + pad[0];
}

static int recursive(int depth, int carry)
{
    int local[300];
    int i;
    for (i = 0; i < 300; i++)
        local[i] = depth * 1000 + i + carry;
    if (depth == 0)
        return local[299];
    return recursive(depth - 1, local[depth * 7] % 1000) + local[150] - local[149];
}

int main(void)
{
    int k;
    for (k = 1; k < 4; k++) {
        int e = edges(k);
        unsigned l = large((unsigned)k * 3u);
        int m = manyParameters(k, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                               24, 25, 26, 27, 28, 29, 30, 31, 32, k * 33, 34, 35, k * 36);
        int r = recursive(k * 4, k);
        printf("%d: %d %u %d %d\n", k, e, l, m, r);
        mix((unsigned)e);
        mix(l);
        mix((unsigned)m);
        mix((unsigned)r);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
