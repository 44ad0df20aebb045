/* Large frames and plain characters: a recursive function with a local array of nine
   thousand characters, plain char arithmetic (unsigned here), and an enumeration with
   values of both signs. */
int printf(const char *format, ...);

enum color { RED = 3, GREEN, BLUE = -2 };

static int deep(int n)
{
    char big[9000];
    int i, s = 0;
    for (i = 0; i < 9000; i++)
        big[i] = (char)(i + n);
    for (i = 0; i < 9000; i += 97)
        s += big[i];
    return n > 0 ? s + deep(n - 1) : s;
}

int main(void)
{
    enum color c = GREEN;
    char minus = (char)-1;
    printf("deep %d\n", deep(3));
    printf("plain %d %d\n", minus, minus > 0);
    printf("enum %d %d\n", c + BLUE, c * BLUE);
    return 0;
}
