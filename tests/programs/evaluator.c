/* A small interpreter: a recursive-descent parser of arithmetic with variables, a hash
   table of names in a static pool, assignments and a table of results sorted as
   structures; printed line by line. */
int printf(const char *format, ...);
int strcmp(const char *a, const char *b);
char *strcpy(char *to, const char *from);

struct symbol {
    /* Holds seven letters and the terminator. Both places that collect names stop at seven, which
       keeps the strcpy in lookup within bounds. */
    char name[8];
    long value;
    struct symbol *next;
};

#define BUCKETS 7
#define POOL 32

static struct symbol pool[POOL];
/* Entries below this index are in use. They are handed out in order and none is given back, so
   main can sort and print them as a plain array. */
static int used;
static struct symbol *buckets[BUCKETS];
static const char *cursor;
static int errors;

static unsigned int hash(const char *s)
{
    /* Unsigned arithmetic lets long names wrap around harmlessly, and the remainder keeps the
       result a valid bucket index. */
    unsigned int h = 5381;
    while (*s)
        h = h * 33 + (unsigned char)*s++;
    return h % BUCKETS;
}

/* Finds a name in its bucket's chain or, if create is set, adds it with value 0. A null result
   means the name is unknown or, when creating, that the pool is full. */
static struct symbol *lookup(const char *name, int create)
{
    struct symbol **link = &buckets[hash(name)];
    struct symbol *s;
    for (s = *link; s; s = s->next)
        if (strcmp(s->name, name) == 0)
            return s;
    if (!create || used == POOL)
        return 0;
    s = &pool[used++];
    strcpy(s->name, name);
    s->value = 0;
    /* The new entry takes over the old chain before the bucket points to it; the other order would
       lose the rest of the chain. */
    s->next = *link;
    *link = s;
    return s;
}

static void skip(void)
{
    while (*cursor == ' ')
        cursor++;
}

/* Declared early because the grammar is circular: primary calls expression for parentheses, and
   expression comes back to primary through term. */
static long expression(void);

static long primary(void)
{
    long v = 0;
    skip();
    if (*cursor == '(') {
        cursor++;
        v = expression();
        skip();
        if (*cursor == ')')
            cursor++;
        else
            errors++;
    } else if (*cursor == '-') {
        cursor++;
        /* Calling primary rather than term makes the sign bind tighter than a product and lets
           signs repeat. */
        v = -primary();
    } else if (*cursor >= '0' && *cursor <= '9') {
        while (*cursor >= '0' && *cursor <= '9')
            v = v * 10 + (*cursor++ - '0');
    } else if (*cursor >= 'a' && *cursor <= 'z') {
        char name[8];
        int n = 0;
        struct symbol *s;
        while (*cursor >= 'a' && *cursor <= 'z' && n < 7)
            name[n++] = *cursor++;
        name[n] = '\0';
        s = lookup(name, 0);
        if (s)
            v = s->value;
        else
            errors++;
    } else {
        /* The cursor stays on the unexpected character. The loops in term and expression return
           when they see no operator, so parsing still ends. */
        errors++;
    }
    return v;
}

/* Applies operators from left to right, so 123456 * 100 / 7 multiplies first and gives 1763657. */
static long term(void)
{
    long v = primary();
    for (;;) {
        skip();
        if (*cursor == '*') {
            cursor++;
            v *= primary();
        } else if (*cursor == '/') {
            long d;
            cursor++;
            d = primary();
            /* A zero divisor is counted as an error and leaves v as it was: w / (y + 8) is 55 / 0
               and yields 55. */
            if (d == 0)
                errors++;
            else
                v /= d;
        } else if (*cursor == '%') {
            long d;
            cursor++;
            d = primary();
            if (d == 0)
                errors++;
            else
                v %= d;
        } else {
            return v;
        }
    }
}

/* Reading whole terms makes products bind tighter than sums; subtraction also groups from the
   left. */
static long expression(void)
{
    long v = term();
    for (;;) {
        skip();
        if (*cursor == '+') {
            cursor++;
            v += term();
        } else if (*cursor == '-') {
            cursor++;
            v -= term();
        } else {
            return v;
        }
    }
}

static long run(const char *line)
{
    const char *equals = line;
    while (*equals && *equals != '=')
        equals++;
    if (*equals == '=') {
        char name[8];
        int n = 0;
        struct symbol *s;
        const char *p = line;
        while (*p != ' ' && *p != '=' && n < 7)
            name[n++] = *p++;
        name[n] = '\0';
        /* The target is created before the right side is parsed, so a name used in its own first
           assignment reads as 0 without an error. */
        s = lookup(name, 1);
        cursor = equals + 1;
        if (s)
            s->value = expression();
        return s ? s->value : 0;
    }
    cursor = line;
    return expression();
}

static void sort_by_value(struct symbol *v, int n)
{
    int i, j;
    struct symbol t;
    for (i = 1; i < n; i++) {
        t = v[i];
        /* The strict comparison keeps equal values in order of creation, so w stays ahead of q,
           both being 55. */
        for (j = i - 1; j >= 0 && v[j].value > t.value; j--)
            v[j + 1] = v[j];
        v[j + 1] = t;
    }
}

int main(void)
{
    static const char *const lines[] = {
        "x = 6 * 7",
        "y = x - 50",
        "z = (x + y) * (x - y) / 4",
        "w = -(z % 13) + y * y",
        "big = 123456 * 100 / 7",
        "x * 2 + z",
        "q = w / (y + 8)",
        "unknown + 1",
        "(1 + 2",
    };
    int i;
    for (i = 0; i < (int)(sizeof lines / sizeof lines[0]); i++) {
        /* Comparing with this count marks just the line that failed, while errors keeps growing
           over the run. */
        int before = errors;
        long v = run(lines[i]);
        printf("%-28s -> %ld%s\n", lines[i], v, errors != before ? " (error)" : "");
    }
    /* Sorting moves whole entries, links included, while the buckets keep their old addresses, so
       no lookup may follow it. */
    sort_by_value(pool, used);
    for (i = 0; i < used; i++)
        printf("%s=%ld ", pool[i].name, pool[i].value);
    printf("\nerrors %d\n", errors);
    /* The division by zero, the unknown name and the missing parenthesis make the exit status 3. */
    return errors;
}
