/* Conversions: every integer type to every other (widening with sign or zero extension,
   narrowing by truncation), integers to float and double (unsigned values above
   INT_MAX among them), float and double to every integer type within range (truncation
   toward zero), float to double and back; floating results are printed as their bits. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 41u + v;
}

union DoubleBits { double d; unsigned w[2]; };
union FloatBits { float f; unsigned w; };

static unsigned floatBits(float f)
{
    union FloatBits b;
    b.f = f;
    return b.w;
}

static void showDouble(const char *what, double d)
{
    union DoubleBits b;
    b.d = d;
    printf(" %s=%x:%x", what, b.w[1], b.w[0]);
    mix(b.w[0] ^ b.w[1]);
}

/* A value of one type converted to each integer type, through assignments and casts. */
#define TO_INTEGERS(v) \
    { \
        signed char toC = v; unsigned char toUc = v; short toS = v; unsigned short toUs = v; \
        int toI = v; unsigned toU = v; long toL = v; unsigned long toUl = v; \
        printf(" %d %d %d %d %d %u %d %u", toC, toUc, toS, toUs, toI, toU, (int)toL, \
               (unsigned)toUl); \
        printf(" %d %d %d %d", (signed char)v, (unsigned char)v, (short)v, (unsigned short)v); \
        mix((unsigned)toC ^ toUc ^ (unsigned)toS ^ toUs ^ (unsigned)toI ^ toU ^ (unsigned)toL ^ \
            (unsigned)toUl); \
    }

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static signed char schars[] = {0, 1, -1, 127, -128, 85};
static unsigned char uchars[] = {0, 1, 127, 128, 255};
static short shorts[] = {0, -1, 127, 128, -129, 255, 256, 32767, -32768};
static unsigned short ushorts[] = {0, 255, 256, 32767, 32768, 65535};
static int ints[] = {0, 1, -1, 127, -128, 255, 256, 65535, 65536, -65536, 2147483647,
                     -2147483647 - 1, 0x12345678};
static unsigned uints[] = {0u, 1u, 0x7fu, 0x80u, 0xffffu, 0x10000u, 0x7fffffffu,
                           0x80000000u, 0xffffffffu, 0xfedcba98u};

static void integers(void)
{
    unsigned i;
    for (i = 0; i < COUNT(schars); i++) {
        printf("schar %d:", schars[i]);
        TO_INTEGERS(schars[i])
        printf("\n");
    }
    for (i = 0; i < COUNT(uchars); i++) {
        printf("uchar %d:", uchars[i]);
        TO_INTEGERS(uchars[i])
        printf("\n");
    }
    for (i = 0; i < COUNT(shorts); i++) {
        printf("short %d:", shorts[i]);
        TO_INTEGERS(shorts[i])
        printf("\n");
    }
    for (i = 0; i < COUNT(ushorts); i++) {
        printf("ushort %d:", ushorts[i]);
        TO_INTEGERS(ushorts[i])
        printf("\n");
    }
    for (i = 0; i < COUNT(ints); i++) {
        printf("int %d:", ints[i]);
        TO_INTEGERS(ints[i])
        printf("\n");
    }
    for (i = 0; i < COUNT(uints); i++) {
        printf("unsigned %u:", uints[i]);
        TO_INTEGERS(uints[i])
        printf("\n");
    }
}

/* Integers to floating values. The float cases are exact in single precision: where
   they are not, the conversion may go to either neighbour. */
static int exactInFloat[] = {0, 1, -1, 3, -1000, 16777215, -16777216, 0x7fffff80,
                             -2147483647 - 1, 123456};
static unsigned exactUnsignedInFloat[] = {0u, 1u, 0x80000000u, 0xffffff00u, 0x7fffff80u,
                                          4000000000u};

static void toFloating(void)
{
    unsigned i;
    for (i = 0; i < COUNT(ints); i++) {
        int v = ints[i];
        printf("int->double %d:", v);
        showDouble("d", v);
        showDouble("cast", (double)(short)v);
        showDouble("uchar", (double)(unsigned char)v);
        printf("\n");
    }
    for (i = 0; i < COUNT(uints); i++) {
        unsigned v = uints[i];
        printf("unsigned->double %u:", v);
        showDouble("d", v);
        showDouble("ushort", (double)(unsigned short)v);
        showDouble("schar", (double)(signed char)v);
        printf("\n");
    }
    for (i = 0; i < COUNT(exactInFloat); i++) {
        float f = (float)exactInFloat[i];
        printf("int->float %d: %x\n", exactInFloat[i], floatBits(f));
        mix(floatBits(f));
    }
    for (i = 0; i < COUNT(exactUnsignedInFloat); i++) {
        float f = (float)exactUnsignedInFloat[i];
        printf("unsigned->float %u: %x\n", exactUnsignedInFloat[i], floatBits(f));
        mix(floatBits(f));
    }
}

/* Floating values to integers, each within the range of its target. */
static double toSigned[] = {0.0, -0.0, 0.4, -0.9, 1.5, -1.5, 2.5, -2.5, 127.99, -128.99,
                            32767.5, -32768.75, 1e9 + 0.75, 2147483647.0, -2147483648.0,
                            2147483646.5};
