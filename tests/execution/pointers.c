/* Pointer arithmetic: adding and subtracting integers (negative and unsigned among them)
   to pointers of elements of sizes 1, 2, 4, 12 and 20, differences of pointers (a
   division by the element size), comparisons of pointers as values and conditions,
   walks with ++ and -- over arrays of structures, pointers to pointers, and null
   pointers in conditions. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 1103515245u + v;
}

struct Twelve { int a; short b; char c; };
struct Twenty { int w[5]; };

static char chars[40];
static short shorts[40];
static int ints[40];
static struct Twelve twelves[40];
static struct Twenty twenties[40];

/* With i = 3, j = 7 and u = 3, d is 4, e is -4 and r lands on index 3 + 3 - 2 = 4. That mixes 4 *
   7 + 4 = 32, then 1 because p is below q; equal pointers mix no second value. */
#define WALK(array, T, name) \
    static void name(int i, int j, unsigned u) \
    { \
        T *p = &array[i], *q = array + j, *r; \
        int d = (int)(q - p), e = (int)(p - q); \
        r = p + u; \
        r -= 2; \
        printf(#name " %d %d %u: %d %d %d %d %d %d %d %d\n", i, j, u, d, e, (int)(r - array), p < q, p <= q, \
               p > q, p == q, p != q + 0); \
        mix((unsigned)d * 7u + (unsigned)(r - array)); \
        if (p < q) \
            mix(1u); \
        else if (p > q) \
            mix(2u); \
    }

WALK(chars, char, walkChars)
WALK(shorts, short, walkShorts)
WALK(ints, int, walkInts)
WALK(twelves, struct Twelve, walkTwelves)
WALK(twenties, struct Twenty, walkTwenties)

static int structureWalk(int n)
{
    struct Twelve *p, *end = twelves + n;
    struct Twenty *t = twenties + n;
    int sum = 0, k = 0;
    for (p = twelves; p < end; p++) {
        p->a = k * 3;
        p->b = (short)(k - 20);
        p->c = (char)('a' + k % 26);
        k++;
    }
    /* p starts one past the last element filled, so it must be decremented before each access. */
    while (p > twelves) {
        --p;
        sum += p->a - p->b + p->c;
    }
    while (t > twenties) {
        --t;
        t->w[4] = sum--;
    }
    /* The last two steps of the loop above leave twenties[1].w[4] two higher than the final sum.
       This holds for n of 2 or more; a smaller n reads what an earlier call or the zero
       initialization left there. */
    return sum + twenties[1].w[4];
}

/* Moves the caller's pointer just past the last element summed, so a later call carries on from
   there. With n zero or negative it returns 0 and the pointer stays put. */
static int throughPointers(int **pp, int n)
{
    int *p = *pp, total = 0;
    while (n-- > 0)
        total += *p++;
    *pp = p;
    return total;
}

int main(void)
{
    static const int pairs[][2] = {{0, 0}, {3, 7}, {9, 2}, {20, 39}, {39, 0}};
    unsigned i;
    int *cursor = ints, k;
    const char *none = 0;
    for (k = 0; k < 40; k++)
        ints[k] = k * k - 50;
    for (i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
        int a = pairs[i][0], b = pairs[i][1];
        unsigned u = (unsigned)(i * 3);
        walkChars(a, b, u);
        walkShorts(a, b, u);
        walkInts(a, b, u);
        walkTwelves(a, b, u);
        walkTwenties(a, b, u);
    }
    printf("structures %d %d\n", structureWalk(17), structureWalk(40));
    /* Adds -50, -49, -46, -41 and -34 to give -220, and leaves cursor at index 5. */
    printf("through %d", throughPointers(&cursor, 5));
    printf(" %d %d\n", throughPointers(&cursor, 10), (int)(cursor - ints));
    printf("null %d %d %d\n", none == 0, !none, none ? 1 : 2);
    /* Both calls are complete here, so cursor is 5 + 10 = 15 elements into ints. */
    mix((unsigned)(cursor - ints));
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
