/* Declared, used, then defined: functions returning pointers, structures, unions and
   pointers to functions called before their definitions, and objects of structure and
   union types used (their addresses taken) while their tags have no body yet, then
   completed, defined and read and written by member. Names declared extern twice in one
   block, before and after their definitions, are the one object. An array of a qualified
   typedef of unknown size, declared twice, is read by element before its definition. */
int printf(const char *, ...);

struct P { int x, y; };
union V { int i; char c[4]; };

int *pointer(void);
struct P pair(int);
union V variant(int);
char **names(void);
struct P *pairs(void);
static int (*chooser(int))(int);

extern struct Late late;
extern union Either either;
static struct Late *lateAddress = &late;
static union Either *eitherAddress = &either;
static struct Late *whereLate(void) { return &late; }

static int callsFirst(void)
{
    struct P p = pair(3);
    union V v = variant(65);
    return *pointer() + p.x * 10 + p.y + v.c[0] + names()[1][0] + pairs()[1].y + chooser(1)(5);
}

static int cell = 7;
int *pointer(void) { return &cell; }
struct P pair(int k) { struct P p; p.x = k; p.y = k * 2; return p; }
union V variant(int k) { union V v; v.i = k; return v; }
static char *table[] = { "a", "b" };
char **names(void) { return table; }
static struct P list[2] = { { 1, 2 }, { 3, 4 } };
struct P *pairs(void) { return list; }
static int twice(int k) { return 2 * k; }
static int (*chooser(int k))(int) { return k ? twice : 0; }

static int counted = 5;
static int declaredTwice(void)
{
    extern int counted;
    extern int shared[];
    extern int counted;
    extern int shared[3];
    counted += (int)(sizeof shared / sizeof shared[0]);
    return counted * 10 + shared[2];
}
int shared[3] = { 1, 2, 3 };

typedef int unsized[];
volatile unsized ticks;
volatile unsized ticks;
static int tick(int k) { return ticks[k]; }
volatile int ticks[3] = { 4, 5, 6 };

struct Late { int a; int b; char name[4]; };
union Either { int i; char c; };
struct Late late = { 1, 2, "la" };
union Either either = { 0x41 };

int main(void)
{
    late.b += 10;
    late.name[1] = 'z';
    either.c = 'B';
    printf("calls %d\n", callsFirst());
    printf("late %d %d %s %d %d\n", late.a, late.b, late.name, lateAddress->a, whereLate()->b);
    printf("either %c %c\n", either.c, eitherAddress->c);
    printf("declared twice %d", declaredTwice());
    printf(" %d", declaredTwice());
    printf(" %d\n", counted);
    printf("ticks %d %d\n", tick(0), tick(2));
    return 0;
}
