/* Arrays of several dimensions indexed by variables, pointers to rows, arrays of arrays
   of structures, arrays passed to functions (as pointers), negative and unsigned
   indexes computed at run time, and loops that count down to zero with unsigned counters. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    /* The multiplication makes the result depend on the order of the values as well as on their
       sum, and the unsigned arithmetic wraps modulo 2^32. */
    checksum = (checksum + v) * 0x85ebca6bu;
}

static int cube[3][4][5];
static short plane[7][9];
struct Cell { char mark; int value; };
static struct Cell grid[5][6];

static int sumRow(const int row[5])
{
    int i, s = 0;
    for (i = 0; i < 5; i++)
        s += row[i] * (i + 1);
    return s;
}

static int sumPlane(short (*rows)[9], int n)
{
    int i, j, s = 0;
    /* Row i of plane adds 60 * (i - 3), so all seven rows cancel to 0, and so do rows 2 to 4. */
    for (i = 0; i < n; i++)
        for (j = 0; j < 9; j++)
            s += rows[i][j] * (j - 4);
    return s;
}

int main(void)
{
    int i, j, k, total = 0;
    unsigned u;
    int (*layer)[5];
    const int *middle;
    for (i = 0; i < 3; i++)
        for (j = 0; j < 4; j++)
            for (k = 0; k < 5; k++)
                cube[i][j][k] = i * 100 + j * 10 + k;
    for (i = 0; i < 7; i++)
        for (j = 0; j < 9; j++)
            plane[i][j] = (short)((i - 3) * (j + 1));
    for (i = 0; i < 5; i++)
        for (j = 0; j < 6; j++) {
            grid[i][j].mark = (char)('A' + i + j);
            grid[i][j].value = i * j - 7;
        }
    for (i = 0; i < 3; i++)
        for (j = 0; j < 4; j++)
            total += sumRow(cube[i][j]);
    layer = cube[2];
    /* Points at the value 122 inside a row, so that subscripts -2 to 2 stay in that row and give
       120 to 124. */
    middle = &cube[1][2][2];
    printf("cube %d %d %d %d %d\n", total, layer[3][4], middle[-2], middle[2], (int)(((const char *)&cube[2][3][4] - (const char *)cube) / (int)sizeof(int)));
    printf("plane %d %d\n", sumPlane(plane, 7), sumPlane(plane + 2, 3));
    total = 0;
    /* The test comes before the decrement, so the body sees u from 5 down to 0; a test of u >= 0
       would never fail. */
    for (u = 6; u-- > 0;)
        for (i = 4; i >= 0; i--)
            total += grid[i][u].value * (grid[i][u].mark - 'A');
    printf("grid %d\n", total);
    for (i = -2; i <= 2; i++) {
        int index = 2 + i;
        /* i + 3 runs from 1 to 5, so the columns are 2, 4, 6, 8 and 10; the remainders below bring
           them within each array's row, 10 becoming 1 for plane and 4 for grid. */
        unsigned column = (unsigned)(i + 3) * 2u;
        printf("index %d: %d %d %d\n", i, middle[i], plane[index + 2][column % 9u], grid[index][column % 6u].value);
        mix((unsigned)(middle[i] + plane[index + 2][column % 9u] + grid[index][column % 6u].value));
    }
    mix((unsigned)total);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
