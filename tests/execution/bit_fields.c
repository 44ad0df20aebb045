/* Bit-fields: signed and unsigned fields of many widths at many offsets, read, written
   (with values that do not fit, which wrap), compound-assigned, incremented, and used in
   conditions; writing one field leaves its neighbours alone. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum << 7 | checksum >> 25) + v;
}

struct Fields {
    unsigned u1 : 1;
    signed int s3 : 3;
    unsigned u5 : 5;
    signed int s7 : 7;
    unsigned u8 : 8;
    signed int s8 : 8;
    unsigned u9 : 9;
    signed int s15 : 15;
    unsigned u16 : 16;
    signed int s17 : 17;
    unsigned u31 : 31;
    signed int s1 : 1;
    signed int s32 : 32;
    unsigned u32 : 32;
    unsigned char tail;
};

static void show(const char *what, const struct Fields *f)
{
    printf("%s: %u %d %u %d %u %d %u %d %u %d %u %d %d %u %u\n", what, f->u1, f->s3, f->u5,
           f->s7, f->u8, f->s8, f->u9, f->s15, f->u16, f->s17, f->u31, f->s1, f->s32, f->u32,
           f->tail);
    mix((unsigned)f->u1 + f->u5 + f->u8 + f->u9 + f->u16 + f->u31 + f->u32 + f->tail);
    mix((unsigned)f->s3 + (unsigned)f->s7 + (unsigned)f->s8 + (unsigned)f->s15 +
        (unsigned)f->s17 + (unsigned)f->s1 + (unsigned)f->s32);
}

static struct Fields global;

static void setAll(struct Fields *f, int v)
{
    f->u1 = v;
    f->s3 = v;
    f->u5 = v;
    f->s7 = v;
    f->u8 = v;
    f->s8 = v;
    f->u9 = v;
    f->s15 = v;
    f->u16 = v;
    f->s17 = v;
    f->u31 = v;
    f->s1 = v & 1 ? -1 : 0;
    f->s32 = v;
    f->u32 = v;
}

/* Values in range for the signed fields; unsigned fields take them modulo their width. */
static int values[] = {0, 1, -1, 2, -2, 3, -4, 5};

static void neighbours(struct Fields *f)
{
    setAll(f, 0);
    f->tail = 0xa5;
    f->s7 = -64;
    show("s7 alone", f);
    f->u9 = 511;
    show("u9 alone", f);
    f->s17 = -65536;
    f->s15 = 16383;
    show("s17 s15", f);
    f->u31 = 0x7fffffffu;
    f->u16 = 0;
    show("u31", f);
    f->s7 = 0;
    f->u9 = 0;
    f->s17 = 0;
    f->s15 = 0;
    f->u31 = 0;
    show("cleared", f);
}

static void compound(struct Fields *f, int k)
{
    f->u5 += k;
    f->s7 -= k;
    f->u8 *= 3;
    f->s8 |= k;
    f->u9 ^= 0x155;
    f->s15 <<= 1;
    f->u16 >>= 1;
    f->s17 += f->s3;
    f->u31 -= 1;
    f->u1 ^= 1;
    f->s3 = f->s3 > 0 ? f->s3 - 1 : f->s3 + 1;
    f->u32 += 0x10001;
    f->s32 /= 3;
    f->u8++;
    ++f->u9;
    f->u5--;
    show("compound", f);
}

/* Fields as conditions and operands of wider arithmetic. */
static int conditions(const struct Fields *f)
{
    int n = 0;
    if (f->u1)
        n += 1;
    if (f->s3 < 0)
        n += 2;
    if (f->s7 == -1)
        n += 4;
    if (f->u8 > 200)
        n += 8;
    if (!f->u9)
        n += 16;
    if (f->s17 >= -1 && f->s17 <= 1)
        n += 32;
    if (f->u31 > 0x40000000u)
        n += 64;
    if (f->s1)
        n += 128;
    return n + f->s3 * f->u5 - f->s8;
}

/* The 32-bit unsigned field is an unsigned int in arithmetic, since int cannot hold all
   its values: its compares with an int, divisions, shifts and conversions are unsigned,
   and so are the values of an assignment to it and of ++ on it. */
static unsigned wide(unsigned v, int s)
{
    unsigned n = 0;
    double d;
    global.u32 = v;
    if (global.u32 < s)
        n += 1;
    if (global.u32 + s > 0)
        n += 2;
    if ((global.u32 = global.u32 - 1) > 0)
        n += 4;
    if (global.u32++ >= 2)
        n += 8;
    d = global.u32;
    n += global.u32 / 3 % 1000 + (global.u32 >> 28) + (unsigned)(d / 4096) % 1000;
    printf("wide %d: %u %u\n", s, n, global.u32);
    return n;
}

struct Small {
    unsigned a : 2;
    unsigned b : 2;
    signed int c : 4;
};

int main(void)
{
    struct Fields local;
    struct Small small;
    unsigned i;
    int k;
    for (i = 0; i < sizeof values / sizeof values[0]; i++) {
        setAll(&local, values[i]);
        local.tail = (unsigned char)i;
        show("set local", &local);
        setAll(&global, values[i] * 1000);
        global.s3 = values[i];
        global.s1 = 0;
        global.tail = 7;
        show("set global", &global);
        printf("conditions %d %d\n", conditions(&local), conditions(&global));
    }
    neighbours(&local);
    neighbours(&global);
    for (k = -2; k <= 2; k++)
        mix(wide(0xfffffff0u + (unsigned)k, k) + wide((unsigned)k, k));
    setAll(&local, 77);
    for (k = -3; k <= 3; k++)
        compound(&local, k);
    small.a = 3;
    small.b = 0;
    small.c = -8;
    for (k = 0; k < 6; k++) {
        small.a++;
        small.b += 3;
        small.c += 5;
        printf("small %u %u %d\n", small.a, small.b, small.c);
        mix(small.a + small.b + (unsigned)small.c);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
