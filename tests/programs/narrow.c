/* Narrow integers: arrays of shorts and characters, their arithmetic with the
   promotions and the truncations back, signed and unsigned, compound assignments on
   them and comparisons between them. */
int printf(const char *format, ...);

static short samples[8] = { 1000, -2000, 30000, -32768, 32767, 7, -7, 0 };
static unsigned short counters[4];
static signed char deltas[6] = { 100, -100, 127, -128, 1, -1 };
static unsigned char bytes[6];

/* Limits before narrowing, so that doubling 30000 gives 32767 and not a wrapped negative number. */
static short clamp(long v)
{
    if (v > 32767L)
        return 32767;
    if (v < -32768L)
        return -32768;
    return (short)v;
}

static unsigned short checksum(const unsigned char *p, int n)
{
    unsigned short sum = 0;
    while (n--) {
        sum = (unsigned short)(sum + *p++);
        /* Rotates the 16-bit sum left by three: the top three bits come back at the bottom, and
           the cast drops what the promotion to int kept above bit 15. 0x8001 becomes 0x000C. */
        sum = (unsigned short)((sum << 3) | (sum >> 13));
    }
    return sum;
}

int main(void)
{
    int i;
    long total = 0;
    short s;
    unsigned short u;
    signed char c;
    unsigned char b;

    for (i = 0; i < 8; i++) {
        /* The sum takes the original sample, before the next line replaces it, and comes to 28999. */
        total += samples[i];
        samples[i] = clamp((long)samples[i] * 2);
    }
    printf("total %ld first %d %d %d %d\n", total, samples[0], samples[1], samples[2], samples[3]);
    for (i = 0; i < 4; i++) {
        /* Wraps at 65536 either here or in the addition below; the four results are 65534, 1, 4
           and 7. */
        counters[i] = (unsigned short)(65530u + (unsigned int)i * 3);
        counters[i] += 4;
    }
    printf("counters %u %u %u %u\n", counters[0], counters[1], counters[2], counters[3]);
    for (i = 0; i < 6; i++) {
        /* Copied before the division so that bytes keeps the original bit pattern: -100 becomes
           156, while deltas goes on to -33. */
        bytes[i] = (unsigned char)deltas[i];
        deltas[i] = (signed char)(deltas[i] / 3);
    }
    printf("bytes %u %u %u %u deltas %d %d %d\n", bytes[0], bytes[1], bytes[2], bytes[3], deltas[1], deltas[3], deltas[5]);
    s = -5;
    /* The steps give -1500, -214 and -14, as division and remainder truncate towards zero. */
    s *= 300;
    s /= 7;
    s %= 100;
    /* The value goes from 40000 to 10000, then 0xA711, and the exclusive or with 0xFFF2 leaves
       22755. */
    u = 40000u;
    u >>= 2;
    u |= 0x8001u;
    u ^= (unsigned short)s;
    /* 200 does not fit and becomes -56 on the usual two's complement machines, so adding 100 gives
       44. */
    c = (signed char)200;
    c += 100;
    b = 250;
    /* 260 wraps to 4, and the product below is 68. */
    b += 10;
    b = (unsigned char)(b * 17);
    printf("compound %d %u %d %u\n", s, u, c, b);
    printf("compare %d %d %d %d\n", samples[3] < samples[4], bytes[1] > bytes[0], (unsigned short)-1 == 65535u, deltas[0] == 33);
    printf("checksum %u\n", checksum(bytes, 6));
    return 0;
}
