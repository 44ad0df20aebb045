/* Calls: more arguments than registers, floating and integer arguments mixed, narrow
   arguments, calls as arguments of calls, tail calls to callees with fewer and more
   arguments than the caller, mutual recursion through tail calls, calls through pointers
   with integer, floating and structure arguments, and the system's stack convention. */
int printf(const char *, ...);

/* The stack convention of the system's interfaces, where the compiler has it. */
#ifdef __GNUC__
#define SYSTEM
#else
#define SYSTEM _System
#endif

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 0x01000193u;
}

static int six(int a, int b, int c, int d, int e, int f)
{
    return a - b * 2 + c * 3 - d * 4 + e * 5 - f * 6;
}

static int narrowArguments(signed char a, unsigned char b, short c, unsigned short d)
{
    return a * 1000000 + b * 10000 + c * 10 + d;
}

static double mixed(int a, double b, float c, int d, double e)
{
    return a + b * 2.0 + c * 4.0 + d * 8.0 + e * 16.0;
}

static int fewer(int a) { return a * 7; }
static int more(int a, int b, int c, int d, int e) { return a + b + c + d + e; }

/* Tail calls: the callee's arguments differ in number from the caller's. */
static int toFewer(int a, int b, int c) { return fewer(a + b + c); }
static int toMore(int a) { return more(a, a + 1, a + 2, a + 3, a + 4); }

static int isOdd(unsigned n);
static int isEven(unsigned n) { return n == 0 ? 1 : isOdd(n - 1); }
static int isOdd(unsigned n) { return n == 0 ? 0 : isEven(n - 1); }

static int accumulate(int n, int total) { return n == 0 ? total : accumulate(n - 1, total + n * n); }

static int (*const pointers[])(int, int, int) = {toFewer, 0};

/* Floating arguments and results through pointers, and the stack convention. */
static double scaled(double x, float y, int n) { return x * n - y; }
static double (*const floatingPointer)(double, float, int) = scaled;

static int SYSTEM systemSix(int a, int b, int c, int d, int e, int f) { return six(a, b, c, d, e, f) + 1; }
static double SYSTEM systemMixed(double a, int b, float c) { return a * b + c; }
typedef int SYSTEM SystemSix(int, int, int, int, int, int);
static SystemSix *const systemPointer = systemSix;

struct Pair { int first; short second; char third; };
static int pairSum(struct Pair p, int k, struct Pair q) { return p.first * k + p.second - q.first + q.third; }
static int (*const pairPointer)(struct Pair, int, struct Pair) = pairSum;

static int moreCalls(int k)
{
    struct Pair p, q;
    int a = (int)(floatingPointer(k * 1.5, 0.25f, k + 3) * 4.0);
    int b = systemSix(k, 2, 3, 4, 5, 6) + systemPointer(6, 5, 4, 3, 2, k);
    int c = (int)(systemMixed(k * 0.5, 8, 0.75f) * 4.0);
    p.first = k * 100;
    p.second = (short)(k - 30000);
    p.third = 'a';
    q.first = -k;
    q.second = 7;
    q.third = 'z';
    return a * 1000000 + b * 1000 + c + pairPointer(p, k, q) + pairSum(q, 3, p);
}

static int through(int (*f)(int, int, int), int x) { return f(x, x * 2, x * 3) + f(1, 2, 3); }

int main(void)
{
    int k;
    for (k = -2; k <= 4; k++) {
        int r1 = six(k, k + 1, k * 2, 5 - k, six(1, 2, 3, 4, 5, k), k * k);
        int r2 = narrowArguments((signed char)(k * 30), (unsigned char)(k * 70), (short)(k * 3000),
                                 (unsigned short)(k * 20000));
        int r3 = (int)(mixed(k, k * 0.5, (float)k * 0.25f, -k, 1.0 / 8.0) * 8.0);
        int r4 = toFewer(k, k * 10, k * 100), r5 = toMore(k * 3);
        int r6 = isEven((unsigned)(k + 20) * 3), r7 = accumulate(k + 10, k);
        int r8 = through(pointers[0], k), r9 = moreCalls(k);
        printf("%d: %d %d %d %d %d %d %d %d %d\n", k, r1, r2, r3, r4, r5, r6, r7, r8, r9);
        mix((unsigned)(r1 ^ r2 ^ r3 ^ r4 ^ r5 ^ r6 ^ r7 ^ r8 ^ r9));
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
