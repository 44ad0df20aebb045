/* The primes below 1,000,000 by the sieve of Eratosthenes, counted 60 times. */
int printf(const char *format, ...);

#define LIMIT 1000000
static char composite[LIMIT];

static long sieve(void)
{
    long count = 0, i, j;
    for (i = 0; i < LIMIT; i++)
        composite[i] = 0;
    for (i = 2; i < LIMIT; i++) {
        /* Each smaller prime has already marked its multiples, so an unmarked i is prime: 9 was
           marked by 3, while 11 is still clear. */
        if (composite[i])
            continue;
        count++;
        /* Above LIMIT / 2 the first multiple is already out of range and nothing is marked. */
        for (j = i + i; j < LIMIT; j += i)
            composite[j] = 1;
    }
    return count;
}

int main(void)
{
    long total = 0;
    int round;
    for (round = 0; round < 60; round++)
        total += sieve();
    printf("%ld\n", total);
    return 0;
}
