/* The rotate built-ins by 0, 1, 31 and 32, by constants (folded) and by variables of
   int and char, with the rotated value used again afterwards. */
int printf(const char *, ...);
#ifdef __GNUC__
/* The count is taken modulo 32, so 33 rotates by 1. Zero returns early because the other shift
   would then be by 32, which C leaves undefined. */
static unsigned rotl(unsigned v, int n) { n &= 31; return n ? (v << n) | (v >> (32 - n)) : v; }
static unsigned rotr(unsigned v, int n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }
#define B(x) x
#define lrotl rotl
#define lrotr rotr
#else
unsigned int _Builtin __rotl(unsigned int, int);
unsigned int _Builtin __rotr(unsigned int, int);
unsigned long _Builtin __lrotl(unsigned long, int);
unsigned long _Builtin __lrotr(unsigned long, int);
#define B(x) __##x
#endif
/* 32 and 33 must give the same results as 0 and 1. */
static int counts[] = {0, 1, 31, 32, 33};
int main(void)
{
    unsigned int x = 0x80000001u;
    int n;
    char c = 5;
    for (n = 0; n < 5; n++)
        printf("%x %x %lx %lx\n", B(rotl)(x, counts[n]), B(rotr)(x, counts[n]),
               B(lrotl)(0x12345678ul, counts[n]), B(lrotr)(x + n, counts[n]));
    printf("%x %x %x %x\n", B(rotl)(0x80000001u, 1), B(rotr)(0x80000001u, 1), B(rotl)(0x80000001u, 0),
           B(lrotr)(0x12345678ul, 36));
    /* The last count is 33 + 5 = 38, which acts as 6 and turns 0x80000001 into 0x60. */
    printf("%x %x %x %x %x\n", B(rotl)(x, 3), B(rotr)(x, c), B(rotl)(x, 32), B(rotr)(x, 31), B(rotl)(x, counts[4] + c));
    /* The result is dropped, and the next line shows that x and c keep their values. */
    B(rotl)(x, c);
    printf("%x %d %d\n", x, c, counts[1]);
    return 0;
}
