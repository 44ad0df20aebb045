/* Unions: one member written and another read (the bytes of integers and floating
   values), unions inside structures and structures inside unions, union assignment,
   unions passed by value and returned, and arrays of unions. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum + v) * 0x2545f491u;
}

union Word { unsigned u; int i; unsigned short halves[2]; unsigned char bytes[4]; float f; };
union Wide { double d; unsigned w[2]; struct { unsigned short a, b, c, d; } parts; };
struct Tagged { int tag; union Word value; unsigned char after; };

/* Works on its own copy, so the caller's union keeps its value. Swapping the halves turns
   0x12345678 into 0x56781234 on either byte order, and a second flip restores it. */
static union Word flip(union Word w)
{
    unsigned short t = w.halves[0];
    w.halves[0] = w.halves[1];
    w.halves[1] = t;
    return w;
}

static struct Tagged tagged(int tag, unsigned u)
{
    struct Tagged t;
    t.tag = tag;
    t.value.u = u;
    t.after = (unsigned char)(tag * 3);
    return t;
}

int main(void)
{
    static const unsigned words[] = {0u, 1u, 0x12345678u, 0x80000000u, 0xffffffffu, 0x3f800000u};
    union Word array[6], copy;
    union Wide wide;
    unsigned i;
    for (i = 0; i < 6; i++) {
        array[i].u = words[i];
        copy = array[i];
        copy = flip(copy);
        /* copy is already flipped, so flip(copy).u prints the starting word again. Only the last
           word is read as a float: 0x3f800000 is 1.0, which gives 8, while 0xffffffff is a NaN
           that has no int value. */
        printf("word %x: %d %x %x %x %x %x %x %d\n", array[i].u, array[i].i, array[i].halves[0], array[i].halves[1],
               array[i].bytes[0], array[i].bytes[3], copy.u, flip(copy).u, i == 5 ? (int)(array[i].f * 8.0f) : 0);
        mix(copy.u);
    }
    wide.d = -2.75;
    printf("wide %x %x %x %x %x %x\n", wide.w[0], wide.w[1], wide.parts.a, wide.parts.b, wide.parts.c, wide.parts.d);
    /* On a little-endian target this is the top quarter of the double: 0xc006 becomes 0x4000, the
       lower bits are zero, and -2.75 turns into 2.0, printed as 2000. */
    wide.parts.d = 0x4000;
    printf("rebuilt %d\n", (int)(wide.d * 1000.0));
    mix(wide.w[1]);
    for (i = 0; i < 3; i++) {
        struct Tagged t = tagged((int)i, words[i + 2]);
        struct Tagged s = t;
        /* Replaces the union alone; tag and after keep what the structure copy brought, and
           t.value stays unflipped for the printout. */
        s.value = flip(t.value);
        printf("tagged %d %x %x %d\n", s.tag, t.value.u, s.value.u, s.after);
        mix(s.value.u + s.after);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
