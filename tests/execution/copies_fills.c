/* Copies and fills: structures of byte sizes 1..40 (odd and even) assigned, passed by
   value and stored through pointers, structures of words and halfwords, array elements,
   nested members; guard bytes around each target show a copy that runs too far; local
   aggregates with short initialisers (the rest is zero) and fill loops. Structures
   returned by value are structure_results.c's. */
int printf(const char *, ...);
void *memset(void *, int, unsigned);
void *memcpy(void *, const void *, unsigned);
unsigned strlen(const char *);
int strcmp(const char *, const char *);
char *strcpy(char *, const char *);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 37u + v;
}

/* Prints the bytes and folds them into the checksum. */
static void dump(const char *what, int size, const unsigned char *p, int n)
{
    int i;
    printf("%s %d:", what, size);
    for (i = 0; i < n; i++) {
        printf(" %x", p[i]);
        mix(p[i]);
    }
    printf("\n");
}

#define BYTES(n) \
    struct B##n { unsigned char b[n]; }; \
    struct W##n { unsigned char before[3]; struct B##n s; unsigned char after[3]; }; \
    static struct B##n source##n; \
    static void passed##n(struct B##n v, int k, struct B##n *out) { v.b[k % n] ^= 0xff; *out = v; } \
    static void copy##n(void) \
    { \
        struct W##n w; \
        struct B##n local, array[3]; \
        int i; \
        for (i = 0; i < n; i++) source##n.b[i] = (unsigned char)(i * 7 + n); \
        for (i = 0; i < 3; i++) w.before[i] = w.after[i] = 0xee; \
        w.s = source##n; \
        dump("assigned", n, w.before, (int)sizeof w); \
        passed##n(source##n, n / 2, &local); \
        dump("passed", n, local.b, n); \
        array[0] = local; \
        array[2] = array[0]; \
        array[1] = source##n; \
        array[2].b[0] += array[1].b[n - 1]; \
        dump("array", n, array[0].b, (int)sizeof array); \
        passed##n(w.s, 1, &w.s); \
        dump("again", n, w.before, (int)sizeof w); \
    }

BYTES(1) BYTES(2) BYTES(3) BYTES(4) BYTES(5) BYTES(6) BYTES(7) BYTES(8) BYTES(9) BYTES(10)
BYTES(11) BYTES(12) BYTES(13) BYTES(14) BYTES(15) BYTES(16) BYTES(17) BYTES(19) BYTES(20)
BYTES(23) BYTES(24) BYTES(25) BYTES(31) BYTES(32) BYTES(33) BYTES(39) BYTES(40)
BYTES(64) BYTES(101) BYTES(257)

/* Structures of wider members: their layout is the same on both sides (no padding). */
struct Words { int a; unsigned b; int c[7]; };
struct Halves { short a; unsigned short b; short c[4]; };
struct Nested { struct Halves h; struct Words w; int tail; };

static void makeWords(int k, struct Words *w)
{
    int i;
    w->a = -k;
    w->b = (unsigned)k * 0x01010101u;
    for (i = 0; i < 7; i++)
        w->c[i] = k * 100 + i;
}

static int sumWords(struct Words w)
{
    int i, s = w.a + (int)(w.b & 0xff);
    for (i = 0; i < 7; i++)
        s += w.c[i];
    return s;
}

static void members(void)
{
    struct Nested n, m;
    struct Halves h;
    struct Words table[4];
    int i;
    h.a = -2;
    h.b = 65535;
    h.c[0] = 1;
    h.c[1] = -32768;
    h.c[2] = 32767;
    h.c[3] = 9;
    n.h = h;
    makeWords(5, &n.w);
    n.tail = 0x7abcdef0;
    m = n;
    m.w.c[3] = sumWords(m.w);
    for (i = 0; i < 4; i++)
        makeWords(i, &table[i]);
    table[1] = table[3];
    table[3].c[6] = sumWords(table[1]);
    dump("nested", 0, (const unsigned char *)&m, (int)sizeof m);
    dump("table", 0, (const unsigned char *)table, (int)sizeof table);
    printf("words %d %d\n", sumWords(n.w), sumWords(table[3]));
}

