/* Loop programs that every level must run alike: nested loops, calls and returns inside
   loops, parameters used across several loops, switches inside loops, char and short
   counters, globals changed by a callee and through a pointer while a loop runs, and a
   loop that divides, and values that a loop variable's store shares with later
   statements. Each prints what it computed. */
int printf(const char *, ...);

int grid[6][7];
int counter;
int *where;
short shorts[40];
int squares[8] = {0, 1, 4, 9, 16, 25, 36, 49};
char text[] = "loops at every level";

static int bump(int by)
{
    counter += by;
    return counter;
}

static int nested(int rows, int columns)
{
    int r, c, s;
    s = 0;
    for (r = 0; r < rows; r++)
        for (c = 0; c < columns; c++) {
            /* Numbers the cells row by row; with 6 rows of 7 the last cell gets 5 * 7 + 6 = 41. */
            grid[r][c] = r * columns + c;
            s += grid[r][c] * (r + 1);
        }
    return s;
}

static int triangle(int n)
{
    int i, j, s;
    s = 0;
    for (i = 0; i < n; i++) {
        j = i;
        while (j > 0) {
            s += i * j;
            j--;
        }
    }
    return s;
}

static int callsInside(int n)
{
    int i, s;
    s = 0;
    counter = 0;
    for (i = 0; i < n; i++)
        s += bump(i) * 2 + counter;
    return s;
}

static int returnsInside(int *v, int n, int wanted)
{
    int i;
    for (i = 0; i < n; i++)
        if (v[i] == wanted)
            return i * 10;
    return -1;
}

/* With 3, 4 and 5 the loops take s to 12, then -8, then -1581, and the result is -1569. */
static int acrossLoops(int a, int b, int c)
{
    int i, s;
    s = 0;
    for (i = 0; i < a; i++)
        s += b;
    for (i = 0; i < b; i++)
        s -= c;
    for (i = c; i > 0; i--)
        s = s * 3 + a;
    return s + a + b + c;
}

static int switchInside(int n)
{
    int i, s;
    s = 0;
    for (i = 0; i < n; i++) {
        switch (i % 5) {
        case 0:
            s += 1;
            break;
        case 1:
            s *= 2;
            break;
        case 3:
            s -= i;
            /* Goes straight to the loop's i++ and skips the s += 3 below, while each break leaves
               only the switch. */
            continue;
        default:
            s ^= i;
        }
        s += 3;
    }
    return s;
}

static int charCounter(void)
{
    char c;
    int s;
    s = 0;
    for (c = 'a'; c <= 'z'; c++)
        s = (s * 7 + c) % 100003;
    return s;
}

static int signedCharWraps(void)
{
    signed char c;
    int s, k;
    s = 0;
    c = 120;
    for (k = 0; k < 20; k++) {
        s += c * 3;
        /* 127 + 1 does not fit and wraps to -128, so the twenty passes see 120 to 127, then -128
           to -117. */
        c++;
    }
    return s;
}

static int shortCounter(void)
{
    short h;
    int s;
    s = 0;
    for (h = 0; h < 40; h++) {
        /* From h = 33 the product exceeds a short: 33000 is stored as -32536. */
        shorts[h] = (short)(h * 1000);
        s += shorts[h] / 7;
    }
    return s;
}

static int unsignedShortWraps(void)
{
    unsigned short u;
    int s, k;
    s = 0;
    u = 65530;
    for (k = 0; k < 12; k++) {
        /* u is promoted to int first, so 65535 adds 131070 in full; the u++ after it wraps to 0. */
        s += u * 2;
        u++;
    }
    return s;
}

static int throughPointer(int n)
{
    int i, s;
    s = 0;
    where = &counter;
    counter = 5;
    for (i = 0; i < n; i++) {
        /* where points at counter, so the store below changes what the next pass must read here:
           5, 5, 6, 8, 11, 15 for n = 6. */
        s += counter;
        *where = *where + i;
    }
    return s * 100 + counter;
}

/* For 30 and 7 the quotients sum to 850 and the remainders to 95, giving 850095; d must not be 0. */
static int divides(int n, int d)
{
    int i, q, r;
    q = 0;
    r = 0;
    for (i = 1; i <= n; i++) {
        q += (i * 13) / d;
        r += (i * 13) % d;
    }
    return q * 1000 + r;
}

static int textLength(const char *p)
{
    int n;
    n = 0;
    while (*p++)
        n++;
    return n;
}

static int sharedValues(void)
{
    int i, s, u, w;
    char c;
    s = 0;
    u = 0;
    w = 0;
    c = 0;
    for (i = 0; i < 8; i++) {
        s = s ^ squares[i] ^ (s >> 3);
        u += s;
        s = squares[i] * 3 + 1;
        u += squares[i] * 3 + 1;
        s = s * 2 + (s >> 2);
        /* s was changed just above, so the shared value squares[i] * 3 + 1 can no longer be taken
           from it. */
        w += squares[i] * 3 + 1;
        /* The mask keeps the value in 0 to 63, so it fits a char of either signedness and c equals
           the int expression below. */
        c = squares[i] * 37 & 63;
        w += (squares[i] * 37 & 63) + c;
    }
    return s * 7 + u * 3 + w + c;
}

int main(void)
{
    int v[8];
    int k;
    for (k = 0; k < 8; k++)
        v[k] = k * k;
    /* The call has its own statement because the order of evaluating arguments is unspecified and
       grid[5][6] must be read after it. */
    k = nested(6, 7);
    printf("nested: %d %d\n", k, grid[5][6]);
    printf("triangle: %d %d\n", triangle(9), triangle(1));
    k = callsInside(8);
    printf("calls inside: %d counter=%d\n", k, counter);
    printf("returns inside: %d %d\n", returnsInside(v, 8, 25), returnsInside(v, 8, 26));
    printf("across loops: %d %d\n", acrossLoops(3, 4, 5), acrossLoops(0, 2, 0));
    printf("switch inside: %d\n", switchInside(23));
    printf("char counter: %d %d\n", charCounter(), signedCharWraps());
    printf("short counter: %d %d\n", shortCounter(), unsignedShortWraps());
    printf("through pointer: %d\n", throughPointer(6));
    printf("divides: %d\n", divides(30, 7));
    printf("text: %d\n", textLength(text));
    printf("shared values: %d\n", sharedValues());
    return 0;
}
