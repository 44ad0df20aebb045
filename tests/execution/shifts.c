/* Shifts: every count 0..31 by variable and by constant, left and right, signed
   (arithmetic) and unsigned (logical), narrow operands, compound assignments and counts
   computed from other values. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum << 5 | checksum >> 27) ^ v;
}

static unsigned uvalues[] = {0u, 1u, 0x80000000u, 0xffffffffu, 0x12345678u, 0x7fffffffu,
                             0xdeadbeefu};
static int svalues[] = {0, 1, -1, 0x7fffffff, -2147483647 - 1, -12345, 12345, -2};

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static void variableCounts(void)
{
    unsigned i;
    int n;
    for (i = 0; i < COUNT(uvalues); i++) {
        unsigned u = uvalues[i];
        for (n = 0; n < 32; n++) {
            printf("u %x %d: %x %x\n", u, n, u << n, u >> n);
            mix(u << n);
            mix(u >> n);
        }
    }
    for (i = 0; i < COUNT(svalues); i++) {
        int s = svalues[i];
        for (n = 0; n < 32; n++) {
            printf("s %d %d: %d\n", s, n, s >> n);
            mix((unsigned)(s >> n));
        }
    }
}

/* Each constant count in its own expression. */
#define BY(k) \
    printf("k%d %x %x %d %d\n", k, u << k, u >> k, s >> k, p << (k & 15)); \
    mix(u << k); mix(u >> k); mix((unsigned)(s >> k));

static void constantCounts(unsigned u, int s, int p)
{
    BY(0) BY(1) BY(2) BY(3) BY(4) BY(5) BY(7) BY(8) BY(9) BY(15) BY(16) BY(17)
    BY(23) BY(24) BY(25) BY(30) BY(31)
}

/* Narrow operands are promoted before the shift; their compound assignments narrow back. */
static void narrow(signed char c, unsigned char uc, short sh, unsigned short us, int n)
{
    signed char c2 = c;
    unsigned char uc2 = uc;
    short sh2 = sh;
    unsigned short us2 = us;
    c2 >>= n;
    uc2 >>= n;
    uc2 <<= 1;
    sh2 >>= n;
    us2 >>= n;
    us2 <<= 2;
    printf("narrow %d: %d %d %d %d | %d %d %d %d | %d %d %d %d\n", n, c >> n, uc >> n,
           sh >> n, us >> n, c2, uc2, sh2, us2, uc << n, us << n, c >> 3, sh >> 12);
    mix((unsigned)(c2 + uc2 + sh2 + us2));
}

/* Counts that come out of arithmetic, with the shifted value still live afterwards. */
static unsigned computedCounts(unsigned x, int y)
{
    unsigned a = x << (y & 7);
    unsigned b = x >> (31 - (y & 31));
    unsigned c = (x << (y % 5)) | (x >> (32 - (y % 5) - 1) >> 1);
    int d = (y - 40) >> (y & 3);
    return a ^ b ^ c ^ (unsigned)d ^ x;
}

int main(void)
{
    int n;
    variableCounts();
    constantCounts(0x87654321u, -0x1234567, 3);
    constantCounts(0xffffffffu, 0x7fffffff, -1 & 0x7fff);
    for (n = 0; n < 8; n++) {
        narrow(-128, 255, -32768, 65535, n);
        narrow(100, 129, 12345, 40000, n);
    }
    for (n = 0; n < 40; n += 3) {
        unsigned r = computedCounts(0xa5c3f00fu + (unsigned)n, n);
        printf("computed %d %x\n", n, r);
        mix(r);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
