/* Small counting loops at every level: fills and copies of array elements, loops that
   only count, small bodies run a known number of times, counting down, NEQ tests, bounds
   relative to a variable, loops that run once, nested fills and copies, and loops whose
   counter a pointer or a call may change. Each prints what it computed. */
int printf(const char *, ...);

/* These arrays start as zero, so elements past a loop's end show an overrun: the first fill of ten
   prints ten -1 and then two 0. */
int a[40], b[40], m[4][10], n2[4][10];
short h[20];
/* The loops below write indices 0 to 48 at most, so text[49] stays zero and ends the string for
   %s. */
char text[50];
int g;

static void show(const char *name, const int *v, int count)
{
    int k;
    printf("%s:", name);
    for (k = 0; k < count; k++)
        printf(" %d", v[k]);
    printf("\n");
}

/* Changes the counter of the last loop in main from inside a call, so g has to be read again after
   it. */
static void bump(void) { g += 2; }

/* Hands back its argument, so a bound or fill value reaches the loops as a call's result and not
   as a literal. */
static int start(int k) { return k; }

static int counters[4][3][2];

/* The outer counter is an element of a static array that the inner loop's stores go
   through a pointer to. */
static int arrayCounter(void)
{
    int l[3][2];
    /* Both counters live in static storage and are read again for each store. They end at 3 and 2,
       and main prints them after the returned 5. */
    for (counters[3][0][1] = 0; counters[3][0][1] < 3; counters[3][0][1] += 1)
        for (g = 0; g < 2; g += 1)
            l[counters[3][0][1]][g] = 5;
    return l[2][1];
}

