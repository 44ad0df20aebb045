/* Function designators and arrays as truth values: compared with 0 on either side, as
   the condition of if, while, for and ?:, as operands of && and || and under !, for
   functions defined here and elsewhere, and for global, local, static, member and row
   arrays and a string literal. Each stands for a non-null pointer. */
int printf(const char *, ...);

static int helper(void) { return 7; }
int shared(int x) { return x + 1; }

struct Holder { int n; char name[8]; int grid[2][3]; };

int table[4] = {1, 2, 3, 4};
static struct Holder held = {5, "held", {{1, 2, 3}, {4, 5, 6}}};

static int count(int c)
{
    int local[3];
    static char kept[2];
    struct Holder *p = &held;
    int n = 0;
    local[0] = c;
    n += helper != 0;
    n += 0 != shared;
    n += (table == 0) * 100;
    n += local != 0;
    n += kept != 0;
    n += held.name != 0;
    n += p->grid[1] != 0;
    n += !printf;
    n += !held.grid[0];
    if (helper) n += 10;
    if (!local) n += 1000;
    while (table) { n += 20; break; }
    for (; kept; ) { n += 30; break; }
    n += c ? (helper ? 40 : 1) : (table ? 50 : 2);
    n += (c && shared) + (c || table) + (kept && c) + ("text" || c);
    n += c && !local ? 1000 : 60;
    return n;
}

int main(void)
{
    int c;
    for (c = 0; c < 2; c++) printf("count %d %d\n", c, count(c));
    printf("values %d %d %d\n", helper ? helper() : 0, shared ? shared(2) : 0, table ? table[3] : 0);
    return 0;
}
