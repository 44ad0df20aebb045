/* Values computed twice in one block: shared products, loads that take a value just
   stored, constants that meet only once the block's values are shared, one operand on
   both sides, quotients beside remainders, stores through pointers between two loads, a
   load through a pointer after a store through it, floating values across calls (more of
   them than the x87 registers that the callee leaves), stores to one variable between
   reads of others (globals, members, a local whose address is taken, the built-ins'
   destinations), and one constant used in more places than a 16-bit count holds. */
int printf(const char *, ...);
#ifdef __GNUC__
#include <string.h>
#define B(x) x
#else
typedef unsigned size_t;
size_t _Builtin __strlen(const char *);
char * _Builtin __strcpy(char *, const char *);
void * _Builtin __memset(void *, int, size_t);
#define B(x) __##x
#endif

static unsigned checksum;

static void show(const char *what, int value)
{
    printf("%s %d\n", what, value);
    checksum = checksum * 31u + (unsigned)value;
}

static void shared(int b, int c)
{
    int a, d, x, y, z;
    a = b * c + 1;
    d = b * c;
    show("product", a + d);
    y = b + 7;
    x = y + 1;
    z = x;
    show("forwarded", z * 2 + x);
    x = 5;
    show("stored again", x + z);
}

static void constants(int zero, int big)
{
    int i = 12, s = 40, m = -1, n = -2147483647 - 1;
    show("shifted by a variable", big >> s % 8);
    show("INT_MIN / -1", (-2147483647 - 1) / -1 + zero);
    show("INT_MIN % -1", (-2147483647 - 1) % -1 + zero + n * 0 + m * 0);
    show("folded", (i * 3 - 6) / (i - 9) % 5);
    show("zero", zero);
}

static void sameOperand(int x, double f)
{
    unsigned ux = (unsigned)x;
    show("x - x", x - x);
    show("x + (x - x)", x + (x - x));
    show("x / x", x / x);
    show("x % x", x % x);
    show("x ^ x", x ^ x);
    show("x & x", x & x);
    show("x | x", x | x);
    show("x <= x", x <= x);
    show("x < x", x < x);
    show("ux > ux", ux > ux);
    show("f < f", f < f);
    show("f > f", f > f);
    show("f == f", f == f);
    show("f - f", (int)(f - f));
    show("f / f", (int)(f / f));
}

static void divisions(int a, int b)
{
    int q = a / b, r = a % b, q2 = b / a, r2 = a % b;
    show("a / b", q);
    show("a % b", r);
    show("b / a", q2);
    show("a % b again", r2);
    show("sum", a / b + a % b + b % a + b / a);
}

static int targets[2];

static void throughPointers(int *p, int *q)
{
    int before = targets[0] + targets[1];
    p = q;
    *p = 5;
    show("after *p", targets[0] + targets[1] - before);
    show("read again", targets[0] * 3 + targets[1]);
}

static double halve(double v) { return v / 2; }

static void floatingAcrossCalls(double f)
{
    double g = f * 3.0;
    double h = halve(g) + halve(g) + halve(f * 3.0) + halve(halve(f * 3.0)) + f * 3.0;
    show("floating", (int)(h + g + f * 3.0));
}

static double addOne(double v) { return v + 1.0; }

static void nineAcrossCalls(double a, double b, double c, double d, double e, double f, double g,
                            double h, double i)
{
    double before, after, t;
    before = a * a + b * b + c * c + d * d + e * e + f * f + g * g + h * h + i * i;
    t = addOne(before);
    after = a * a + b * b + c * c + d * d + e * e + f * f + g * g + h * h + i * i;
    t = addOne(t) + addOne(after);
    after = after + a * a + b * b + c * c + d * d + e * e + f * f + g * g + h * h + i * i;
    show("nine before", (int)(before * 4.0));
    show("nine after", (int)(t * 4.0 + after));
}

static int shownWidth;

static void showNumber(unsigned long n, int width)
{
    shownWidth = width;
    show("number", (int)n + width);
}

/* A local that a call takes in a register, read again after further calls. */
static int passedAndReturned(unsigned long line)
{
    showNumber(line, 0);
    showNumber(3, 4);
    show("width", shownWidth);
    return (int)line;
}

static int ga, gb;
static struct { int first, second; } pair;
static char text[16];

/* An address that a call takes and the return gives back below a conversion, after a
   call that leaves its own result in the return register. */
static void mark(char *s) { s[0] = 'k'; }

static unsigned long addressReturned(void)
{
    mark(text);
    show("marked", text[0]);
    return (unsigned long)text;
}
static double gd;

static void variablesApart(int *p, int *q)
{
    int before, local, *through;
    int escaped = 3;
    through = &escaped;
    ga = 10;
    gb = 20;
    before = ga + gb;
    gb = 7;
    show("ga + gb after gb", ga + gb - before);
    pair.first = ga;
    pair.second = gb;
    show("members", pair.first * 100 + pair.second);
    pair.second = 9;
    show("a member stored", pair.first * 100 + pair.second);
    p = q;
    *p = 5;
    show("through p", ga + gb + *q);
    *through = ga + escaped;
    show("escaped", escaped + ga);
    escaped = 4;
    show("through again", *through + ga);
    B(strcpy)(text, "abc");
    local = (int)B(strlen)(text);
    text[1] = 0;
    show("strlen", local * 10 + (int)B(strlen)(text));
    gd = 1.5;
    B(memset)(text, 'x', 3);
    show("memset", (int)(gd * 2.0) + text[0] + (int)B(strlen)(text) + ga);
}

