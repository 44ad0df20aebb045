/* The bitwise CRC-32 (reflected, polynomial 0xEDB88320) of a 64 KiB buffer, 400 times. */
int printf(const char *format, ...);

#define SIZE 65536
static unsigned char buffer[SIZE];

static unsigned long crc32(const unsigned char *p, long n, unsigned long crc)
{
    int bit;
    crc = ~crc;
    while (n-- > 0) {
        crc ^= *p++;
        /* When the low bit is 1, 0UL - 1 is all ones and the polynomial is xored in; when it is 0,
           the mask is 0 and only the shift happens. */
        for (bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1)));
    }
    return ~crc & 0xFFFFFFFFUL;
}

int main(void)
{
    unsigned long crc = 0;
    long i;
    int round;
    /* Adding i >> 8 shifts the pattern by one in each 256-byte block: byte 0 is 0, byte 256 is 1. */
    for (i = 0; i < SIZE; i++)
        buffer[i] = (unsigned char)(i * 7 + (i >> 8));
    for (round = 0; round < 400; round++)
        crc = crc32(buffer, SIZE, crc);
    printf("%08lx\n", crc);
    return 0;
}
