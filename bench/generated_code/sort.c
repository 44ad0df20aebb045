/* Quicksort (insertion sort below 16 elements) of 200,000 pseudo-random ints, 15 times. */
int printf(const char *format, ...);

#define COUNT 200000
static int values[COUNT];
static unsigned long seed = 12345;

/* Drops the low 8 bits, which repeat with short periods in such a generator, and keeps 23 bits:
   results run from 0 to 8388607, never negative. */
static int next(void)
{
    seed = seed * 1103515245UL + 12345UL;
    return (int)((seed >> 8) & 0x7FFFFF);
}

static void sort(int *v, int low, int high)
{
    while (high - low > 16) {
        int pivot = v[(low + high) / 2], i = low, j = high, t;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            /* Equal elements are swapped too, so both indexes move on and the partition loop ends. */
            if (i <= j) {
                t = v[i]; v[i] = v[j]; v[j] = t;
                i++; j--;
            }
        }
        /* Recursing into the smaller part and looping on the larger one keeps the recursion depth
           logarithmic, even when the pivots split badly. */
        if (j - low < high - i) {
            sort(v, low, j);
            low = i;
        } else {
            sort(v, i, high);
            high = j;
        }
    }
    {
        /* What is left has at most 17 elements; an empty or one-element range passes through
           untouched. */
        int i, j, t;
        for (i = low + 1; i <= high; i++) {
            t = v[i];
            for (j = i - 1; j >= low && v[j] > t; j--)
                v[j + 1] = v[j];
            v[j + 1] = t;
        }
    }
}

int main(void)
{
    unsigned long check = 0;
    int round, i;
    for (round = 0; round < 15; round++) {
        for (i = 0; i < COUNT; i++)
            values[i] = next();
        sort(values, 0, COUNT - 1);
        for (i = 0; i < COUNT; i += 1000)
            check = check * 31 + (unsigned long)values[i];
    }
    printf("%lu\n", check);
    return 0;
}
