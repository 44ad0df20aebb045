/* Structures and unions chosen by the conditional operator: a member of the choice
   (scalar, array element, nested structure, bit-field), the choice assigned, passed,
   returned and chosen again, arms that are calls, locals, parameters and elements, and
   a member reached through a chosen pointer. */
int printf(const char *, ...);

struct Inner { short x; char tag; };
struct Rec { int a; int b; char name[6]; struct Inner in; unsigned bits : 5; };
union Num { int i; unsigned char bytes[4]; };

static struct Rec first = {1, 2, "abc", {7, 'p'}, 3};
static struct Rec second = {30, 40, "wxyz", {-9, 'q'}, 17};
/* The initializer sets i, the first member; bytes views the same storage in the machine's byte
   order. */
static union Num one = {0x01020304};
static union Num other = {0x0a0b0c0d};

static struct Rec made(int k)
{
    /* Works on a copy, so first keeps its values; name[0], name[2], in.tag and bits carry over.
       made(5) gives 5, 15, "afc" and -95. */
    struct Rec r = first;
    r.a = k;
    r.b = k * 3;
    r.name[1] = (char)('a' + k);
    r.in.x = (short)(k - 100);
    return r;
}

/* name[1] adds its character code: first gives 1 + 2 + 98 + 7 + 3 = 111. */
static int sum(struct Rec r) { return r.a + r.b + r.name[1] + r.in.x + r.bits; }

static struct Rec pick(int c) { return c ? first : second; }

/* A c of 0, 1 or 2 selects first, second or r. */
static struct Rec pickAgain(int c, struct Rec r) { return c > 1 ? r : (c ? second : first); }

static void show(const char *what, struct Rec r)
{
    printf("%s %d %d %s %d %c %u\n", what, r.a, r.b, r.name, r.in.x, r.in.tag, r.bits);
}

int main(void)
{
    struct Rec local = made(5), copy, list[3];
    struct Rec *p = &first, *q = &second;
    int c;
    list[0] = made(1);
    list[1] = made(2);
    list[2] = made(3);
    for (c = 0; c < 3; c++) {
        /* k runs 0, 1, 0, so a choice on k alone takes both arms. */
        int k = c & 1;
        printf("members %d %d %c %d %c %u\n", (k ? first : second).a, (k ? first : second).b,
               (k ? first : second).name[c], (k ? local : second).in.x, (!k ? local : first).in.tag,
               (k ? first : local).bits);
        printf("mixed %d %d %d\n", (k ? list[c] : local).b, (c == 2 ? list[0] : list[c]).name[1],
               (k ? made(c + 7) : list[c]).in.x);
        /* The chosen structure is a value, not an lvalue: its members can be read but not
           assigned. */
        printf("calls %d %d %c\n", (k ? made(c) : made(c + 10)).a, (k ? made(4) : second).b,
               (k ? made(c) : first).name[0]);
        /* k is 1 only when c is 1, so that inner choice takes local; with k at 0, c picks second,
           then list[2]. */
        printf("nested %d %d\n", (c == 0 ? first : c == 1 ? second : local).a,
               (k ? (c ? local : first) : (c ? list[2] : second)).b);
        printf("union %x %x\n", (k ? one : other).i, (k ? other : one).bytes[c]);
        printf("pointers %d %c\n", (k ? p : q)->b, (k ? q : p)->name[1]);
        copy = k ? local : list[c];
        show("copy", copy);
        show("passed", k ? first : made(c));
        show("returned", pick(k));
        show("again", pickAgain(c, local));
        /* At c = 0, made(9) sums to 9 + 27 + 106 - 91 + 3 = 54. */
        printf("sums %d %d\n", sum(k ? list[c] : second), sum(c ? pick(k) : made(9)));
    }
    return 0;
}
