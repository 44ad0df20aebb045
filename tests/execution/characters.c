/* Characters and strings: every escape sequence, octal and hexadecimal escapes, adjacent
   literals joined, sizes of literals and arrays, characters as small integers in
   arithmetic and comparisons, signed and unsigned char values above 127, enumerations
   and their arithmetic, and sizeof of types and expressions. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    /* Order counts as well as content, and unsigned overflow simply wraps. */
    checksum = checksum * 31u + v;
}

static void codes(const char *what, const char *s, int n)
{
    int i;
    printf("%s %d:", what, n);
    /* Goes by count rather than stopping at a zero, because numeric has zero bytes inside it. */
    for (i = 0; i < n; i++) {
        /* Without the cast, \200 in a signed char would print as ffffff80. */
        printf(" %x", (unsigned char)s[i]);
        mix((unsigned char)s[i]);
    }
    printf("\n");
}

/* BLUE follows GREEN as 6, so LAST is 6 * 2 + 1 = 13. */
enum Colour { RED, GREEN = 5, BLUE, LAST = BLUE * 2 + 1 };
enum Signed { MINUS = -3, ZERO = MINUS + 3 };

struct Sized { char c; short s; int i; double d; char tail[3]; };

int main(void)
{
    static const char escapes[] = "\a\b\f\n\r\t\v\\\'\"\?";
    static const char numeric[] = "\0\1\7\10\101\177\200\377\x0\x41\x7f\x80\xff";
    static const char joined[] = "one" "two" " " "three";
    /* The literal is split because \x takes every hex digit that follows: written together, \x323
       would be one escape. */
    char text[] = "\x31\x32" "3";
    unsigned char high = '\xe9';
    /* Byte 0x90 becomes -112 here; the cast back to unsigned char below prints 144. */
    signed char low = (signed char)'\x90';
    int sum = 0, i;
    enum Colour c = BLUE;
    codes("escapes", escapes, (int)sizeof escapes);
    codes("numeric", numeric, (int)sizeof numeric);
    codes("joined", joined, (int)sizeof joined);
    codes("text", text, (int)sizeof text);
    /* The last test gives 1 whether plain char is signed or unsigned. */
    printf("chars %d %d %d %d %d\n", 'A', 'z' - 'a', '0' + 7, '\n' * 2, '\377' == -1 || '\377' == 255);
    printf("high %d %d %d %d\n", high, low, high > low, (unsigned char)low);
    for (i = 0; text[i]; i++)
        sum = sum * 10 + (text[i] - '0');
    printf("digits %d\n", sum);
    printf("enums %d %d %d %d %d %d\n", RED, GREEN, BLUE, LAST, MINUS, ZERO);
    /* The result, 7, matches no enumerator, so c == LAST prints 0. */
    c = (enum Colour)(c + 1);
    printf("enum arithmetic %d %d %d\n", c, c == LAST, (int)c * MINUS);
    printf("sizes %u %u %u %u %u %u %u\n", (unsigned)sizeof(char), (unsigned)sizeof(short), (unsigned)sizeof(int),
           (unsigned)sizeof(long), (unsigned)sizeof(float), (unsigned)sizeof(double), (unsigned)sizeof(char *));
    /* sizeof takes only the type of sum + 1.0f, and 'x' has type int in C. */
    printf("expression sizes %u %u %u %u\n", (unsigned)sizeof escapes, (unsigned)sizeof(sum + 1.0f),
           (unsigned)sizeof 'x', (unsigned)sizeof(struct Sized));
    mix((unsigned)sum);
    mix((unsigned)c);
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
