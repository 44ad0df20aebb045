/* Number crunching: a sieve, divisions and remainders by constants of both signs,
   multiplications by constants, an integer square root, Collatz lengths and digits in
   several bases. */
int printf(const char *format, ...);

#define LIMIT 200

static char composite[LIMIT];

static int sieve(void)
{
    int i, j, count = 0;
    for (i = 2; i < LIMIT; i++) {
        if (composite[i])
            continue;
        count++;
        /* Smaller multiples of i were already marked by smaller primes, so marking can start at
           its square. */
        for (j = i * i; j < LIMIT; j += i)
            composite[j] = 1;
    }
    return count;
}

/* Finds the root bit by bit, rounded down, using only shifts and subtraction. For 99 the starting
   bit is 64, r passes through 64, 32 and 16, and the result is 9. For 0 the bit shifts out
   entirely and 0 is returned. */
static unsigned int isqrt(unsigned int n)
{
    unsigned int r = 0, bit = 1u << 30;
    while (bit > n)
        bit >>= 2;
    while (bit) {
        if (n >= r + bit) {
            n -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

/* Needs n of at least 1, since 0 would halve to itself forever. Starting at 6 takes 8 steps. */
static int collatz(unsigned long n)
{
    int steps = 0;
    while (n != 1) {
        n = n % 2 ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}

/* Writes v in a base from 2 to 36. The buffer must hold up to 32 binary digits and the terminator. */
static void digits(unsigned int v, unsigned int base, char *out)
{
    char tmp[33];
    int n = 0;
    /* Testing at the end gives 0 its one digit. Digits appear lowest first, so the loop below
       copies them out backwards. */
    do {
        tmp[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % base];
        v /= base;
    } while (v);
    while (n)
        *out++ = tmp[--n];
    *out = '\0';
}

int main(void)
{
    int i;
    /* The smallest int is written as a difference because 2147483648 does not fit in an int. */
    int values[] = { 0, 1, -1, 7, -7, 100, -100, 2147483647, -2147483647 - 1, 12345, -999 };
    char text[40];
    unsigned long longest = 0, at = 0;

    printf("primes %d\n", sieve());
    for (i = 0; i < (int)(sizeof values / sizeof values[0]); i++) {
        int v = values[i];
        /* Quotients truncate towards zero and remainders take the sign of v: -7 gives -2 and -1
           for 3, and 1 and -2 for -5. */
        printf("%d: %d %d %d %d %d %d %d\n", v, v / 3, v % 3, v / -5, v % -5, v / 16, v % 16, v / 1000);
        /* Unsigned products wrap, so 4294967287 acts as -9: v = -1 gives 9. */
        printf("   %u %u %u %u\n", (unsigned int)v * 3u, (unsigned int)v * 10u, (unsigned int)v * 4294967287u, (unsigned int)v * 37u);
        printf("   %u %u %u\n", (unsigned int)v / 10u, (unsigned int)v % 10u, (unsigned int)v / 7u);
    }
    printf("isqrt %u %u %u %u\n", isqrt(0), isqrt(99), isqrt(100), isqrt(4294967295u));
    for (i = 1; i < 1000; i++) {
        unsigned long c = (unsigned long)collatz((unsigned long)i);
        /* The strict test keeps the first start that reaches the longest chain. */
        if (c > longest) {
            longest = c;
            at = (unsigned long)i;
        }
    }
    printf("collatz %lu %lu\n", at, longest);
    digits(3735928559u, 16, text);
    printf("%s ", text);
    digits(255, 2, text);
    printf("%s ", text);
    digits(123456789, 36, text);
    printf("%s ", text);
    digits(0, 8, text);
    printf("%s\n", text);
    return 0;
}