int main(void)
{
    int i, j, s, k, *p, *q, *pk;
    char *pc, *qc;
    unsigned u, un;
    char cf;
    int n = start(7);

    for (i = 0; i < 10; i++) a[i] = -1;
    printf("i=%d\n", i);
    show("fill 40 bytes", a, 12);
    for (i = 2; i < 10; i++) a[i] = 0;
    show("fill 32 bytes from a + 8", a, 12);
    for (i = 0; i < 10; i++) a[i] = 7 + i;
    for (i = 0; i < 10; i++) b[i] = a[i];
    printf("i=%d\n", i);
    show("copy", b, 12);
    p = a + 1;
    q = a;
    /* The target is one element ahead of the source, so each store feeds the next read. a[0] = 7
       spreads through a[10], which a block copy of the old values would not give. */
    for (i = 0; i < 10; i++) p[i] = q[i];
    show("overlapping copy", a, 12);
    for (i = 0; i < 49; i++) text[i] = (char)('a' + i % 26);
    pc = text + 1;
    qc = text;
    for (i = 0; i < 10; i++) pc[i] = qc[i];
    /* Again one element apart: text[19], a 't', spreads through text[29]. The next loop's ranges
       do not overlap, so it copies ten letters unchanged. */
    for (i = 0; i < 10; i++) (&text[20])[i] = text[i + 19];
    for (i = 0; i < 10; i++) (&text[31])[i] = text[i];
    printf("overlapping bytes: %s\n", text);
    for (i = 0; i < 20; i++) h[i] = 0;
    for (i = 0; i < 49; i++) text[i] = 'x';
    printf("h[19]=%d %s\n", h[19], text);

    for (i = 0; i < 1000000; i++)
        ;
    printf("counted to %d\n", i);
    /* The step jumps over the bound: i takes 0, 4, 8 and leaves with 12, not 10. */
    for (i = 0; i < 10; i += 4)
        ;
    printf("by fours to %d\n", i);
    for (i = n; i < n + 1000000; i++)
        ;
    printf("relative to n: %d\n", i);

    s = 0;
    for (i = 0; i < 33; i++) s += i * 3;
    printf("33 trips: %d %d\n", s, i);
    s = 0;
    for (i = 0; i < 40; i++) s += i * 3;
    printf("40 trips: %d %d\n", s, i);
    s = 0;
    /* A != test needs the step to land exactly on the bound. Here i goes 0, 2, 4, 6, 8, giving the
       sum 20, and stops at 10. */
    for (i = 0; i != 10; i += 2) s += i;
    printf("NEQ: %d %d\n", s, i);
    s = 0;
    for (i = 10; i > 0; i--) s += i * i;
    printf("down: %d %d\n", s, i);
    /* The >= 0 test needs a signed counter, which ends at -1. a[10] keeps the 7 from the
       overlapping copy. */
    for (i = 9; i >= 0; i--) a[i] = i;
    show("down fill", a, 11);
    s = 0;
    for (i = 30; i != 0; i -= 3) s += i;
    printf("NEQ down: %d %d\n", s, i);
    s = 0;
    /* The bounds lie above the largest int. The low three bits run 0 to 4, so s is 10. */
    for (u = 4000000000u; u < 4000000005u; u++) s += (int)(u & 7);
    printf("unsigned: %d %u\n", s, u);

    s = 0;
    for (i = n; i < n + 5; i++) s += i;
    printf("relative body: %d %d\n", s, i);
    for (i = 0; i < n; i++)
        ;
    printf("up to n: %d\n", i);
    k = start(-3);
    /* k is -3, so the body never runs and i stays 0. The do loop after it tests late and leaves i
       at 1. */
    for (i = 0; i < k; i++)
        ;
    printf("up to a negative bound: %d\n", i);
    i = 0;
    do
        i++;
    while (i < k);
    printf("do up to a negative bound: %d\n", i);
    for (i = 20; i > n; i--)
        ;
    printf("down to n: %d\n", i);
    for (i = 0; i != n; i++)
        ;
    printf("NEQ n: %d\n", i);
    for (i = 0; i <= n; i++)
        ;
    printf("up to n inclusive: %d\n", i);
    for (i = n - 3; i < n; i++) a[i] = i * 2;
    show("relative fill", a, 8);
    s = 0;
    for (i = n; i <= n + 4; i += 2) s += i;
    printf("relative by twos: %d %d\n", s, i);
    s = 0;
    /* i takes 17, 14, 11 and 8, which add up to 50, and leaves with 5, below n. */
    for (i = n + 10; i > n; i -= 3) s += i;
    printf("relative down: %d %d\n", s, i);
    s = 0;
    for (i = n; i != n + 6; i += 2) s += i;
    printf("relative NEQ: %d %d\n", s, i);
    s = 0;
    i = n;
    do {
        s += i;
        i++;
    } while (i < n + 3);
    printf("relative do: %d %d\n", s, i);
    k = n;
    /* i takes the old k before k moves to 9, so the loop adds 7 and 8. */
    i = k;
    k = k + 2;
    s = 0;
    while (i < k) {
        s += i;
        i++;
    }
    printf("bound moved after the start: %d %d\n", s, i);
    un = (unsigned)start(-2);
    s = 0;
    /* un is 4294967294 and un + 3 wraps to 1, so the first test fails and s stays 0. */
    for (u = un; u < un + 3; u++) s++;
    printf("unsigned bound that wraps: %d %u\n", s, u);
    un = (unsigned)start(3);
    s = 0;
    for (u = un; u < un + 3; u++) s += (int)u;
    printf("unsigned relative: %d %u\n", s, u);
    /* The test converts i to unsigned: after one pass -4 becomes 4294967292, which is not below
       10. Only b[0] is set, and b[1] and b[2] keep 8 and 9. */
    i = -5;
    do {
        b[i + 5] = 3;
        i++;
    } while (i < 10u);
    show("signed counter against an unsigned bound", b, 3);
    cf = (char)start('z');
    for (i = 0; i < 12; i++) text[i] = cf;
    printf("variable fill: %s\n", text);
    for (i = 0; i < 6; i++) h[i] = (short)n;
    printf("short variable fill: %d %d %d\n", h[0], h[5], h[6]);
    k = start(300);
    for (i = 0; i < 6; i++) a[i] = k;
    show("int variable fill", a, 7);
    k = arrayCounter();
    printf("counter in an array: %d %d %d\n", k, counters[3][0][1], g);
    for (i = 5; i < 6; i++) a[i] = 3;
    show("once", a, 8);
    s = 0;
    i = 0;
    do {
        s += 2;
        i++;
    } while (i < 1);
    printf("do once: %d %d\n", s, i);

    for (i = 0; i < 9; i++) {
        a[i] = i / 3;
        b[i] = i % 3;
    }
    show("i / 3", a, 9);
    show("i % 3", b, 9);

    for (j = 0; j < 4; j++)
        for (i = 0; i < 10; i++) m[j][i] = j + 1;
    for (j = 0; j < 4; j++)
        for (i = 0; i < 10; i++) n2[j][i] = m[j][i];
    show("nested fill", m[3], 10);
    show("nested copy", n2[2], 10);

    pk = &k;
    s = 0;
    /* The body and the loop step both add 1 to k, so ten is reached in 5 passes. */
    for (k = 0; k < 10; k++) {
        *pk += 1;
        s++;
    }
    printf("through a pointer: %d %d\n", s, k);
    s = 0;
    /* g grows by 3 a pass, through 0, 3, 6 and 9, so s is 4 and g ends at 12. */
    for (g = 0; g < 10; g++) {
        bump();
        s++;
    }
    printf("by a call: %d %d\n", s, g);
    return 0;
}
