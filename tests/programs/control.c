/* Control flow of many shapes: nested switches with fall-through, goto out of loops,
   short-circuit conditions with side effects, the comma and conditional operators,
   compound assignments, static locals and a state kept between calls. */
int printf(const char *format, ...);

/* Counts the calls of noted, which lets main show which operands of a condition were evaluated.
   The other helpers cover switches, nested loops left by goto and a static local, and main prints
   their results. */
static int calls;

static int noted(int v)
{
    calls++;
    return v;
}

static int counter(void)
{
    static int count = 10;
    return count++;
}

static const char *classify(int c)
{
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
        return "vowel";
    case ' ':
        return "blank";
    default:
        if (c >= '0' && c <= '9')
            return "digit";
        /* Groups codes by blocks of 32, so 0x40 to 0x7F count as letters, punctuation there
           included. */
        switch (c & 0xE0) {
        case 0x40:
        case 0x60:
            return "letter";
        }
        return "other";
    }
}

static int find(const int *v, int n, int wanted)
{
    int i, j;
    for (i = 0; i < n; i++)
        for (j = 0; j < n; j++)
            if (v[i] + v[j] == wanted)
                goto found;
    return -1;
/* The jump leaves both loops with i and j intact. For -3, -2, 1, 6, 13 and a wanted 7 the pair is
   1 + 6, giving 23. */
found:
    return i * 10 + j;
}

static int fall(int k)
{
    int r = 0;
    switch (k) {
    /* Falls through to the break: 0 gives 111, 1 gives 110 and 2 gives 100. */
    case 0:
        r += 1;
    case 1:
        r += 10;
    case 2:
        r += 100;
        break;
    case 3:
        r = -1;
    }
    return r;
}

int main(void)
{
    const char *text = "a1 Zq!";
    int v[5];
    int i, x, y;
    long acc = 7;
    unsigned int u = 40000u;

    for (i = 0; text[i]; i++)
        printf("%c:%s ", text[i], classify(text[i]));
    printf("\n");
    for (i = 0; i < 5; i++)
        v[i] = i * i - 3;
    printf("find %d %d\n", find(v, 5, 7), find(v, 5, 100));
    printf("fall %d %d %d %d %d\n", fall(0), fall(1), fall(2), fall(3), fall(4));
    x = 0;
    /* The right operand is skipped here and in the next line; the third condition needs both, so
       calls reaches 4, then 6 after the comma expression. */
    y = noted(0) && noted(1);
    y += noted(1) || noted(2);
    y += (noted(0) || noted(0)) ? 5 : 7;
    x = (noted(3), noted(4));
    printf("logic %d %d %d\n", x, y, calls);
    acc += 5; acc *= 3; acc -= 4; acc /= 2; acc %= 7; acc <<= 3; acc >>= 1; acc |= 1; acc &= 13; acc ^= 6;
    u >>= 3; u *= 3u; u /= 7u;
    printf("compound %ld %u\n", acc, u);
    x = counter();
    y = counter();
    printf("static %d %d %d\n", x, y, counter());
    i = 0;
    do {
        i += 3;
        /* continue jumps to the loop condition, skipping the increment: 3, 7, 11, 15, 19, 23. */
        if (i % 2)
            continue;
        i++;
    } while (i < 20);
    printf("loop %d\n", i);
    return 0;
}
