/* The string built-ins and memmove, expanded inline from level 1 and called as the
   library's routines below it: lengths, copies and appends (chained too) between guard
   bytes, the first and last character found or not, comparisons by sign, and moves of
   0 to 9 bytes overlapping both ways. */
int printf(const char *, ...);
#ifdef __GNUC__
#include <string.h>
#define B(x) x
#else
typedef unsigned size_t;
size_t _Builtin __strlen(const char *);
char * _Builtin __strcpy(char *, const char *);
char * _Builtin __strcat(char *, const char *);
char * _Builtin __strchr(const char *, int);
char * _Builtin __strrchr(const char *, int);
int _Builtin __strcmp(const char *, const char *);
void * _Builtin __memmove(void *, const void *, size_t);
#define B(x) __##x
#endif
static char buf[64];
static void show(const char *what) { int i; printf("%s:", what); for (i = 0; i < 24; i++) printf(" %x", (unsigned char)buf[i]); printf("\n"); }
static int sign(int v) { return v < 0 ? -1 : v > 0; }
struct block { int v[6]; };
static struct block from, to;
/* A block copy of its own, and so a string instruction, inside a built-in's argument. */
static int copied(int k) { to = from; return to.v[k]; }
int main(void) {
  char src[16]; const char *p; int n; char *r; char c = 'l';
  B(strcpy)(src, "hello");
  printf("%d %d %d\n", (int)B(strlen)(""), (int)B(strlen)(src), (int)B(strlen)(src + 2));
  memset(buf, 0x7e, sizeof buf);
  r = B(strcpy)(buf + 1, src); printf("%d\n", (int)(r - buf)); show("cpy");
  B(strcat)(buf + 1, "ab"); show("cat");
  r = B(strcat)(B(strcpy)(buf + 1, "xy"), src); printf("%d\n", (int)(r - buf)); show("chain");
  p = B(strchr)(src, 'l'); printf("%d\n", (int)(p - src));
  p = B(strchr)(src, 0); printf("%d\n", (int)(p - src));
  p = B(strchr)(src, 'z'); printf("%d\n", p == 0);
  p = B(strrchr)(src, c); printf("%d\n", (int)(p - src));
  p = B(strrchr)("", 'a'); printf("%d\n", p == 0);
  from.v[2] = 'l'; from.v[5] = 'h';
  p = B(strrchr)(src, copied(2)); printf("%d %d\n", (int)(p - src), to.v[5]);
  p = B(strchr)(src + copied(0), copied(5)); printf("%d %d\n", (int)(p - src), to.v[2]);
  p = B(strrchr)(src, 0x168); printf("%d\n", (int)(p - src));
  printf("%d %d %d %d\n", sign(B(strcmp)(src, "hello")), sign(B(strcmp)(src, "help")), sign(B(strcmp)(src, "hel")), sign(B(strcmp)("\xc1", "a")));
  for (n = 0; n < 10; n++) { memset(buf, 0x7e, sizeof buf); B(strcpy)(buf + 2, "0123456789abcdef"); B(memmove)(buf + 3, buf + 2, n); show("mv>"); }
  for (n = 0; n < 10; n++) { memset(buf, 0x7e, sizeof buf); B(strcpy)(buf + 2, "0123456789abcdef"); r = B(memmove)(buf + 2, buf + 4, n); printf("%d ", (int)(r - buf)); show("mv<"); }
  memset(buf, 0x7e, sizeof buf); B(strcpy)(buf + 2, "0123456789abcdef");
  B(memmove)(buf + 3, buf + 2, 3); B(memmove)(buf + 10, buf + 2, 8); B(memmove)(buf, buf + 1, 1); B(memmove)(buf + 20, buf + 2, 2); r = B(memmove)(buf + 2, buf + 1, 13); show("mvc"); printf("%d\n", (int)(r - buf));
  B(memmove)(buf + 1, buf + 2, 4); B(memmove)(buf + 1, buf + 2, 12); B(memmove)(buf + 6, buf + 2, 7); B(memmove)(buf + 5, buf + 2, 0);show("mvd");
  return 0;
}
