/* The procedures that call_check.asm calls one by one, with canaries in the registers
   that a procedure must preserve; each takes 0 to 3 int arguments and returns an int.
   Between them they use every register: divisions (EDX), shifts by a variable count
   (ECX), block copies, floating values, switches, many live values and calls. The table
   at the end tells the driver what to call with which arguments. */
int printf(const char *, ...);

struct Block { int words[9]; unsigned char bytes[7]; unsigned char pad; };

static struct Block blocks[3];
static int total;

static int noArguments(void)
{
    return 42;
}

static int divide(int a)
{
    return a / 7 + a % 7 + (int)((unsigned)a / 3u) + a / -4;
}

static int divideTwo(int a, int b)
{
    return a / b * 1000 + a % b;
}

static int shiftThree(int a, int b, int c)
{
    unsigned u = (unsigned)a;
    return (int)((u << (b & 31)) ^ (u >> (c & 31))) + (a >> (c & 15));
}

static int copyBlocks(int k)
{
    struct Block local;
    int i;
    for (i = 0; i < 9; i++)
        blocks[0].words[i] = i * k;
    for (i = 0; i < 7; i++)
        blocks[0].bytes[i] = (unsigned char)(i + k);
    local = blocks[0];
    blocks[1] = local;
    blocks[2] = blocks[1];
    blocks[2].words[8] += local.bytes[6];
    return blocks[2].words[8] + blocks[1].words[3];
}

static double scale(double x, int n)
{
    return x * n + 0.5;
}

static int floating(int a, int b)
{
    double d = a * 0.25 + b;
    float f = (float)b / 4.0f;
    double e = scale(d, b) - f;
    return (int)(e * 8.0) + (d < e) + (f >= 1.0f) * 2;
}

static int selectCase(int x)
{
    switch (x) {
    case 0: return 7;
    case 1: return 11;
    case 2: return 13;
    case 3: return 17;
    case 4: return 19;
    case 5: return 23;
    case 100: return 29;
    case -100: return 31;
    default: return x * 2;
    }
}

/* More live values than registers: the preserved ones are taken too. */
static int crowded(int a, int b, int c)
{
    int d = a + b, e = b - c, f = c * a, g = a ^ b, h = b | c, i = c & a, j = d + e;
    int k = f - g, l = h + i, m = j ^ k;
    return (d * e + f * g - h * i + j * k - l * m) ^ (a + b + c + d + e + f + g + h + i + j + k + l + m);
}

static int factorial(int n)
{
    return n <= 1 ? 1 : n * factorial(n - 1);
}

static int nestedCalls(int a, int b)
{
    return divideTwo(selectCase(a), b) + factorial(b) + divide(crowded(a, b, a + b));
}

static int withPrintf(int a, int b, int c)
{
    total += a;
    return printf("[%d %x %5d]\n", a, b, c) + total;
}

struct BitFields { unsigned low : 3; signed int mid : 9; unsigned high : 20; };

static int bitFields(int a, int b)
{
    struct BitFields f;
    f.low = a;
    f.mid = b;
    f.high = a * b;
    f.mid += f.low;
    return f.low + f.mid * 10 + (int)f.high * 100;
}

/* Floating values live across calls and compared: the x87 stack must be empty after. */
static int floatingAcrossCalls(int a, int b)
{
    double x = a * 0.5, y = b * 0.25, z = 0.0;
    int i, n = 0;
    for (i = 0; i < 4; i++) {
        z += scale(x, i) - scale(y, b);
        if (z > x)
            n += 1;
        if (z < y - 100.0)
            n += 10;
        x = x * 1.5;
    }
    return (int)(z * 16.0) + n * 1000;
}

static int loopDivide(int a, int b, int c)
{
    int i, r = 0;
    for (i = 1; i <= c; i++)
        r += (a / i) % (b | 1) + (a << (i & 7)) / (b * i + 1);
    return r;
}

struct CallEntry {
    const char *name;
    int arguments;
    int (*none)(void);
    int (*one)(int);
    int (*two)(int, int);
    int (*three)(int, int, int);
    int a, b, c;
};

struct CallEntry callTable[] = {
    {"noArguments", 0, noArguments, 0, 0, 0, 0, 0, 0},
    {"divide", 1, 0, divide, 0, 0, -1234567, 0, 0},
    {"divideTwo", 2, 0, 0, divideTwo, 0, 99999, -13, 0},
    {"shiftThree", 3, 0, 0, 0, shiftThree, -123456, 5, 37},
    {"copyBlocks", 1, 0, copyBlocks, 0, 0, 9, 0, 0},
    {"floating", 2, 0, 0, floating, 0, 10, 6, 0},
    {"selectCase", 1, 0, selectCase, 0, 0, 4, 0, 0},
    {"selectCaseDefault", 1, 0, selectCase, 0, 0, -7, 0, 0},
    {"crowded", 3, 0, 0, 0, crowded, 3, 5, 7},
    {"factorial", 1, 0, factorial, 0, 0, 10, 0, 0},
    {"nestedCalls", 2, 0, 0, nestedCalls, 0, 100, 5, 0},
    {"withPrintf", 3, 0, 0, 0, withPrintf, 12, 255, -3},
    {"bitFields", 2, 0, 0, bitFields, 0, 13, -100, 0},
    {"floatingAcrossCalls", 2, 0, 0, floatingAcrossCalls, 0, 7, 3, 0},
    {"loopDivide", 3, 0, 0, 0, loopDivide, 100000, 7, 12},
    {0, 0, 0, 0, 0, 0, 0, 0, 0}};
