/* Static data of many shapes: large arrays mostly zero, pointers into other data and into
   the same table, strings and pointers to them, uninitialised tables and commons, and
   static locals with addresses; all read back. */
int printf(const char *format, ...);

struct link {
    const char *name;
    struct link *next;
    int weight;
};

static int large[1000] = { 1, 2, 3 };
static struct link chain[4] = {
    { "first", &chain[1], 10 },
    { "second", &chain[2], 20 },
    { "third", &chain[3], 30 },
    { "last", 0, 40 },
};
static int *middle = &large[500];
static const char *const *named = 0;
static const char *const words[] = { "alpha", "beta", "gamma" };
static char text[] = "static text";
static char *inside = text + 7;
int common_table[256];
static double zeros[16];
static struct { short a; char b[3]; long c; } mixed[3] = { { 1, "xy", 3L }, { 4 }, { 0, "z", -1L } };

static int *counter(void)
{
    static int count = 100;
    static int *self = &count;
    ++*self;
    return self;
}

int main(void)
{
    int i;
    long sum = 0;
    struct link *l;
    for (i = 0; i < 1000; i++)
        sum += large[i] * (i + 1);
    middle[0] = 7;
    printf("large %ld %d\n", sum, large[500]);
    sum = 0;
    for (l = chain; l; l = l->next) {
        sum += l->weight;
        printf("%s ", l->name);
    }
    printf("%ld\n", sum);
    named = words;
    printf("%s %s %s %s\n", named[0], named[2], inside, text);
    for (i = 0; i < 256; i++)
        common_table[i] = i;
    sum = 0;
    for (i = 0; i < 256; i++)
        sum += common_table[i];
    for (i = 0; i < 16; i++)
        sum += (long)zeros[i];
    printf("common %ld\n", sum);
    printf("mixed %d %s %ld %d %d %s %ld\n", mixed[0].a, mixed[0].b, mixed[0].c, mixed[1].a, mixed[1].b[0], mixed[2].b, mixed[2].c);
    counter();
    printf("counter %d\n", *counter());
    return 0;
}
