/* Two-dimensional arrays, pointer walks and many live values in nested loops: a
   matrix product, a transpose through pointers, an insertion sort with a comparison
   function and a checksum; printed row by row. */
int printf(const char *format, ...);

#define N 4

static int a[N][N], b[N][N], c[N][N];

static void fill(int m[N][N], int seed)
{
    int i, j;
    /* The remainder keeps entries between -5 and 5 for the non-negative seeds used here. */
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++)
            m[i][j] = (i * 7 + j * 3 + seed) % 11 - 5;
}

/* The result must be a separate matrix from x and y, because their entries are still read after
   parts of z are written. */
static void multiply(int x[N][N], int y[N][N], int z[N][N])
{
    int i, j, k;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            int s = 0;
            for (k = 0; k < N; k++)
                s += x[i][k] * y[k][j];
            z[i][j] = s;
        }
}

/* Takes the matrix as a flat row of n * n values. Starting j past the diagonal swaps each pair
   once; a full range would swap them back. With n = 4, row 0 column 1 trades places with element
   4. */
static void transpose(int *m, int n)
{
    int *p, *q, t;
    int i, j;
    for (i = 0; i < n; i++)
        for (j = i + 1; j < n; j++) {
            p = m + i * n + j;
            q = m + j * n + i;
            t = *p;
            *p = *q;
            *q = t;
        }
}

/* Positive when x is the smaller, which makes sort put larger values first. The subtraction relies
   on values small enough not to overflow. */
static int descending(const int *x, const int *y)
{
    return *y - *x;
}

/* Insertion sort: v[0] to v[i - 1] are in order before each pass. The key is copied out because
   shifting overwrites its slot, and order must return a positive number when its first argument
   belongs after the second. */
static void sort(int *v, int n, int (*order)(const int *, const int *))
{
    int i, j, key;
    for (i = 1; i < n; i++) {
        key = v[i];
        for (j = i - 1; j >= 0 && order(&v[j], &key) > 0; j--)
            v[j + 1] = v[j];
        v[j + 1] = key;
    }
}

static unsigned int checksum(const int *v, int n)
{
    unsigned int h = 2166136261u;
    const int *end = v + n;
    /* Mixing one value at a time makes the result depend on their order, and unsigned
       multiplication wraps without undefined behaviour. */
    while (v < end) {
        h ^= (unsigned int)*v++;
        h *= 16777619u;
    }
    return h;
}

static unsigned int pressure(unsigned int n)
{
    unsigned int a0 = 1, a1 = 2, a2 = 3, a3 = 4, a4 = 5, a5 = 6, a6 = 7, a7 = 8;
    unsigned int i;
    for (i = 0; i < n; i++) {
        /* Each line uses values already changed in this round, so the order of the statements is
           part of the result. */
        a0 += a7 * 3;
        a1 ^= a0 + i;
        a2 -= a1 >> 2;
        a3 += a2 * a0;
        a4 = a4 * 5 + a3;
        a5 -= a4 & 255;
        a6 += a5 | i;
        a7 = a6 - a1;
    }
    return a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7;
}

int main(void)
{
    int i;
    fill(a, 1);
    fill(b, 4);
    multiply(a, b, c);
    for (i = 0; i < N; i++)
        printf("row %d: %d %d %d %d\n", i, c[i][0], c[i][1], c[i][2], c[i][3]);
    transpose(&c[0][0], N);
    printf("transposed %d %d\n", c[0][1], c[1][0]);
    /* The rows lie one after another in memory, so the matrix sorts as 16 values: c[1][2] is then
       element 6 and c[3][3] the smallest. */
    sort(&c[0][0], N * N, descending);
    printf("sorted %d %d %d\n", c[0][0], c[1][2], c[3][3]);
    printf("checksum %x\n", checksum(&c[0][0], N * N));
    printf("pressure %u %u\n", pressure(10), pressure(100));
    return 0;
}
