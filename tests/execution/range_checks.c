/* Indexes checked against their bounds: range_checks.wcode is this unit's W-code with
   each "if (index out of range) goto handler;" removed and its IXA given the range check
   (the five-word form: element size, check flag 1, lower bound, upper bound, handler)
   that jumps to the handler label when the index fails, the front end writing no
   checked IXA. The host runs the unit as it stands. */
int printf(const char *, ...);

static int table[4] = {10, 20, 30, 40};
static short offsets[6] = {-3, -2, -1, 0, 1, 2};

/* Bounds 0 to 3, the handler a label of the procedure. */
static int element(int i)
{
    if ((unsigned)i >= 4u)
        goto outside;
    return table[i];
outside:
    return -1;
}

/* Bounds 2 to 7 of an array indexed from 2, the handler a label after a loop. */
static int sum(int from, int to)
{
    int total = 0, i;
    for (i = from; i <= to; i++) {
        if ((unsigned)(i - 2) >= 6u)
            goto outside;
        total += offsets[i - 2];
    }
    return total;
outside:
    return 1000 + i;
}

int main(void)
{
    int k;
    for (k = -2; k < 7; k++)
        printf("element %d: %d\n", k, element(k));
    printf("sums %d %d %d %d\n", sum(2, 7), sum(3, 5), sum(1, 4), sum(6, 9));
    return 0;
}
