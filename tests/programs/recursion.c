/* Recursion: factorial, Ackermann's function and a quicksort of an array. */
static unsigned long factorial(unsigned int n)
{
    return n <= 1 ? 1ul : n * factorial(n - 1);
}

static int ackermann(int m, int n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    /* The inner call finishes first and supplies the new n; 2 and 3 give 9. */
    return ackermann(m - 1, ackermann(m, n - 1));
}

static void swap(int *a, int *b)
{
    int t = *a;
    *a = *b;
    *b = t;
}

static void quicksort(int *v, int low, int high)
{
    int i;
    int last;
    if (low >= high)
        return;
    /* Using the middle element as pivot splits sorted input evenly. */
    swap(&v[low], &v[(low + high) / 2]);
    last = low;
    /* Up to last, the elements after low are smaller than the pivot; those from there to i - 1 are
       not. */
    for (i = low + 1; i <= high; i++)
        if (v[i] < v[low])
            swap(&v[++last], &v[i]);
    /* Puts the pivot in its final place, so neither call below includes it and both ranges shrink. */
    swap(&v[low], &v[last]);
    quicksort(v, low, last - 1);
    quicksort(v, last + 1, high);
}

int data[10];

int main(void)
{
    int i;
    for (i = 0; i < 10; i++)
        data[i] = (i * 7919) % 101;
    quicksort(data, 0, 9);
    for (i = 1; i < 10; i++)
        if (data[i - 1] > data[i])
            return 1;
    return factorial(10) == 3628800ul && ackermann(2, 3) == 9 ? 0 : 2;
}