/* Local aggregates with initialisers shorter than the aggregate: the rest is zero. */
static void initialisers(int k)
{
    int ints[9] = {1, 2};
    unsigned char bytes[13] = {0xff};
    struct Words w = {7};
    struct { char tag; short h; int i[5]; } mixedStruct = {'x', -3};
    unsigned char text[10] = "ab";
    int large[70] = {5, 6, 7};
    unsigned char odd[203] = {9};
    ints[8] += k;
    bytes[12] = (unsigned char)k;
    w.c[6] = k;
    mixedStruct.i[4] = k;
    dump("ints", k, (const unsigned char *)ints, (int)sizeof ints);
    dump("bytes", k, bytes, (int)sizeof bytes);
    dump("words", k, (const unsigned char *)&w, (int)sizeof w);
    printf("mixed %c %d %d %d\n", mixedStruct.tag, mixedStruct.h, mixedStruct.i[0], mixedStruct.i[4]);
    dump("text", k, text, (int)sizeof text);
    large[69] = k;
    odd[202] = (unsigned char)k;
    dump("large", k, (const unsigned char *)large, (int)sizeof large);
    dump("odd", k, odd, (int)sizeof odd);
}

/* Fill and copy loops over bytes, halfwords and words, with odd lengths and offsets. */
static void loops(int length, int value)
{
    unsigned char bytes[48];
    unsigned short halves[24];
    unsigned words[12];
    int i;
    for (i = 0; i < 48; i++)
        bytes[i] = 0x11;
    for (i = 1; i < length + 1; i++)
        bytes[i] = (unsigned char)value;
    for (i = 0; i < 24; i++)
        halves[i] = (unsigned short)(i < length / 2 ? value : 0x2222);
    for (i = 0; i < 12; i++)
        words[i] = i < length / 4 ? (unsigned)value * 0x10001u : 0x33333333u;
    for (i = 0; i < length / 2; i++)
        bytes[47 - i] = bytes[i];
    dump("bytes", length, bytes, 48);
    dump("halves", length, (const unsigned char *)halves, (int)sizeof halves);
    dump("words", length, (const unsigned char *)words, (int)sizeof words);
}

static int sign(int v)
{
    return (v > 0) - (v < 0);
}

/* The library's copies and fills, called with lengths and offsets known only at run time. */
static void library(int length)
{
    unsigned char bytes[40];
    char text[24];
    int i;
    memset(bytes, 0x5a, sizeof bytes);
    memset(bytes + 3, length, (unsigned)length);
    memcpy(bytes + 20, bytes + 1, (unsigned)(length / 2));
    dump("memset", length, bytes, (int)sizeof bytes);
    strcpy(text, "copies and fills");
    text[length % 16] = 0;
    printf("text %u %d %d [%s]\n", strlen(text), sign(strcmp(text, "copies")), sign(strcmp("copies", text)),
           text);
    for (i = 0; i < 24; i++)
        text[i] = (char)('a' + i % 26);
    text[23] = 0;
    printf("letters %u %s\n", strlen(text + length % 20), text + length % 20);
}

int main(void)
{
    int k;
    for (k = 1; k < 20; k += 6)
        library(k);
    copy1(); copy2(); copy3(); copy4(); copy5(); copy6(); copy7(); copy8(); copy9(); copy10();
    copy11(); copy12(); copy13(); copy14(); copy15(); copy16(); copy17(); copy19(); copy20();
    copy23(); copy24(); copy25(); copy31(); copy32(); copy33(); copy39(); copy40();
    copy64(); copy101(); copy257();
    members();
    initialisers(3);
    initialisers(200);
    for (k = 0; k <= 40; k += 5)
        loops(k, k * 9 + 1);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
