/* Returns of two shapes in one procedure: return_paths.wcode is this unit's W-code with
   the update of `taken` (LOD, LDC, ADD, STR) moved from before the first return of each
   procedure to after its RSTR, so that that return's value goes through the procedure's
   result temporary while the other return puts its value straight into the return
   register. The host runs the unit as it stands. */
int printf(const char *, ...);

static int taken;

static int choose(int a, int b)
{
    if (a > b) {
        taken = taken + 1;
        return a - b;
    }
    return a * b;
}

static double chooseReal(double x, int n)
{
    if (n > 2) {
        taken = taken + 10;
        return x * 0.5;
    }
    return x + n;
}

int main(void)
{
    int a, b;
    for (a = 0; a < 4; a++)
        for (b = 0; b < 4; b++)
            printf("choose %d %d: %d, %d\n", a, b, choose(a, b), (int)(chooseReal(a * 4.0, b) * 8.0));
    printf("taken %d\n", taken);
    return 0;
}
