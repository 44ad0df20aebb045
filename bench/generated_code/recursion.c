/* The Takeuchi function, tak(30, 20, 10), and the doubly recursive Fibonacci function, fib(32). */
int printf(const char *format, ...);

static int tak(int x, int y, int z)
{
    return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

static int fib(int n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int main(void)
{
    printf("%d %d\n", tak(30, 20, 10), fib(32));
    return 0;
}
