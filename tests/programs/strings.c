/* String handling of its own: length, copy, compare, reverse and a number to text. */
typedef unsigned int size_type;

static size_type length(const char *s)
{
    const char *p = s;
    while (*p)
        p++;
    return (size_type)(p - s);
}

/* The buffer needs room for the NUL too, which the loop copies before it stops. */
static char *copy(char *to, const char *from)
{
    char *start = to;
    while ((*to++ = *from++) != '\0')
        ;
    return start;
}

/* Testing *a alone suffices, since both characters are equal there. A proper prefix sorts first,
   because its NUL is the smallest unsigned char. */
static int compare(const char *a, const char *b)
{
    for (; *a == *b; a++, b++)
        if (*a == '\0')
            return 0;
    return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
}

static void reverse(char *s)
{
    char *end = s + length(s);
    char t;
    /* The first --end steps from the NUL to the last character; a middle character stays in place. */
    while (s < --end) {
        t = *s;
        *s++ = *end;
        *end = t;
    }
}

static char *number_text(long value, char *buffer)
{
    char *p = buffer;
    int negative = value < 0;
    /* Negating in unsigned arithmetic also works for the most negative long, whose positive value
       a long cannot hold. */
    unsigned long u = negative ? 0ul - (unsigned long)value : (unsigned long)value;
    /* Runs at least once, so that zero gives "0". Digits come out lowest first: -12345 is stored
       as "54321-" and then reversed. */
    do {
        *p++ = (char)('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        *p++ = '-';
    *p = '\0';
    reverse(buffer);
    return buffer;
}

char text[32];

int main(void)
{
    char other[32];
    copy(other, "hello, world");
    number_text(-12345L, text);
    if (compare(text, "-12345") != 0)
        return 1;
    if (length(other) != 12)
        return 2;
    return compare(other, "hello") > 0 ? 0 : 3;
}
