/* FNV-1a and a multiplicative hash of 3,000,000 generated strings into a table. */
int printf(const char *format, ...);

#define BUCKETS 4096
static unsigned long counts[BUCKETS];

static unsigned long fnv(const char *s)
{
    unsigned long h = 2166136261UL;
    while (*s) {
        h ^= (unsigned char)*s++;
        h = (h * 16777619UL) & 0xFFFFFFFFUL;
    }
    return h;
}

static unsigned long times31(const char *s)
{
    unsigned long h = 0;
    while (*s)
        h = h * 31 + (unsigned char)*s++;
    return h;
}

/* Writes n in base 26 (letters) after a fixed stem; returns the text. */
static char *name(char *text, long n)
{
    char *p = text;
    const char *stem = "identifier_";
    while (*stem)
        *p++ = *stem++;
    do {
        *p++ = (char)('a' + n % 26);
        n /= 26;
    } while (n);
    *p = 0;
    return text;
}

int main(void)
{
    char text[40];
    unsigned long spread = 0;
    long i;
    for (i = 0; i < 3000000L; i++) {
        name(text, i);
        counts[(fnv(text) ^ times31(text)) % BUCKETS]++;
    }
    for (i = 0; i < BUCKETS; i++)
        spread += counts[i] * counts[i];
    printf("%lu\n", spread);
    return 0;
}
