/* Backtracking: the eight queens counted and the first solution printed, the
   permutations of five items in order, and a flood fill of a small grid. */
int printf(const char *format, ...);
int putchar(int c);

static int column[8];
static int solutions;
static int first[8];

/* Checks the rows above for the same column and both diagonals: a queen at row 0, column 0 rules
   out row 2, column 2, since both differences are -2. */
static int safe(int row, int col)
{
    int r;
    for (r = 0; r < row; r++) {
        int c = column[r];
        if (c == col || c - col == r - row || c - col == row - r)
            return 0;
    }
    return 1;
}

/* Nothing is undone after a placement, because safe reads only rows before the current one and the
   next choice overwrites column[row]. */
static void place(int row)
{
    int col;
    if (row == 8) {
        if (solutions++ == 0)
            for (col = 0; col < 8; col++)
                first[col] = column[col];
        return;
    }
    for (col = 0; col < 8; col++)
        if (safe(row, col)) {
            column[row] = col;
            place(row + 1);
        }
}

static int items[5];
static int used[5];
static int permutations;
static long signature;

/* Trying the items in rising order at each depth yields the 120 permutations in ascending order,
   which signature depends on. */
static void permute(int depth)
{
    int i;
    if (depth == 5) {
        permutations++;
        signature = signature * 31 + items[0] * 10000 + items[1] * 1000 + items[2] * 100 + items[3] * 10 + items[4];
        signature %= 1000003L;
        return;
    }
    for (i = 0; i < 5; i++)
        if (!used[i]) {
            used[i] = 1;
            items[depth] = i;
            permute(depth + 1);
            /* Frees the item again for later positions; without it only the first permutation
               would be completed. */
            used[i] = 0;
        }
}

/* Nine characters fill each row and leave no terminator, so rows are printed one character at a
   time. */
static char grid[6][9] = {
    "#########",
    "#..#....#",
    "#..#.##.#",
    "#....#..#",
    "######..#",
    "#########",
};

/* Counts the open cells joined by their sides. Marking a cell before the calls stops them from
   coming back to it, and the solid border keeps the indices inside the grid. From row 1, column 1
   it reaches 18 cells. */
static int fill(int r, int c)
{
    if (grid[r][c] != '.')
        return 0;
    grid[r][c] = 'o';
    return 1 + fill(r + 1, c) + fill(r - 1, c) + fill(r, c + 1) + fill(r, c - 1);
}

int main(void)
{
    int i, j;
    place(0);
    printf("queens %d:", solutions);
    for (i = 0; i < 8; i++)
        printf(" %d", first[i]);
    printf("\n");
    permute(0);
    printf("permutations %d %ld\n", permutations, signature);
    printf("filled %d\n", fill(1, 1));
    for (i = 0; i < 6; i++) {
        for (j = 0; j < 9; j++)
            putchar(grid[i][j]);
        putchar('\n');
    }
    return solutions % 256;
}
