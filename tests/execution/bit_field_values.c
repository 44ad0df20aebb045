/* Bit-fields as the values of the operators that change them: postfix and prefix ++ and
   --, compound and plain assignments, each used as a value, on signed and unsigned fields
   reached through a pointer, as members of array elements, as members of members and as
   members of a named structure. Signed fields stay in range; unsigned ones wrap. After
   each run the whole structure is shown, so that a store that spills into a neighbour
   shows too. */
int printf(const char *, ...);

static unsigned checksum;

static void show(const char *what, unsigned v)
{
    printf("%s %u\n", what, v);
    checksum = (checksum ^ v) * 2654435761u;
}

struct Inner {
    unsigned lo : 3;
    signed int mid : 6;
    unsigned hi : 13;
};

struct Steps {
    signed int s4 : 4;
    unsigned u5 : 5;
    signed int s11 : 11;
    unsigned u12 : 12;
    struct Inner in;
    unsigned u32 : 32;
    signed int s32 : 32;
    struct Inner row[2];
};

static void dump(const char *what, const struct Steps *s)
{
    printf("%s: %d %u %d %u [%u %d %u] %u %d [%u %d %u] [%u %d %u]\n", what, s->s4, s->u5,
           s->s11, s->u12, s->in.lo, s->in.mid, s->in.hi, s->u32, s->s32, s->row[0].lo,
           s->row[0].mid, s->row[0].hi, s->row[1].lo, s->row[1].mid, s->row[1].hi);
}

/* From a start v, a signed field takes v - 2 to v + 3, and 2 and 6 by assignment; an
   unsigned one wraps from its start. */
#define VALUES(lv, v) \
    lv = v; \
    show(#lv "++", lv++); \
    show(#lv "--", lv--); \
    show("--" #lv, --lv); \
    show("++" #lv, ++lv); \
    show(#lv " += 3", lv += 3); \
    show(#lv " -= 5", lv -= 5); \
    show(#lv " ^= 1", lv ^= 1); \
    show(#lv " = 2", lv = 2); \
    show(#lv " |= 4", lv |= 4); \
    show(#lv "++ * 3", lv++ * 3); \
    show(#lv "-- < 7", lv-- < 7); \
    show("-" #lv, -lv)

static void throughPointer(struct Steps *p, int v)
{
    VALUES(p->s4, v);
    VALUES(p->u5, v);
    VALUES(p->s11, v * 100);
    VALUES((*p).u12, v);
    VALUES(p->u32, v);
    VALUES(p->s32, v * 100000);
    dump("pointer", p);
}

static void membersOfMembers(struct Steps *p, int v, int i)
{
    VALUES(p->in.lo, v);
    VALUES(p->in.mid, v * 5);
    VALUES(p->in.hi, v);
    VALUES(p->row[i].mid, v * 5);
    VALUES(p->row[1 - i].hi, v);
    dump("members", p);
}

static struct Steps table[3];

static void arrayElements(int v, int i)
{
    struct Steps local[2];
    local[0] = table[0];
    local[1] = table[1];
    VALUES(table[i].s4, v);
    VALUES(table[i].u12, v);
    VALUES(table[i + 1].in.lo, v);
    VALUES(local[i].u5, v);
    VALUES(local[i].in.mid, v * 5);
    VALUES(local[i].row[i].lo, v);
    dump("table", &table[i]);
    dump("local", &local[i]);
}

static void named(int v)
{
    struct Steps s;
    s = table[2];
    VALUES(s.s4, v);
    VALUES(s.u5, v);
    VALUES(s.in.mid, v * 5);
    VALUES(s.row[1].hi, v);
    dump("named", &s);
}

int main(void)
{
    static struct Steps s;
    int v;
    for (v = -5; v <= 4; v++) {
        throughPointer(&s, v);
        membersOfMembers(&s, v, v & 1);
        arrayElements(v, v & 1);
        named(v);
    }
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