static double toUnsigned[] = {0.0, 0.99, 255.9, 65535.99, 2147483648.0, 3e9, 4294967295.0,
                              4294967294.5, 1e9 + 0.5};

static void fromFloating(void)
{
    unsigned i;
    for (i = 0; i < COUNT(toSigned); i++) {
        double d = toSigned[i];
        float f = (float)d;
        int n = (int)d;
        long l = (long)d;
        printf("double->int %d: %d %d", (int)(i), n, (int)l);
        if (d > -129.0 && d < 128.0)
            printf(" schar %d", (signed char)d);
        if (d > -32769.0 && d < 32768.0)
            printf(" short %d fshort %d", (short)d, (short)f);
        if (d > -16777216.0 && d < 16777216.0)
            printf(" float %d", (int)f);
        printf("\n");
        mix((unsigned)n);
    }
    for (i = 0; i < COUNT(toUnsigned); i++) {
        double d = toUnsigned[i];
        unsigned u = (unsigned)d;
        unsigned long ul = (unsigned long)d;
        printf("double->unsigned %d: %u %u", (int)i, u, (unsigned)ul);
        if (d < 256.0)
            printf(" uchar %d", (unsigned char)d);
        if (d < 65536.0)
            printf(" ushort %d", (unsigned short)d);
        if (d < 4294967040.0)
            printf(" float %u", (unsigned)(float)d);
        printf("\n");
        mix(u);
    }
}

/* Float to double is exact; double to float rounds to nearest. */
static double narrowing[] = {0.1, 1.0 / 3.0, -2.75, 1e30, 1e-30, 16777217.0, 3.4e38, 0.0};

static void floatAndDouble(void)
{
    unsigned i;
    for (i = 0; i < COUNT(narrowing); i++) {
        double d = narrowing[i];
        float f = (float)d;
        double back = f;
        printf("double->float %d: %x", (int)i, floatBits(f));
        showDouble("back", back);
        showDouble("sum", f + d);
        printf("\n");
        mix(floatBits(f));
    }
}

/* Conversions inside expressions: usual arithmetic conversions and integer promotions. */
static void inExpressions(signed char c, unsigned char uc, short s, unsigned u, double d)
{
    printf("expr: %d %u %d %u %d %d", c + uc, c + u, s * c, uc * u, c == -1, uc > c);
    showDouble("cd", c * d);
    showDouble("ud", u + d);
    showDouble("ucd", uc / d);
    printf(" %d %u\n", (int)(d * s), (unsigned)(d + u));
    mix((unsigned)(c + uc) ^ (c + u));
}

/* Compound assignments of floating values to integer targets convert the result back
   (toward zero), and integer values to floating targets convert the operand. */
static void mixedCompound(int start, double step)
{
    int i = start;
    unsigned u = (unsigned)(start + 100);
    short h = (short)start;
    unsigned char c = 200;
    double d = start;
    float f = 0.5f;
    i += step;
    i *= 1.5;
    u -= step;
    h /= step;
    c += step * 2.0;
    d += i;
    f *= h;
    d /= u;
    printf("compound %d: %d %u %d %d", start, i, u, h, c);
    showDouble("d", d);
    printf(" %d\n", (int)(f * 4.0f));
    mix((unsigned)i ^ u ^ (unsigned)h ^ c);
}

/* Narrow results of int arithmetic on narrow operands: the sums, differences and
   products that only the stored low byte or halfword of needs, beside a wide operand, a
   floating factor, NOT and a comparison, where the whole value counts. */
static void narrowResults(unsigned char a, unsigned char b, signed char c, int i, double d)
{
    unsigned char r[10];
    signed char s[2];
    unsigned short h;
    int j;
    r[0] = (a + b) * i;
    r[1] = (a - b) * i;
    r[2] = i * (a + b);
    r[3] = (a + b) * (a - b);
    r[4] = ((a + b) ^ b) + 7;
    r[5] = !(a + b);
    r[6] = (a + b) * 0.5;
    r[7] = ((185.25 >= d) + (int)(unsigned char)(long)d) * -i;
    r[8] = (a * b) << 1;
    r[9] = (unsigned)i << (a + b - 250);
    s[0] = (c + c) * i;
    s[1] = -(c * c);
    h = (unsigned short)((a + b) * (a + b)) * i;
    printf("narrow %u %u %d %d:", a, b, c, i);
    for (j = 0; j < 10; j++) {
        printf(" %u", r[j]);
        mix(r[j]);
    }
    printf(" %d %d %u\n", s[0], s[1], h);
    mix((unsigned)s[0] ^ (unsigned)s[1] ^ h);
}

int main(void)
{
    mixedCompound(7, 2.75);
    mixedCompound(-9, 0.5);
    mixedCompound(1000, -3.25);
    integers();
    toFloating();
    fromFloating();
    floatAndDouble();
    inExpressions(-1, 255, -300, 3000000000u, 2.5);
    inExpressions(100, 7, 30000, 1u, -0.5);
    narrowResults(200, 56, 100, 3, 2.5);
    narrowResults(250, 6, -77, -5, 300.75);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
