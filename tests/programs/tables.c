/* Initializers: scalars, arrays, strings, nested structures and a table of operations. */
struct operation {
    char symbol;
    const char *name;
    int (*apply)(int, int);
};

static int add(int a, int b) { return a + b; }
static int subtract(int a, int b) { return a - b; }
static int multiply(int a, int b) { return a * b; }

static const struct operation operations[] = {
    { '+', "add", add },
    { '-', "subtract", subtract },
    { '*', "multiply", multiply }
};

/* Elements without an initializer are zero, here the last four; letters and boxes below depend on
   the same rule. */
static int primes[10] = { 2, 3, 5, 7, 11, 13 };
static char greeting[] = "hi there";
static char letters[4] = { 'a', 'b' };
/* The null pointer ends the list for the loop in main. */
static const char *words[] = { "zero", "one", "two", 0 };
struct box { struct { short w, h; } size; unsigned char tag[3]; } boxes[2][2] = {
    { { { 1, 2 }, "ab" }, { { 3, 4 } } },
    { { { 5 } } }
};
static double scale = 1.5;
static long big = 1L << 20;
static int *second = &primes[1];

int main(void)
{
    int i;
    int sum = 0;
    /* Must not exceed 3, the size of local, which the loop over operations indexes with the same
       i. */
    int n = sizeof operations / sizeof operations[0];
    int local[3];
    struct box copy;

    copy = boxes[0][0];
    for (i = 0; i < 3; i++)
        local[i] = i + 1;
    /* Adds 1 + 10, 2 - 10 and 3 * 10, which makes 33. */
    for (i = 0; i < n; i++)
        sum += operations[i].apply(local[i], 10);
    /* With ASCII codes the three words add 11 + 2, 0 + 3 and 5 + 5, bringing sum to 59. */
    for (i = 0; words[i] != 0; i++)
        sum += words[i][0] - 'o' + (i < 10 ? primes[i] : 0);
    /* The size counts the NUL, so size - 2 is the index of the last visible character: 9 - 2 = 7. */
    if (greeting[sizeof greeting - 2] != 'e' || letters[3] != 0)
        return 1;
    if (copy.size.h != 2 || boxes[1][0].size.w != 5 || boxes[1][1].tag[0] != 0)
        return 2;
    return sum != 0 && scale > 1.0 && big > 0 && *second == 3 ? 0 : 3;
}
