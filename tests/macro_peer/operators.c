/* Contrasts stringizing an argument as written with stringizing its expansion. */
#define STR(x) #x
#define XSTR(x) STR(x)
#define CAT(a, b) a##b
#define VALUE 42
const char *s1 = STR(hello world);
const char *s2 = XSTR(VALUE);
int CAT(var, 1) = CAT(4, 2);
const char *s3 = STR("quoted" and 'c');
