/* Initialised static data: every scalar type, floating values, strings in arrays and
   behind pointers, addresses of objects, of elements and of members with offsets, arrays
   of structures with nested arrays, bit-fields and unions initialised, static locals,
   read-only tables, and zero-filled storage of every kind. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    /* Bits shifted out at the top return at the bottom, so early values stay in the result and the
       order of calls counts: 0x80000001 turns into 0xc before v goes in. */
    checksum = (checksum << 3 | checksum >> 29) ^ v;
}

static void dump(const char *what, const void *data, int size)
{
    const unsigned char *p = (const unsigned char *)data;
    int i;
    printf("%s:", what);
    for (i = 0; i < size; i++) {
        printf(" %x", p[i]);
        mix(p[i]);
    }
    printf("\n");
}

static signed char sc = -5;
static unsigned char uc = 250;
short sh = -30000;
static unsigned short us = 65000;
int in = -123456789;
static unsigned un = 4000000000u;
static long lo = -7L;
unsigned long ul = 0xdeadbeefUL;
static float fl = 1.5f;
double db = -0.125;
static char text[] = "static text";
static char padded[12] = "abc";
/* Three characters fill the array and leave no terminator, which C permits, so main prints it with
   %c and not %s. */
static char exact[3] = "xyz";
static const char *words[] = {"zero", "one", "two", "three"};
static int numbers[10] = {1, 2, 3};
/* Element 3 is the first without an initialiser, so it holds zero until main stores 44 through
   this pointer. */
static int *pointInto = &numbers[3];
static int **pointToPointer = &pointInto;
static const int table[2][3] = {{1, -2, 3}, {-4, 5, -6}};

struct Entry { const char *name; int values[3]; struct Entry *next; short tag; };
/* Elements link to later ones of the same array, and the null next of the third ends main's walk.
   The list {4} leaves the second entry's other two values zero. */
static struct Entry entries[3] = {
    {"first", {1, 2, 3}, &entries[1], 10},
    {"second", {4}, &entries[2], 20},
    {"third", {7, 8, 9}, 0, -30},
};
static int *memberAddress = &entries[1].values[2];
static int *arrayMember = entries[2].values;
static int *arrow = &entries->values[1];
static short *tagAddress = &entries[2].tag;
struct Outer { char pad[6]; struct Entry inner; };
static struct Outer outer = {"pad", {"inner", {11, 12, 13}, 0, 5}};
static int *nested = &outer.inner.values[2];

struct Fields { unsigned a : 3; signed int b : 5; unsigned c : 12; signed int d : 12; };
/* Each value fits its width: 3 unsigned bits hold 0..7, 5 signed bits -16..15, and 12 bits 0..4095
   or -2048..2047. */
static struct Fields fields = {5, -7, 4000, -2000};

union Mixed { int i; unsigned char bytes[4]; };
static union Mixed mixed = {0x01020304};

static int zeroes[50];
static struct Entry zeroEntry;
int commonCounter;

static int counter(void)
{
    static int count = 100;
    static const char *labels[2] = {"even", "odd"};
    ++count;
    printf("counter %d %s\n", count, labels[count & 1]);
    return count;
}

int main(void)
{
    int i;
    const struct Entry *e;
    printf("scalars %d %u %d %u %d %u %d %x %d %d\n", sc, uc, sh, us, in, un, (int)lo, (unsigned)ul,
           (int)(fl * 4.0f), (int)(db * 1000.0));
    dump("floats", &fl, (int)sizeof fl);
    dump("double", &db, (int)sizeof db);
    printf("strings [%s] [%s] %d [%c%c%c]\n", text, padded, (int)sizeof text, exact[0], exact[1], exact[2]);
    dump("padded", padded, (int)sizeof padded);
    for (i = 0; i < 4; i++)
        printf("word %d %s\n", i, words[i]);
    *pointInto = 44;
    printf("pointers %d %d %d %d\n", numbers[3], **pointToPointer, (int)(pointInto - numbers), numbers[9]);
    dump("table", table, (int)sizeof table);
    for (e = entries; e; e = e->next)
        printf("entry %s %d %d %d %d\n", e->name, e->values[0], e->values[1], e->values[2], e->tag);
    *memberAddress += 5;
    /* Prints 5 7 2 -30 13. The 5 was added only after the walk, which therefore still shows 0
       there. */
    printf("member %d %d %d %d %d\n", entries[1].values[2], *arrayMember, *arrow, *tagAddress, *nested);
    printf("fields %u %d %u %d\n", fields.a, fields.b, fields.c, fields.d);
    printf("union %x %d\n", mixed.i, mixed.bytes[0] + mixed.bytes[3]);
    /* Mixing a zero still rotates the checksum by 3, so fifty of them turn it by 150 bits, or 22
       modulo 32; a nonzero element would flip bits as well. */
    for (i = 0; i < 50; i++)
        mix((unsigned)zeroes[i]);
    printf("zeroes %d %d %s\n", zeroes[0] + zeroes[49], zeroEntry.tag + zeroEntry.values[2],
           zeroEntry.next == 0 && zeroEntry.name == 0 ? "null" : "set");
    /* The two calls may run in either order: they return 101 and 102 all the same, and the sum is
       203. */
    commonCounter += counter() + counter();
    printf("common %d\n", commonCounter);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
