/* Register parameters that stay in the registers they arrive in, and those stored at
   entry: an address-taken first parameter (a prototyped procedure keeps the later ones
   in their registers, one whose arguments may lie in memory stores them all), a
   parameter used after three calls, one used only in the first block, one whose last
   use is inside a loop, parameters written on some paths, and byte and word parameters;
   parameters passed on to calls in other argument registers, and a call with register
   arguments inside a parameter's range, and a switch inside the range. Each case prints what the parameters reach. */
int printf(const char *, ...);

static int bump(int *p, int by) { *p += by; return *p; }

static int taken_first(int a, int b, int c)
{
    int s = bump(&a, b);
    return s * 10 + a - c + b;
}

static int unprototyped(a, b, c)
    int a, b, c;
{
    int s = bump(&a, c);
    return s * 100 + a * b - c;
}

static int twice(int x) { return x * 2; }

static int after_calls(int a, int b, int c)
{
    int s = twice(a);
    s += twice(b);
    s += twice(c);
    return s * 1000 + a * 100 + b * 10 + c;
}

static int first_block_only(int a, int b, int c)
{
    int i, s = a * b - c;
    for (i = 0; i < 3; i++)
        s = s * 3 + i;
    return s;
}

static int last_use_in_loop(int a, int n, int c)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        if (i & 1)
            s += a;
        else
            s -= c;
    }
    return s * 7;
}

static int nested_loops(int a, int b, int n)
{
    int i, j, s = 0;
    for (i = 0; i < n; i++)
        for (j = 0; j < i; j++)
            s += a * j - b;
    return s + a;
}

static int written(int a, int b, int c)
{
    if (a > b)
        a = b - c;
    else
        b = a + c;
    while (c > 0) {
        a += b;
        c--;
    }
    return a * 10 + b + c;
}

static int pair(int x, int y) { return x * 10 - y; }

static int passed_on(int a, int b, int c)
{
    int s = pair(b, a);
    s += pair(a, c) * 3;
    return s + a - b + c;
}

static int call_in_range(int a, int b, int n)
{
    int i, s = 0;
    for (i = 0; i < n; i++)
        s += pair(i, b) + a;
    return s - b;
}

static int switched(int k, int a, int b)
{
    switch (k) {
    case 0: return a + b;
    case 1: a = a * 3; break;
    case 2: b = b - a; break;
    default: return k;
    }
    return a * 100 + b;
}

static int switch_in_range(int k, int a, int b)
{
    switch (k) {
    case 0: a = 7; break;
    case 1: a += k * b; break;
    case 2: b -= 3; break;
    case 5: a = a << (b & 7); break;
    case 6: a = b / (a | 1); break;
    }
    return a * 5 + k - b;
}

/* Returns before the parameters' last uses, one of them from inside a switch whose
   dispatch adjusts the selector k, and a sum of a parameter and k returned there. */
static int early_returns(int k, int a, int b)
{
    if (a < 0)
        return b;
    switch (k) {
    case 'a': case 'b': case 'c':
        return a + k;
    case '0': case '1':
        break;
    default:
        if (b == 0)
            return a;
    }
    return a * b + k;
}

static int narrow(char c, short s, unsigned char u)
{
    int i, t = 0;
    for (i = 0; i < 4; i++)
        t += c * i + s - u;
    c = (char)(c + 1);
    s = (short)(s * 2);
    return t * 1000 + c + s + u;
}

static unsigned pointer_walk(const char *p, int n, unsigned h)
{
    while (n-- > 0)
        h = h * 31u + (unsigned char)*p++;
    return h;
}

int main(void)
{
    printf("%d %d\n", taken_first(3, 4, 5), taken_first(-7, 2, 9));
    printf("%d %d\n", unprototyped(3, 4, 5), unprototyped(-7, 2, 9));
    printf("%d %d\n", after_calls(1, 2, 3), after_calls(-4, 5, -6));
    printf("%d %d\n", first_block_only(2, 3, 4), first_block_only(-5, 6, 7));
    printf("%d %d %d\n", last_use_in_loop(3, 5, 2), last_use_in_loop(-4, 0, 1), last_use_in_loop(9, 8, -3));
    printf("%d %d\n", nested_loops(3, 1, 5), nested_loops(-2, 4, 7));
    printf("%d %d %d\n", written(5, 2, 3), written(1, 6, 2), written(4, 4, 0));
    printf("%d %d\n", passed_on(3, 4, 5), passed_on(-7, 2, 9));
    printf("%d %d %d\n", call_in_range(3, 4, 5), call_in_range(-1, 2, 0), call_in_range(6, -5, 9));
    printf("%d %d %d %d\n", switched(0, 3, 4), switched(1, 3, 4), switched(2, 3, 4), switched(7, 3, 4));
    printf("%d %d %d %d %d %d\n", switch_in_range(0, 3, 4), switch_in_range(1, 3, 4), switch_in_range(2, 3, 4),
           switch_in_range(5, 3, 4), switch_in_range(6, 3, 40), switch_in_range(9, 3, 4));
    printf("%d %d %d %d %d\n", early_returns('b', 3, 4), early_returns('1', 3, 4), early_returns('z', 3, 0),
           early_returns('z', 3, 4), early_returns('a', -1, 9));
    printf("%d %d\n", narrow(5, 300, 200), narrow(3, -2, 7));
    printf("%u\n", pointer_walk("placement", 9, 7u));
    return 0;
}
