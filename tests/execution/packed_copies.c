/* Copies between the packed and the natural layout of one structure (member by member):
   results returned in the other layout from a named object, through a pointer, from a
   call, a member, a conditional and a comma expression, a structure with a const member
   and a union; assignments of either layout to the other through pointers and from
   calls. The host has one layout only, so it prints what the copies must give. */
int printf(const char *, ...);

#ifdef __GNUC__
#define PACKED
#else
#define PACKED _Packed
#endif

struct S { char c; int i; short h; };
struct C { char c; const int i; };
union U { char c; int i; };
struct W { char before; PACKED struct S s; };

static struct S natural = { 'n', 1234567, -5 };
static PACKED struct S packed = { 'p', 7654321, 17 };

static PACKED struct S fromNamed(void) { return natural; }
static struct S fromPacked(void) { return packed; }
static PACKED struct S throughPointer(const struct S *p) { return *p; }
static struct S fromCall(void) { return throughPointer(&natural); }
static PACKED struct S fromCallAgain(void) { return fromCall(); }
static struct S fromMember(struct W *w) { return w->s; }
static struct S fromConditional(int k) { return k ? packed : packed; }
static PACKED struct S fromComma(int k) { return k++, natural; }
static PACKED struct C withConstMember(struct C c) { return c; }
static union U fromUnion(PACKED union U u) { return u; }

static void show(const char *what, struct S s) { printf("%s %c %d %d\n", what, s.c, s.i, s.h); }

static void results(void)
{
    struct W w;
    struct C c = { 'c', 99 };
    PACKED struct C pc = withConstMember(c);
    PACKED union U pu;
    union U u;
    w.before = 1;
    w.s = packed;
    show("named", fromNamed());
    show("packed", fromPacked());
    show("pointer", throughPointer(&natural));
    show("call", fromCall());
    show("call again", fromCallAgain());
    show("member", fromMember(&w));
    show("conditional", fromConditional(1));
    show("comma", fromComma(2));
    printf("const member %c %d\n", pc.c, pc.i);
    pu.i = 0x01020304;
    u = fromUnion(pu);
    printf("union %x\n", u.i);
}

static void assignments(void)
{
    PACKED struct S *pp = &packed;
    struct S n, *np = &n;
    n = *pp;
    show("from pointer", n);
    *pp = natural;
    show("into pointer", packed);
    packed.i = 42;
    *np = packed;
    show("pointer to pointer", n);
    n = throughPointer(&natural);
    show("from call", n);
    *pp = fromPacked();
    show("call into pointer", packed);
}

int main(void)
{
    results();
    assignments();
    return 0;
}
