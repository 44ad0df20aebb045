/* Bits: signed and unsigned bit-fields, a union seen as bytes, shifts and masks,
   rotations written in C, a dense switch and a sparse one; printed in hex. */
int printf(const char *format, ...);

/* Stores values in bit-fields and a union, passes others through shifts, masks and switches, and
   prints the results so that a wrong width, sign or byte order shows in the output. The helpers
   keep no state, and main folds the switch results into one number. */
struct packed {
    unsigned int low : 3;
    signed int middle : 5;
    unsigned int flag : 1;
    unsigned int high : 12;
    signed int wide : 11;
};

union word {
    unsigned long value;
    unsigned char bytes[4];
    unsigned short halves[2];
};

static unsigned int rotate_left(unsigned int x, int n)
{
    /* n must lie from 1 to 31, because a shift by 32 is undefined. Rotating 0x12345678 by 12 gives
       0x45678123. */
    return (x << n) | (x >> (32 - n));
}

static int population(unsigned int x)
{
    int n = 0;
    while (x) {
        /* Clears the lowest set bit, so the loop runs once per set bit: four times for 0x10204080. */
        x &= x - 1;
        n++;
    }
    return n;
}

static unsigned long swap_bytes(unsigned long x)
{
    return (x >> 24) | ((x >> 8) & 0xff00ul) | ((x << 8) & 0xff0000ul) | (x << 24);
}

static int dense(int k)
{
    switch (k) {
    case 0: return 11;
    case 1: return 22;
    case 2: return 33;
    case 3: return 44;
    case 4: return 55;
    case 5: return 66;
    case 6: return 77;
    case 7: return 88;
    default: return -1;
    }
}

static int sparse(long k)
{
    switch (k) {
    case -100000L: return 1;
    case -3: return 2;
    case 17: return 3;
    case 1000: return 4;
    case 65536L: return 5;
    case 2147483647L: return 6;
    }
    return 0;
}

int main(void)
{
    struct packed p;
    union word w;
    int i;
    signed char sc = (signed char)0xF0;
    unsigned char uc = 0xF0;
    short s = -2;
    unsigned short us = 65535u;
    unsigned long sum = 0;
    static const long keys[] = { -100000L, -3, 17, 1000, 65536L, 2147483647L, 5 };

    p.low = 6;
    p.middle = -9;
    p.flag = 1;
    p.high = 4095;
    p.wide = -1024;
    printf("fields %u %d %u %u %d\n", p.low, p.middle, p.flag, p.high, p.wide);
    /* -9 + 20 = 11 still fits the signed five bits, whereas 4095 + 2 wraps to 1 in twelve bits and
       6 + 3 to 1 in three. */
    p.middle = p.middle + 20;
    p.high = p.high + 2;
    p.low = p.low + 3;
    printf("wrapped %d %u %u\n", p.middle, p.high, p.low);
    w.value = 0x11223344ul;
    printf("bytes %x %x %x %x halves %x %x\n", w.bytes[0], w.bytes[1], w.bytes[2], w.bytes[3], w.halves[0], w.halves[1]);
    printf("swap %lx\n", swap_bytes(w.value));
    printf("rotate %x %x\n", rotate_left(0x80000001u, 1), rotate_left(0x12345678u, 12));
    printf("population %d %d\n", population(0xFFFFFFFFu), population(0x10204080u));
    printf("chars %d %d %d %u\n", sc, uc, s, us);
    printf("shifts %d %u %d\n", sc >> 2, (unsigned int)uc << 24, s * 8);
    /* Starts below and ends above the case range, so the default is taken at both ends.
       Multiplying the sum at each step makes the order of results count. */
    for (i = -1; i <= 8; i++)
        sum = sum * 3 + (unsigned long)dense(i);
    for (i = 0; i < 7; i++)
        sum = sum * 5 + (unsigned long)sparse(keys[i]);
    printf("switches %lu\n", sum);
    return 0;
}
