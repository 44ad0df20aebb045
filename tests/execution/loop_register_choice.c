/* Loops whose locals live in registers for the whole loop: six variables of equal use, a
   loop that divides, a switch inside a loop, shared array addresses, a value only read, a
   return from inside the loop, char and short variables, and an outer loop's variable
   given up around an inner loop that leaves it alone. */
int printf(const char *, ...);

static int table[40];

static int sixEqual(int n)
{
    int i, a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
    for (i = 0; i < n; i++) {
        a += i;
        b += a;
        c ^= b;
        d -= c;
        e += d;
        f ^= e;
    }
    return a + b + c + d + e + f;
}

static int divides(int n)
{
    int i, q = 0, r = 0, k = 7;
    for (i = 1; i <= n; i++) {
        q += (n * 31 + i) / i;
        r += (q + k) % i;
        k += 3;
    }
    return q * 7 + r + k;
}

static int switchInside(int n)
{
    int i, odd = 0, even = 0, other = 0, last = 0;
    for (i = 0; i < n; i++) {
        switch (i % 4) {
        case 0: even += i; break;
        case 1: odd += i; break;
        case 3: other -= i; break;
        default: last = i; break;
        }
    }
    return odd * 1000 + even * 100 + other * 10 + last;
}

static int sharedAddresses(int n)
{
    int i, s = 0, t = 0, u = 0, v = 0, w = 0;
    for (i = 0; i < n; i++) {
        table[i] = table[i] + i;
        s += table[i];
        t += table[i] * 2;
        u ^= s + t;
        v += u & 15;
        w -= v;
    }
    return s + t + u + v + w;
}

static int readOnly(int n, int step)
{
    int i, k = step * 3, s = 0;
    for (i = 0; i < n; i++)
        s += k + i;
    return s + k;
}

static int returnsInside(int n, int limit)
{
    int i, s = 0;
    for (i = 0; i < n; i++) {
        s += i * 3;
        if (s > limit)
            return s + 1000;
    }
    return s;
}

static int narrow(int n)
{
    char c = 0;
    short h = 0;
    unsigned char u = 250;
    int i;
    for (i = 0; i < n; i++) {
        c += 3;
        h -= 700;
        u += 1;
    }
    return c * 100000 + h + u;
}

static int aroundInner(int n)
{
    int i, j, outer = 0, inner = 0;
    for (i = 0; i < n; i++) {
        outer += i;
        for (j = 0; j < i; j++)
            inner += j;
        outer ^= inner;
    }
    return outer * 1000 + inner;
}

/* Register parameters stepped in a loop that returns a constant from inside: the return
   value needs EAX while the parameters are the loop's variables. */
static int firstDifference(const char *a, const char *b)
{
    for (; *a == *b; a++, b++)
        if (*a == '\0')
            return 0;
    return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
}

int main(void)
{
    int n;
    printf("differences %d %d %d\n", firstDifference("-12345", "-12345"), firstDifference("ab", "ac"),
           firstDifference("b", "a"));
    for (n = 0; n < 12; n += 3) {
        printf("%d: %d %d %d %d\n", n, sixEqual(n), divides(n + 1), switchInside(n), sharedAddresses(n));
        printf("%d: %d %d %d %d %d\n", n, readOnly(n, n - 4), returnsInside(n, 20), returnsInside(n, 1000), narrow(n * 30),
               aroundInner(n));
    }
    return sixEqual(5) & 0x7f;
}
