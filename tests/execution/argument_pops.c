/* An early return that jumps to the end of the procedure while the path that falls into
   the end still has a call's pushed arguments on the stack: each path reaches the return
   with the stack as deep as it found it. */
int printf(const char *, ...);

static int counter;

static int sixSum(int a, int b, int c, int d, int e, int f)
{
    return a + b + c + d + e + f;
}

static int earlyReturn(int limit)
{
    int local = limit;
    int *at = &local;
    for (counter = 3; counter < limit; counter++)
        return counter * 10;
    *at = sixSum(1, 2, 3, 4, 5, 6);
    return local;
}

int main(void)
{
    int taken = earlyReturn(5), fallen = earlyReturn(1);
    printf("%d %d\n", taken, fallen);
    return taken + fallen;
}
