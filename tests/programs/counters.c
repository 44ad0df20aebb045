/* Counting and arithmetic helpers: loops, calls, locals, recursion and remainders. */
static int table[16];
static int total;

static int square(int x)
{
    return x * x;
}

/* Each call swaps in the remainder until b is zero: 84, 36 becomes 36, 12, then 12, 0, which gives
   12. */
static int gcd(int a, int b)
{
    if (b == 0)
        return a;
    return gcd(b, a % b);
}

static int digits(int n)
{
    /* Starting at one gives 0 to 9 a single digit without entering the loop; 12345 is divided four
       times and yields 5. */
    int count = 1;
    while (n >= 10) {
        n = n / 10;
        count++;
    }
    return count;
}

static void fill(int start)
{
    int i;
    for (i = 0; i < 16; i++)
        table[i] = start + square(i);
}

static int sum(void)
{
    int i, s = 0;
    for (i = 0; i < 16; i++)
        s += table[i];
    return s;
}

static int count_odd(void)
{
    int i, odd = 0;
    for (i = 0; i < 16; i++)
        if (table[i] % 2 != 0)
            odd++;
    return odd;
}

static int largest(void)
{
    int i, best = table[0];
    for (i = 1; i < 16; i++)
        if (table[i] > best)
            best = table[i];
    return best;
}

static void add(int value)
{
    total = total + value;
}

/* Returns the value held before the increment, so with k at 3 the caller adds 3 and k becomes 4. */
static int bump(int *p)
{
    return (*p)++;
}

static int factorial(int n)
{
    if (n <= 1)
        return 1;
    return n * factorial(n - 1);
}

/* The running sum travels in acc, so nothing is left to do after the inner call; 10 and 0 give 55.
   A negative n would miss the zero test. */
static int countdown(int n, int acc)
{
    if (n == 0)
        return acc;
    return countdown(n - 1, acc + n);
}

static int mix(int a, int b)
{
    int q = a / b, r = a % b;
    return q * 10 + r;
}

int main(void)
{
    int k = 3;
    /* The table must be filled before sum, count_odd and largest read it. */
    fill(1);
    add(sum());
    add(count_odd());
    add(largest());
    add(gcd(84, 36));
    add(digits(12345));
    add(bump(&k));
    add(factorial(5));
    add(countdown(10, 0));
    add(mix(47, 5));
    return total == 0;
}
