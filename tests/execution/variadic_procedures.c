/* Procedures with an open parameter list that read only their named parameters: one to
   four of them, of int, pointer and double kinds, called with and without further
   arguments, directly and through pointers, so that the named ones arrive in the
   argument registers and the entry's spill of the caller's register arguments runs
   before they are read. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = (checksum ^ v) * 0x01000193u;
}

static int firstInt(int a, ...) { return a; }
static int twoInts(int a, int b, ...) { return a * 100 + b; }
static int threeInts(int a, int b, int c, ...) { return a * 10000 + b * 100 + c; }
static int fourInts(int a, int b, int c, int d, ...) { return ((a * 10 + b) * 10 + c) * 10 + d; }

/* Writes the characters of a string into a buffer, as a formatter would. */
static int copyOut(char *out, const char *from, ...)
{
    int n = 0;
    while (from[n]) {
        out[n] = from[n];
        n++;
    }
    out[n] = 0;
    return n;
}

static int pointers(int *p, const char *s, int *q, ...) { return *p + s[1] * 100 + *q * 10000; }
static int fourPointers(int *p, int *q, int *r, int *s, ...) { return *p - *q + *r * *s; }

static double firstDouble(double x, ...) { return x; }
static double twoDoubles(double x, double y, ...) { return x * 4.0 - y; }
static double mixedNamed(int a, double x, int *p, double y, ...) { return a + x * 2.0 + *p * 8.0 + y * 16.0; }
static int doubleThenInts(double x, int a, int b, ...) { return (int)(x * 10.0) + a * 1000 + b * 100000; }

static int (*volatile intsThroughPointer)(int, int, int, int, ...) = fourInts;
static int (*volatile textThroughPointer)(char *, const char *, ...) = copyOut;
static double (*volatile mixedThroughPointer)(int, double, int *, double, ...) = mixedNamed;

int main(void)
{
    char buffer[32];
    int one = 1, two = 2, three = 3, four = 4;
    mix(firstInt(42));
    mix(firstInt(43, 7, 8.5));
    mix(twoInts(1, 2));
    mix(twoInts(3, 4, 5, 6));
    mix(threeInts(7, 8, 9));
    mix(threeInts(10, 11, 12, 13.5, &one));
    mix(fourInts(1, 2, 3, 4));
    mix(fourInts(5, 6, 7, 8, 9, 10));
    mix(copyOut(buffer, "spill"));
    mix(buffer[0] + buffer[4]);
    mix(copyOut(buffer, "arguments %d", 12, 2.5));
    mix(buffer[10]);
    mix(pointers(&one, "xyz", &two));
    mix(pointers(&three, "abc", &four, &one, 5));
    mix(fourPointers(&one, &two, &three, &four));
    mix(fourPointers(&four, &three, &two, &one, 6.25));
    mix((unsigned)(firstDouble(2.5) * 8.0));
    mix((unsigned)(firstDouble(3.25, 1, 2.0) * 8.0));
    mix((unsigned)twoDoubles(1.5, 0.5));
    mix((unsigned)twoDoubles(10.0, 2.0, 3.0, 4));
    mix((unsigned)mixedNamed(1, 2.5, &three, 0.25));
    mix((unsigned)mixedNamed(5, 1.5, &four, 1.0, 7, 8.0));
    mix((unsigned)doubleThenInts(4.5, 6, 7));
    mix((unsigned)doubleThenInts(1.25, 2, 3, 4, 5.0));
    mix(intsThroughPointer(2, 4, 6, 8));
    mix(intsThroughPointer(1, 3, 5, 7, 9, 11.5));
    mix(textThroughPointer(buffer, "pointer", 1, 2, 3));
    mix(buffer[0] + buffer[6]);
    mix((unsigned)mixedThroughPointer(3, 0.75, &two, 2.5));
    mix((unsigned)mixedThroughPointer(4, 1.25, &one, 0.5, 6, 7.0, &three));
    printf("%s %d %d %d %d\n", buffer, firstInt(99, 1), fourInts(9, 8, 7, 6, 5),
           (int)twoDoubles(3.0, 1.0, 2), (int)(mixedNamed(2, 0.5, &two, 0.125, 1) * 8.0));
    printf("checksum %u\n", checksum);
    return 0;
}
