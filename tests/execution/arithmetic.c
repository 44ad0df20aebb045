/* Integer arithmetic: + - * on each width by variables and by constants (the constant
   multiplications that become shifts, LEA and sums among them), negation, complement,
   logical not, and/or/xor, increments of narrow values, absolute values, and compound
   assignments that narrow back; unsigned arithmetic wraps. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 16777619u;
}

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static unsigned uvalues[] = {0u, 1u, 2u, 3u, 0x7fffffffu, 0x80000000u, 0xffffffffu,
                             0x12345678u, 0xfedcba98u, 1000u};
static int svalues[] = {0, 1, -1, 7, -7, 46340, -46340, 1000, -32768, 65535};

/* Each constant multiplier in its own product. */
#define TIMES(k) printf(" %x", u * (k)); mix(u * (k)); printf(" %d", s * (k)); mix((unsigned)(s * (k)));

static void constantProducts(unsigned u, int s)
{
    printf("times %x %d:", u, s);
    TIMES(0) TIMES(1) TIMES(2) TIMES(3) TIMES(4) TIMES(5) TIMES(6) TIMES(7) TIMES(8) TIMES(9)
    TIMES(10) TIMES(11) TIMES(12) TIMES(15) TIMES(16) TIMES(17) TIMES(24) TIMES(25) TIMES(31)
    TIMES(33) TIMES(37) TIMES(45) TIMES(100) TIMES(255) TIMES(1000) TIMES(1024) TIMES(-1)
    TIMES(-3) TIMES(-8) TIMES(-100)
    printf("\n");
}

/* Signed products within range only: the values are small enough. */
static void variables(void)
{
    unsigned i, j;
    for (i = 0; i < COUNT(uvalues); i++)
        for (j = 0; j < COUNT(uvalues); j++) {
            unsigned a = uvalues[i], b = uvalues[j];
            printf("u %x %x: %x %x %x %x %x %x %x %x %d\n", a, b, a + b, a - b, a * b, a & b,
                   a | b, a ^ b, ~a, -a, !a);
            mix(a + b);
            mix(a * b);
            mix(a ^ ~b);
            if (j == 0) {
                /* Constants that act on one byte: the low one or the second. */
                printf("bytes %x: %x %x %x %x %x %x\n", a, a | 0x100u, a | 0x8000u, a & 0xffff00ffu,
                       a & 0xffffff0fu, a | 0x40u, (a ^ 0x200u) | 0x4000u);
                mix((a | 0x100u) ^ (a & 0xffff00ffu) ^ (a | 0x8000u));
            }
        }
    for (i = 0; i < COUNT(svalues); i++)
        for (j = 0; j < COUNT(svalues); j++) {
            int a = svalues[i], b = svalues[j];
            int product = (a > 46340 || a < -46340 || b > 46340 || b < -46340) ? 0 : a * b;
            printf("s %d %d: %d %d %d %d %d %d %d %d %d\n", a, b, a + b, a - b, product, -a, ~a, !b,
                   a < 0 ? -a : a, a | 0x8000, a & (int)0xffff00ff);
            mix((unsigned)(a + b));
            mix((unsigned)product);
        }
}

/* Narrow operands: promoted, then narrowed again by their compound assignments. */
static void narrow(signed char c, unsigned char uc, short s, unsigned short us)
{
    signed char c2 = c;
    unsigned char uc2 = uc;
    short s2 = s;
    unsigned short us2 = us;
    int i;
    for (i = 0; i < 3; i++) {
        uc2 += 100;
        us2 *= 3;
        us2 -= 7;
        uc2 ^= c2;
        c2 = (signed char)(c2 & 0x3f);
        c2 |= 0x40;
        s2 = (short)(s2 / 2 + i);
        uc2++;
        us2--;
    }
    printf("narrow %d %d %d %d: %d %d %d %d | %d %d %d %d %d %d\n", c, uc, s, us, c2, uc2, s2,
           us2, c * uc, s * us, -c, ~uc, -us, c + uc + s + us);
    mix((unsigned)(c2 + uc2 + s2 + us2));
}

/* Narrow operands widened for arithmetic whose result needs more than their width: in a
   compare, and below a conversion to a width between theirs and int's. */
static void widened(unsigned char a, unsigned char b, unsigned u)
{
    printf("widened %d %d %u: %d %d %d %x %x %d\n", a, b, u, a * b > 1000, a + b == 300, (a ^ b) < 256,
           (unsigned)(short)(u - 10u * (unsigned)a), (unsigned)(unsigned short)(a * b + u),
           (short)(a * 300 + b) < 0);
    mix((unsigned)(a * b) + (unsigned)(short)(u - 10u * (unsigned)a));
}

/* An operation on the second byte while other values hold EAX to EDX: the value must
   still get a register that has a second byte. */
static unsigned secondByteBesideOthers(unsigned a, unsigned c, unsigned d)
{
    return (((10u - d) + (d ? d : 2147483647u)) | ((unsigned)(unsigned char)d | (15u << (d & 31u)))) +
           (((d | 256u) - (d - c)) << (((c ? a : 31u) * 1u) & 31u));
}

/* Many values live at once, with the operators sharing operands. */
static unsigned crowded(unsigned a, unsigned b, unsigned c, unsigned d)
{
    unsigned e = a + b, f = b - c, g = c * d, h = d ^ a, i = a | c, j = b & d, k = ~e;
    return (e * f + g - h) ^ (i + j * k) ^ (a * 3 + b * 5 + c * 9 + d * 7) ^ (e + f + g + h + i + j + k);
}

int main(void)
{
    unsigned i;
    variables();
    for (i = 0; i < COUNT(uvalues); i++)
        constantProducts(uvalues[i], svalues[i] % 20000);
    for (i = 0; i < 4; i++) {
        unsigned r = secondByteBesideOthers(uvalues[i], uvalues[i + 1], uvalues[i + 2]);
        printf("second byte %d: %x\n", (int)i, r);
        mix(r);
    }
    widened(50, 30, 3u);
    widened(200, 100, 0u);
    widened(255, 255, 0x12345u);
    narrow(-128, 255, -32768, 65535);
    narrow(127, 0, 32767, 0);
    narrow(-1, 128, 1, 32768);
    for (i = 0; i < 6; i++) {
        unsigned r = crowded(uvalues[i], uvalues[i + 1], uvalues[i + 2], uvalues[i + 3]);
        printf("crowded %d %x\n", (int)i, r);
        mix(r);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
