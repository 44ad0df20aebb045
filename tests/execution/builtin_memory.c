/* The memory and bounded-string built-ins between guard bytes: counts 0 to 9 and 255,
   fill values whose bits above the low byte differ (0x141, -1, -63, a char holding
   0xC1), bounded copies, appends and comparisons with counts below, at and above the
   source's length, and a count of 0 that still evaluates its arguments. */
int printf(const char *, ...);
#ifdef __GNUC__
#include <string.h>
#define B(x) x
#else
typedef unsigned size_t;
void * _Builtin __memchr(const void *, int, size_t);
int _Builtin __memcmp(const void *, const void *, size_t);
void * _Builtin __memcpy(void *, const void *, size_t);
void * _Builtin __memset(void *, int, size_t);
char * _Builtin __strncpy(char *, const char *, size_t);
char * _Builtin __strncat(char *, const char *, size_t);
int _Builtin __strncmp(const char *, const char *, size_t);
char * _Builtin __strcpy(char *, const char *);
#define B(x) __##x
#endif
static char buf[300];
static void show(const char *what, int n) { int i; printf("%s:", what); for (i = 0; i < n; i++) printf(" %x", (unsigned char)buf[i]); printf("\n"); }
static int sign(int v) { return v < 0 ? -1 : v > 0; }
/* The loop in main runs over exactly 11 entries, so its bound must change with this list. */
static int lens[] = {0,1,2,3,4,5,6,7,8,9,255};
int main(void) {
  char src[16]; const char *p, *q; int i, n; char *r; char c = (char)0xC1; int vals[6];
  /* The last two values share the low byte 0xC1, whether plain char is signed or not, so they must
     fill alike. */
  vals[0]=0; vals[1]=0x41; vals[2]=0x141; vals[3]=-1; vals[4]=-63; vals[5]=c;
  B(strcpy)(src, "abcdefghij");
  for (i = 0; i < 11; i++) { n = lens[i];
    /* src holds 11 initialized bytes with its terminator, so the count of 255 is cut to 11. */
    B(memset)(buf, 0x7e, sizeof buf); r = B(memcpy)(buf + 1, src, n < 11 ? n : 11); printf("%d ", (int)(r - buf)); show("cpy", 14);
    /* For 255 the fill ends at buf[255], and showing 258 bytes brings in two guards after it. */
    B(memset)(buf, 0x7e, sizeof buf); r = B(memset)(buf + 1, vals[i % 6], n); printf("%d ", (int)(r - buf)); show("set", n < 20 ? 14 : 258);
    /* The 'e' is at index 4, so it is found only with counts of 5 and more. */
    p = B(memchr)(src, 'e', n < 11 ? n : 11); printf("chr %d\n", p ? (int)(p - src) : -1);
    /* memcmp is limited to the six characters of "abcdeX", while strncmp can take the whole count
       because it stops at the first difference, 'f' against 'X'. */
    printf("cmp %d %d\n", sign(B(memcmp)(src, "abcdeX", n < 6 ? n : 6)), sign(B(strncmp)(src, "abcdeX", n)));
    B(memset)(buf, 0x7e, sizeof buf); r = B(strncpy)(buf + 1, "abcde", n); printf("%d ", (int)(r - buf)); show("ncpy", n < 20 ? 14 : 258);
    /* Showing 14 bytes is enough even for 255, since an append does not pad: the terminator lands
       at buf[8] at the latest. */
    B(memset)(buf, 0x7e, sizeof buf); B(strcpy)(buf + 1, "xy"); r = B(strncat)(buf + 1, "abcde", n); printf("%d ", (int)(r - buf)); show("ncat", 14);
  }
  /* Fills of 8, 3, 1 and 2 bytes leave single guards at buf[9], buf[13] and buf[15], so an overrun
     by one byte shows. */
  for (i = 0; i < 6; i++) { B(memset)(buf, 0x7e, 40); B(memset)(buf + 1, vals[i], 8); B(memset)(buf + 10, vals[i], 3); B(memset)(buf + 14, vals[i], 1); B(memset)(buf + 16, vals[i], 2); show("setc", 24); }
  B(memset)(buf, 0x7e, sizeof buf); B(memset)(buf+1, 0x141, 100); B(memset)(buf+110, c, 55); B(memset)(buf+170, -63, 7); show("setl", 180);
  /* The two zero counts must leave buf[1] and buf[2] at 7e; each later copy is followed by at
     least one guard byte. */
  B(memset)(buf, 0x7e, sizeof buf); B(memset)(buf+1, 0x41, 0); B(memcpy)(buf+2, src, 0); B(memcpy)(buf+3, src, 1); B(memcpy)(buf+5, src, 2); B(memcpy)(buf+8, src, 4); B(memcpy)(buf+13, src, 8); B(memcpy)(buf+22, src, 3); B(memcpy)(buf+26, src, 11); show("cpyc", 40);
  /* i is 6 after the loop above. The increments must happen once each although no byte is touched,
     so the line prints 0 1 6 7. */
  p = src; q = src; printf("%d ", B(memcmp)(p++, q, 0)); printf("%d ", (int)(p - src)); r = B(memset)(buf + (i++), 0, 0); printf("%d %d\n", (int)(r - buf), i);
  /* 'a' + 256 is reduced to the byte 'a' and found at offset 0. */
  printf("%d %d %d\n", (int)((char*)B(memchr)(src, 'a' + 256, 3) - src), B(memchr)(src, 'z', 10) == 0, sign(B(memcmp)("\xc1", "a", 1)));
  B(memset)(buf, 0x7e, 20); B(strncpy)(buf + 1, "abc", 10); show("ncpyc", 14);
  /* The second append takes only "de", giving "abcde", and the empty one changes nothing. */
  B(memset)(buf, 0x7e, 20); buf[1] = 0; B(strncat)(buf + 1, "abc", 3); B(strncat)(buf + 1, "defg", 2); B(strncat)(buf + 1, "", 5); show("ncatc", 14);
  printf("%d %d %d\n", sign(B(strncmp)("abc", "abd", 2)), sign(B(strncmp)("abc", "abd", 3)), sign(B(strncmp)("ab", "abc", 9)));
  return 0;
}