#define U1 s += 7;
#define U10 U1 U1 U1 U1 U1 U1 U1 U1 U1 U1
#define U100 U10 U10 U10 U10 U10 U10 U10 U10 U10 U10
#define U1000 U100 U100 U100 U100 U100 U100 U100 U100 U100 U100
#define U10000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000 U1000

static void manyUses(int s)
{
    U10000 U10000 U10000 U10000
    show("many uses", s);
}

/* Values that code generation keeps for their later uses: a word test of a value that
   a byte OR uses after it, a value stored into bit-fields through a pointer, a constant
   stored into an unsigned char and read back as a floating operand, a pointer that the
   stores after a call share and the procedure returns, a byte product of a shared
   operand, constants and counts shared by calls and shifts. */
static unsigned lowWordOr(unsigned d)
{
    return (unsigned short)d ? (7u | d) : 1u;
}

struct Fields {
    unsigned u1 : 1;
    signed int s3 : 3;
    unsigned u5 : 5;
    signed int s7 : 7;
};

static void setFields(struct Fields *f, int v)
{
    f->u1 = v;
    f->s3 = v;
    f->u5 = v;
    f->s7 = v;
}

static int byteAddedToFloating(double step)
{
    unsigned char c = 200;
    c += step * 2.0;
    return c;
}

struct Link {
    int value;
    struct Link *next;
};

static struct Link links[4];
static int linksUsed;

static void clear(struct Link *l)
{
    l->value = -1;
}

static struct Link *push(struct Link **head)
{
    struct Link *s = &links[linksUsed++];
    clear(s);
    s->value = linksUsed;
    s->next = *head;
    *head = s;
    return s;
}

static int byteProducts(unsigned char b, short c)
{
    unsigned char u1 = (unsigned char)(b + 7), u2 = (unsigned char)(b * 3);
    short s = (short)(c * 3);
    return u1 + u2 * 2 + s * 5 + b;
}

/* Sums of two word operands that both live on: computed into a new register. */
static int wordSums(short a, short b)
{
    short sum = (short)(a + b), difference = (short)(a - b), offset = (short)(a + 300);
    unsigned short ua = (unsigned short)a, ub = (unsigned short)b;
    unsigned short usum = (unsigned short)(ua + ub);
    return sum * 7 + difference * 3 + offset + (short)(a * b) + usum + ua * 5 + ub;
}

static int plusOne(int v) { return v + 1; }
static int weigh(int a, int b) { return a * 3 - b; }

/* The load through q after the store through it reads the stored word. */
static int storedThrough(int *q, int v)
{
    *q ^= v;
    *q ^= plusOne(v) || 0;
    return *q;
}

static int callsAndShifts(int a, int n, int m)
{
    int x = a << (n & 31), y = a >> (m & 31);
    int z = (n & 31) + (m & 31);
    return plusOne(7) + 7 * a + weigh(7, a) + weigh(a, 7) + (a + 7) * plusOne(a + 7) + (x ^ y ^ z);
}

/* r's value reads both y and z; the store to y between must end it, though r's own
   stores go once later statements take their values. */
static int twoLocalsRead(int a, int b, int c)
{
    int y, z, r;
    y = a + 1;
    z = b + 2;
    if (c)
        checksum++;
    r = y + z;
    y = 100;
    r = r * 2;
    if (c)
        checksum++;
    return r + y;
}

static void keptValues(void)
{
    struct Fields f;
    struct Link *head = 0, *first, *second;
    int i;
    show("low word or", (int)lowWordOr(0x10000u));
    show("low word or 2", (int)lowWordOr(0x10008u));
    for (i = 0; i < 3; i++) {
        setFields(&f, i);
        show("fields", (int)f.u1 + f.s3 * 10 + (int)f.u5 * 100 + f.s7 * 1000);
    }
    show("byte added", byteAddedToFloating(0.3));
    show("byte added 2", byteAddedToFloating(2.7));
    first = push(&head);
    second = push(&head);
    show("pushed", (first == &links[0]) + (second == &links[1]) * 2 + (head == second) * 4);
    show("pushed values", first->value * 10 + second->value + (second->next == first) * 100);
    show("two locals read", twoLocalsRead(1, 2, 0));
    show("stored through", storedThrough(&targets[0], 6));
    show("stored through 2", storedThrough(&targets[0], 0));
    for (i = -3; i < 4; i++) {
        show("byte products", byteProducts((unsigned char)(i * 23), (short)(i * 1234)));
        show("word sums", wordSums((short)(i * 5000 - 20000), (short)(7 - i * 3000)));
        show("calls and shifts", callsAndShifts(i * 12345, i + 40, 9 - i));
    }
}

int main(void)
{
    shared(6, 7);
    constants(0, 1000);
    sameOperand(9, 2.5);
    sameOperand(-4, -0.5);
    divisions(17, 5);
    divisions(-17, 5);
    targets[0] = 1;
    targets[1] = 2;
    throughPointers(&targets[0], &targets[1]);
    floatingAcrossCalls(1.5);
    nineAcrossCalls(1.5, 2.5, -0.5, 3.0, 0.25, -1.0, 2.0, 0.75, 4.0);
    show("passed and returned", passedAndReturned(6));
    show("address returned", (char *)addressReturned() == text);
    variablesApart(&ga, &gb);
    variablesApart(&gb, &ga);
    manyUses(3);
    keptValues();
    printf("checksum %u\n", checksum);
    return 0;
}
