/* What the preprocessor hands on: floating constants kept in macro definitions and
   converted where the macros are used, tokens of every kind continued across a
   backslash and newline, numbers glued by ##, and __FUNCTION__ in each function. */
int printf(const char *, ...);

static unsigned checksum;

static void mix(unsigned v)
{
    checksum = checksum * 31u + v;
}

#define PI 3.141592653589793
#define TENTH 1e-1
#define FIFTEEN 1.5e1
#define SCALED(x) ((x) * 2.5e-1)
#define GLUE(a, b) a##b
#define UNUSED 6.02214076e23
#undef UNUSED

static long thousandths(double d)
{
    long v = (long)(d * 1000.0 + (d < 0 ? -0.5 : 0.5));
    mix((unsigned)v);
    return v;
}

static int named(const char *name, unsigned size)
{
    printf("%s %u\n", name, size);
    mix(size);
    return (int)size;
}

static int second_function(void)
{
    return named(__FUNCTION__, (unsigned)sizeof __FUNCTION__);
}

int main(void)
{
    int spliced = 12\
34, hex = 0x\
1F, v = 5;
    double f = 1.\
5e1 + .\
5, g = 2e\
+2;
    const char *s = "ab\
cd";
    v +\
= 3;
    v <\
<= 2;
    printf("macros %ld %ld %ld %ld %ld\n", thousandths(PI), thousandths(TENTH),
           thousandths(FIFTEEN), thousandths(SCALED(FIFTEEN)), thousandths(GLUE(1, 5) / 4.0));
    printf("spliced %d %d %ld %ld %s %d\n", spliced, hex, thousandths(f), thousandths(g), s, v);
    mix((unsigned)spliced);
    mix((unsigned)hex);
    mix((unsigned)v);
    named(__FUNCTION__, (unsigned)sizeof __FUNCTION__);
    second_function();
    printf("checksum %x\n", checksum);
    return (int)(checksum & 0x7f);
}
