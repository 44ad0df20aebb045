/* Loops that keep many values in registers: nested counters, several accumulators,
   divisions, remainders and shifts by the loop counters (the fixed registers EAX, EDX
   and ECX in demand inside the loop), array walks forwards and backwards, loops left by
   break, continue and goto, do-while, and loop-carried floating and narrow values. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum + v) * 0x9e3779b1u;
}

static int table[64];
static unsigned char bytes[64];

static int nested(int rows, int columns)
{
    int i, j, sum = 0, diagonal = 0, weighted = 0, odd = 0, last = 0;
    for (i = 0; i < rows; i++)
        for (j = 0; j < columns; j++) {
            /* With the non-negative i and j used here the remainder is 0 to 10, so v runs from -5
               to 5. */
            int v = (i * 7 + j * 3) % 11 - 5;
            sum += v;
            if (i == j)
                diagonal += v;
            /* Multiplies before dividing and truncates toward zero: v = -5, i = 0, j = 1 gives -5
               / 2 = -2. */
            weighted += v * (i + 1) / (j + 1);
            odd += (v & 1) ? v % 3 : 0;
            last = v << (j & 7);
        }
    return sum * 1000000 + diagonal * 10000 + weighted * 100 + odd + last;
}

static unsigned fixedRegisters(unsigned n)
{
    unsigned i, a = 1, b = 0x12345678u, c = 0, q = 0;
    /* Starts at 1 because the body divides by i. main passes n up to 360, so the mask on i is what
       keeps the shift count below 32. */
    for (i = 1; i <= n; i++) {
        a = a * 3 + i;
        b ^= a >> (i & 31);
        c += b % i;
        q += (a / i) << (i % 5);
    }
    return a ^ b ^ c ^ q;
}

static unsigned walks(int n)
{
    int i, backward = 0, alternate = 0;
    unsigned forward = 0;
    for (i = 0; i < n; i++) {
        table[i] = i * i - 3 * i;
        bytes[i] = (unsigned char)(i * 37);
    }
    for (i = 0; i < n; i++)
        forward = forward * 3 + (unsigned)table[i] + bytes[n - 1 - i];
    /* i has to be signed: for n = 7 it goes 6, 4, 2, 0 and ends the loop at -2. */
    for (i = n - 1; i >= 0; i -= 2)
        backward += table[i] - bytes[i];
    i = 0;
    do {
        alternate += (i & 1) ? table[i] : -bytes[i];
        i += 3;
    } while (i < n);
    return forward ^ (unsigned)backward ^ (unsigned)alternate;
}

static int leaving(int limit)
{
    int i, j, found = -1, count = 0;
    for (i = 0; i < limit; i++) {
        if (i % 3 == 0)
            continue;
        for (j = i; j < limit; j++) {
            /* Tested before the distance check, so j = i + 7 can still match. With limit 10, i = 1
               counts 7 pairs, then i = 2 counts 6 and stops at j = 8, returning 208 * 1000 + 13 =
               208013. */
            if ((i * j) % 17 == 16) {
                found = i * 100 + j;
                goto done;
            }
            if (j - i > 6)
                break;
            count++;
        }
    }
done:
    return found * 1000 + count;
}

static unsigned narrowCarried(int n)
{
    unsigned char c = 1;
    signed char s = -1;
    unsigned short h = 1;
    short t = 3;
    int i;
    for (i = 0; i < n; i++) {
        c = (unsigned char)(c * 5 + 1);
        s = (signed char)(s * 3 + c);
        h = (unsigned short)(h * 7 + s);
        t = (short)(t ^ (h >> 3));
    }
    /* s passes through unsigned char so that its sign bits cannot reach the byte holding c. One
       pass leaves c = 6, s = 3, h = 10 and t = 2, which gives 0x06030008. */
    return (unsigned)c << 24 ^ (unsigned)(unsigned char)s << 16 ^ h ^ (unsigned)(unsigned short)t;
}

static int floatingCarried(int n)
{
    double x = 1.0, y = 0.0;
    float f = 2.0f;
    int i;
    for (i = 0; i < n; i++) {
        /* Uses y before this pass raises it. Three passes take x through 2, 3.5 and 6 while f
           stays at 2, so n = 3 returns 24 + 3 + 2048 = 2075. */
        x = x * 2.0 - y;
        y = y + 0.5;
        f = f * 0.5f + 1.0f;
    }
    return (int)(x * 4.0) + (int)(y * 2.0) + (int)(f * 1024.0f);
}

int main(void)
{
    int k;
    /* k is 1, 5 and 9, so walks gets at most 63 and stays within its 64-element arrays. */
    for (k = 1; k <= 9; k += 4) {
        int r1 = nested(k, k + 2), r4 = leaving(k * 10);
        unsigned r2 = fixedRegisters((unsigned)k * 40), r3 = walks(k * 7), r5 = narrowCarried(k * 13);
        int r6 = floatingCarried(k * 3);
        printf("%d: %d %x %x %d %x %d\n", k, r1, r2, r3, r4, r5, r6);
        mix((unsigned)r1);
        mix(r2);
        mix(r3);
        mix((unsigned)r4);
        mix(r5);
        mix((unsigned)r6);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
