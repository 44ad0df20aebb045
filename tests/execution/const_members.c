/* Structures with const members: the other members are assigned directly, through
   pointers, as array elements and as members of an enclosing structure, compound-assigned
   and incremented; automatic ones (and const automatic objects and arrays) are
   initialized from braces and from another structure. */
int printf(const char *, ...);

struct Mixed { int a; const int b; int c; };
struct Outer { char tag; struct Mixed inner; const short limit; };

static struct Mixed global = { 1, 2, 3 };
static struct Outer outer = { 'o', { 10, 20, 30 }, 99 };

static void setThrough(struct Mixed *p, int v)
{
    p->a = v;
    p->c = v * 2;
    p->c += 7;
    ++p->a;
}

static int sum(const struct Mixed *p) { return p->a + p->b + p->c; }

int main(void)
{
    struct Mixed local = { 4, 5, 6 };
    struct Mixed copy = global;
    struct Mixed array[3] = { { 7, 8, 9 }, { 10, 11, 12 } };
    const struct Mixed fixed = { 13, 14, 15 };
    const int numbers[3] = { 16, 17, 18 };
    int i;

    global.c = 5;
    global.a++;
    local.a = local.b * 3;
    local.c -= 2;
    setThrough(&copy, 40);
    for (i = 0; i < 3; i++) {
        array[i].a = i * 100;
        array[i].c = array[i].b + i;
    }
    outer.inner.a = -1;
    outer.inner.c = outer.limit + 1;
    outer.tag = 'p';
    printf("global %d %d %d\n", global.a, global.b, global.c);
    printf("local %d %d %d\n", local.a, local.b, local.c);
    printf("copy %d %d %d sum %d\n", copy.a, copy.b, copy.c, sum(&copy));
    for (i = 0; i < 3; i++)
        printf("array[%d] %d %d %d\n", i, array[i].a, array[i].b, array[i].c);
    printf("outer %c %d %d %d %d\n", outer.tag, outer.inner.a, outer.inner.b, outer.inner.c,
           outer.limit);
    printf("fixed %d %d %d numbers %d %d %d\n", fixed.a, fixed.b, fixed.c, numbers[0], numbers[1],
           numbers[2]);
    return sum(&local) & 0x7f;
}
