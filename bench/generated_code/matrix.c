/* A product of two 160 x 160 matrices of doubles, taken 6 times; a sum of some results. */
int printf(const char *format, ...);

#define N 160
static double a[N][N], b[N][N], c[N][N];

static void multiply(void)
{
    int i, j, k;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            /* The sum starts at zero for each cell, so nothing of the previous round's c carries
               over. */
            double sum = 0.0;
            for (k = 0; k < N; k++)
                sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
}

int main(void)
{
    int i, j, round;
    double trace = 0.0;
    for (i = 0; i < N; i++)
        for (j = 0; j < N; j++) {
            a[i][j] = (double)(i + j) / N;
            b[i][j] = (double)(i - j) / (N + 1);
        }
    for (round = 0; round < 6; round++) {
        multiply();
        /* 7 and 160 share no factor, so the 160 rows sample 160 different columns. */
        for (i = 0; i < N; i++)
            trace += c[i][(i * 7) % N];
        /* Changing one diagonal element of a makes the next round's product differ from this one. */
        a[round][round] += 1.0;
    }
    printf("%ld\n", (long)(trace * 1000.0));
    return 0;
}
