/* Checked indexes that the integer folder meets: folded_range_checks.wcode is this unit's
   W-code with each "if (index out of range) goto outside;" removed and its IXA given the
   range check (element size, check flag 1, lower bound 0, upper bound 4, the label
   outside), the front end writing no checked IXA. A constant index, an index plus a
   constant and an element of 3 bytes each keep their check. The host runs the unit as
   it stands. */
int printf(const char *, ...);

struct three { char c[3]; };

static int table[4] = {10, 20, 30, 40};
static struct three triples[4] = {{"ab"}, {"cd"}, {"ef"}, {"gh"}};
static int after[4] = {-7, -8, -9, -10};

static int second(void)
{
    if ((unsigned)1 >= 4u)
        goto outside;
    return table[1];
outside:
    return -1;
}

static int fifth(void)
{
    if ((unsigned)4 >= 4u)
        goto outside;
    return table[4];
outside:
    return -1;
}

static int next(int i)
{
    if ((unsigned)(i + 1) >= 4u)
        goto outside;
    return table[i + 1];
outside:
    return -1;
}

static int triple(int i)
{
    if ((unsigned)i >= 4u)
        goto outside;
    return triples[i].c[1];
outside:
    return -1;
}

int main(void)
{
    int k;
    printf("second %d, fifth %d\n", second(), fifth());
    for (k = -2; k < 6; k++)
        printf("next %d: %d, triple %d: %d\n", k, next(k), k, triple(k));
    return after[0] == -7 ? 0 : 1;
}
