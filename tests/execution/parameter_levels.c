/* A procedure whose level changes while it is optimized: parameter_levels.wcode is this
   unit's W-code with an 'O' option record right after the ENT of lowered (level 1) and
   of raised (level 3), so that the level changes in the first walk of each. Each has
   five parameters, the first three arriving in registers, and uses every one of them
   before a loop, inside it and after it. The host runs the unit as it stands. */
int printf(const char *, ...);

static int lowered(int a, int b, int c, int d, int e)
{
    int i, s = a - b;
    for (i = 0; i < e; i++)
        s += a * i - b + c;
    return s * 100 + d - a + b * c;
}

static int raised(int a, int b, int c, int d, int e)
{
    int i, s = c * d;
    for (i = e; i > 0; i--)
        s += b * i + a - d;
    return s * 100 + e - a + b * c;
}

int main(void)
{
    printf("%d %d\n", lowered(1, 2, 3, 4, 5), raised(6, 7, 8, 9, 10));
    printf("%d %d\n", raised(-1, 2, -3, 4, 3), lowered(5, -4, 3, -2, 1));
    return 0;
}
