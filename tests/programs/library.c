/* The library's string and memory routines beside hand-written loops: lengths, copies,
   comparisons, fills and moves, with putchar and puts for the output. */
int printf(const char *format, ...);
int putchar(int c);
int puts(const char *s);
unsigned int strlen(const char *s);
int strcmp(const char *a, const char *b);
char *strcpy(char *to, const char *from);
void *memcpy(void *to, const void *from, unsigned int n);
void *memset(void *to, int c, unsigned int n);

struct record {
    char name[12];
    int values[3];
};

/* strcmp promises only the sign of its result, so reducing it to -1, 0 or 1 keeps the printed
   output the same across libraries. */
static int sign(int v)
{
    return v < 0 ? -1 : v > 0;
}

static void print_word(const char *w)
{
    while (*w)
        putchar(*w++);
    putchar('\n');
}

int main(void)
{
    char buffer[32];
    char other[32];
    struct record a, b;
    int i;
    unsigned int total = 0;

    strcpy(buffer, "alpha");
    strcpy(other, buffer);
    other[0] = 'A';
    printf("%s %s %u %d %d\n", buffer, other, strlen(buffer), sign(strcmp(buffer, other)), sign(strcmp(other, buffer)));
    printf("%d %d\n", sign(strcmp("same", "same")), sign(strcmp("abc", "abd")));
    memset(buffer, '*', 10);
    /* memset writes no terminator, and puts needs one after the ten stars. */
    buffer[10] = '\0';
    puts(buffer);
    memset(&a, 0, sizeof a);
    strcpy(a.name, "first");
    for (i = 0; i < 3; i++)
        a.values[i] = (i + 1) * 111;
    /* Copies the array members along with the rest, so changing b.name afterwards leaves a.name
       intact. */
    memcpy(&b, &a, sizeof b);
    b.name[0] = 'F';
    printf("%s %s %d %d\n", a.name, b.name, b.values[2], (int)sizeof(struct record));
    /* Eleven bytes include the terminator, which the next copy leaves in place at index 10. */
    memcpy(other, "0123456789", 11);
    /* Source bytes 0 to 3 and target bytes 6 to 9 do not overlap, as memcpy requires; the text
       becomes 0123450123. */
    memcpy(other + 6, other, 4);
    print_word(other);
    /* Weights each digit by a power of two, giving 2434. */
    for (i = 0; i < 10; i++)
        total += (unsigned int)(other[i] - '0') << i;
    printf("%u %-6s|%6s|%c\n", total, "left", "right", 'z');
    return (int)strlen(other);
}
