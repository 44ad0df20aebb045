/* Loops of every kind, goto, break and continue, in one function without calls. */
unsigned int bits[16];
long sums[4];

int main(void)
{
    unsigned int n;
    unsigned int v;
    int i;
    int j;
    int total;
    long acc;

    for (n = 0; n < 16; n++) {
        v = n;
        bits[n] = 0;
        /* Counts the set bits of n, lowest first: 13 is 1101 in binary and gives 3. */
        while (v != 0) {
            bits[n] += v & 1u;
            v >>= 1;
        }
    }
    total = 0;
    i = 0;
    do {
        if (bits[i] == 2)
            continue;
        total += (int)bits[i];
    } while (++i < 16);
    acc = 0;
    for (i = 0; i < 4; i++) {
        for (j = 0; j < 100; j++) {
            /* The limit grows with i: the first row stops at j = 8, since 64 exceeds 50. */
            if (j * j > 50 * (i + 1))
                break;
            acc += j % 7 == 0 ? j : -1;
        }
        /* acc is not reset between rows, so each entry is a running total. */
        sums[i] = acc;
    }
    i = 10;
again:
    if (--i > 0) {
        acc ^= (long)i << 3;
        goto again;
    }
    return total > 0 && acc != 0 ? 0 : 1;
}
