/* Compound assignments and increments: each operator on each integer width, the target a
   local, a global, an array element and an object behind a pointer, the operand a
   variable or a constant; the assignment's own value used as well; pre- and post-
   increments and decrements as values. Narrow targets wrap as their type does. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 2654435761u;
}

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* Every operator on one target type; the shift counts and divisors stay in range. */
#define OPERATORS(T, P, name, fmt) \
    static void name(T start, T operand, int count) \
    { \
        static T global; \
        T local = start, array[3], *p = &array[1], v[12]; \
        int i = 0; \
        global = start; \
        array[0] = array[1] = array[2] = start; \
        v[i++] = (local += operand); \
        v[i++] = (global -= operand); \
        v[i++] = (array[2] *= operand); \
        v[i++] = (*p /= operand); \
        local = start; \
        v[i++] = (local %= operand); \
        v[i++] = (global <<= count); \
        v[i++] = (array[0] >>= count); \
        v[i++] = (*p &= operand); \
        v[i++] = (local |= (T)3); \
        v[i++] = (global ^= operand); \
        v[i++] = (array[2] += 100); \
        v[i++] = (*p -= 7); \
        printf(#name " " fmt " " fmt " %d:", (P)start, (P)operand, count); \
        for (i = 0; i < 12; i++) { \
            printf(" " fmt, (P)v[i]); \
            mix((unsigned)v[i]); \
        } \
        printf(" |" fmt " " fmt " " fmt " " fmt " " fmt "\n", (P)local, (P)global, (P)array[0], (P)array[1], \
               (P)array[2]); \
        mix((unsigned)local + (unsigned)global + (unsigned)array[0] + (unsigned)array[1]); \
    }

OPERATORS(signed char, int, onSchar, "%d")
OPERATORS(unsigned char, unsigned, onUchar, "%u")
OPERATORS(short, int, onShort, "%d")
OPERATORS(unsigned short, unsigned, onUshort, "%u")
OPERATORS(int, int, onInt, "%d")
OPERATORS(unsigned, unsigned, onUnsigned, "%u")
OPERATORS(long, int, onLong, "%d")
OPERATORS(unsigned long, unsigned, onUlong, "%u")

/* Increments and decrements as values, on each width, wrapping at the ends. */
#define STEPS(T, name, fmt) \
    static void name(T start) \
    { \
        T a = start, b = start, c[2]; \
        T r1 = a++, r2 = ++b, r3, r4; \
        c[0] = c[1] = start; \
        r3 = c[1]--; \
        r4 = --c[0]; \
        printf(#name " " fmt ": " fmt " " fmt " " fmt " " fmt " | " fmt " " fmt " " fmt " " fmt "\n", start, r1, \
               r2, r3, r4, a, b, c[0], c[1]); \
        mix((unsigned)r1 ^ (unsigned)r2 ^ (unsigned)r3 ^ (unsigned)r4 ^ (unsigned)a ^ (unsigned)c[0]); \
    }

STEPS(signed char, stepSchar, "%d")
STEPS(unsigned char, stepUchar, "%u")
STEPS(short, stepShort, "%d")
STEPS(unsigned short, stepUshort, "%u")
STEPS(unsigned, stepUnsigned, "%u")

/* The value of an assignment, compound assignment or prefix step whose target is an
   element at a variable index plus a constant: the stored element and the value both. */
static int shifted[6];
struct Row { int k; int a[5]; };
static struct Row row;

static void atIndexPlusConstant(int i)
{
    int local[5], v[7], j;
    int *p = shifted;
    struct Row *r = &row;
    for (j = 0; j < 5; j++) {
        shifted[j] = local[j] = row.a[j] = 10 * (j + 1);
    }
    v[0] = shifted[i + 1] = 7;
    v[1] = shifted[i + 2] += 3;
    v[2] = ++shifted[i + 3];
    v[3] = --local[i + 1];
    v[4] = row.a[i + 2] *= 2;
    v[5] = p[i + 3] -= 4;
    v[6] = ++r->a[i + 1];
    printf("indexed %d:", i);
    for (j = 0; j < 7; j++) {
        printf(" %d", v[j]);
        mix((unsigned)v[j]);
    }
    for (j = 0; j < 5; j++) {
        printf(" %d/%d/%d", shifted[j], local[j], row.a[j]);
        mix((unsigned)(shifted[j] + local[j] + row.a[j]));
    }
    printf("\n");
}

int main(void)
{
    static const int counts[] = {0, 1, 3, 6};
    unsigned i;
    for (i = 0; i < COUNT(counts); i++) {
        int n = counts[i];
        onSchar(-100, 3, n);
        onSchar(120, -7, n);
        onUchar(250, 9, n);
        onUchar(3, 200, n);
        onShort(-30000, 7, n);
        onShort(32000, -300, n);
        onUshort(65530, 9, n);
        onUshort(7, 40000, n);
        onInt(-2000000, 3, n);
        onInt(123456, -1000, n);
        onUnsigned(4000000000u, 7u, n);
        onUnsigned(5u, 0x80000000u, n);
        onLong(-1234567L, 10L, n);
        onUlong(3000000000UL, 3UL, n);
    }
    stepSchar(127);
    stepSchar(-128);
    stepUchar(255);
    stepUchar(0);
    stepShort(32767);
    stepShort(-32768);
    stepUshort(65535);
    stepUshort(0);
    stepUnsigned(0u);
    stepUnsigned(0xffffffffu);
    atIndexPlusConstant(0);
    atIndexPlusConstant(1);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
