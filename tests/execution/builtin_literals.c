/* The string built-ins on read-only string literals, whose lengths are constants: the
   lengths of literals and of addresses into them, literals appended between guard bytes
   (value used and discarded), characters found in literals or not, and comparisons
   against literals by sign; the bounded copies, appends and comparisons of literals with
   counts below, at and above their lengths. */
#ifndef __GNUC__
#pragma strings(readonly)
#endif
/* Runs each string routine on literals and prints what it returns and what it leaves in memory.
   Most writing cases first call reset, which fills buf with 0x7e and puts the string "x" at
   buf[1]; the routine then works at buf + 1 and show dumps the leading bytes, so a write too far
   or too short changes the output. Searches print the length of the string from the place found,
   and comparisons go through sign. */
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
void * _Builtin __memset(void *, int, size_t);
char * _Builtin __strncpy(char *, const char *, size_t);
char * _Builtin __strncat(char *, const char *, size_t);
int _Builtin __strncmp(const char *, const char *, size_t);
/* Pastes the two underscores onto the name, so that one test body serves both sets of
   declarations. */
#define B(x) __##x
#endif
/* Three pieces of 64 characters and a last one of 63 make 255, without the terminator. */
#define S255 "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" \
             "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" \
             "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef" \
             "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"
static char buf[300];
static void show(const char *what, int bytes) {
  int i;
  printf("%s:", what);
  /* The cast keeps a byte of 0x80 or more from printing as a sign-extended int. */
  for (i = 0; i < bytes; i++) printf(" %x", (unsigned char)buf[i]);
  printf("\n");
}
/* The standard fixes only the sign of a comparison's result, so the magnitude must not reach the
   output. */
static int sign(int v) { return v < 0 ? -1 : v > 0; }
static void reset(void) { B(memset)(buf, 0x7e, sizeof buf); buf[1] = 'x'; buf[2] = 0; }
int main(void) {
  char s[8]; const char *p; char *r; int c = 'l';
  printf("%d %d %d %d %d %d\n", (int)B(strlen)(""), (int)B(strlen)("a"), (int)B(strlen)("hello"),
         (int)B(strlen)("123456789"), (int)B(strlen)("hello" + 2), (int)B(strlen)("hello" + 5));
  /* The second length is 2, since counting stops at the embedded null and not at the literal's
     end. */
  printf("%d %d\n", (int)B(strlen)(S255), (int)B(strlen)("ab\0cd"));
  reset(); B(strcat)(buf + 1, ""); show("cat0", 5);
  reset(); B(strcat)(buf + 1, "a"); show("cat1", 5);
  reset(); r = B(strcat)(buf + 1, "abc"); printf("%d ", (int)(r - buf)); show("cat3", 7);
  reset(); B(strcat)(buf + 1, "abcd"); show("cat4", 8);
  reset(); r = B(strcat)(buf + 1, "abcdefg"); printf("%d ", (int)(r - buf)); show("cat7", 12);
  reset(); B(strcat)(buf + 1, "123456789"); show("cat9", 14);
  /* The inner call returns its destination, buf + 1, so the outer one appends to the same string
     and leaves "xabcd". */
  reset(); B(strcat)(B(strcat)(buf + 1, "ab"), "cd"); show("cat2x2", 8);
  /* The 255 characters fill buf[2] to buf[256], the terminator goes to buf[257], and buf[258] must
     still be 7e. The length is 257 because it also counts the guard at buf[0] and the 'x'. */
  reset(); B(strcat)(buf + 1, S255); printf("%d %x %x\n", (int)B(strlen)(buf), (unsigned char)buf[257], (unsigned char)buf[258]);
  B(strcpy)(s, "hello");
  p = B(strchr)("hello", c); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  /* Searching for 0 finds the terminator, so this prints length 0, while -1 would mean a null
     result. */
  p = B(strchr)("hello", 0); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  p = B(strchr)("hello", 'z'); printf("%d\n", p == 0);
  p = B(strchr)("", 'a'); printf("%d\n", p == 0);
  p = B(strchr)("hello" + 3, 'l'); printf("%c%d\n", p ? *p : '-', p ? (int)B(strlen)(p) : -1);
  p = B(strrchr)("hello", c); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  p = B(strrchr)("a", 'a'); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  p = B(strrchr)("ab", 'a'); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  p = B(strrchr)("", 'a'); printf("%d\n", p == 0);
  p = B(strrchr)("", 0); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  /* The character is converted to char first, so 0x16c searches for 0x6c, the 'l', and the rest
     "lo" has length 2. */
  p = B(strrchr)("hello", 0x16c); printf("%d\n", p ? (int)B(strlen)(p) : -1);
  printf("%d %d %d %d %d\n", sign(B(strcmp)(s, "hello")), sign(B(strcmp)(s, "help")), sign(B(strcmp)(s, "hel")),
         sign(B(strcmp)(s, "hello!")), sign(B(strcmp)(s, "")));
  /* Bytes compare as unsigned char, so 0xc1 ranks above 'a' even where plain char is signed. */
  printf("%d %d %d\n", sign(B(strcmp)("\xc1", "a")), sign(B(strcmp)("a", "\xc1")), sign(B(strcmp)("", "")));
  /* A count below the length writes no terminator: buf[4] stays 7e. */
  reset(); r = B(strncpy)(buf + 1, "abcde", 3); printf("%d ", (int)(r - buf)); show("ncpy3", 9);
  reset(); B(strncpy)(buf + 1, "abcde", 6); show("ncpy6", 9);
  /* A count above the length pads with nulls: three letters and six nulls fill buf[1] to buf[9]. */
  reset(); r = B(strncpy)(buf + 1, "abc", 9); printf("%d ", (int)(r - buf)); show("ncpy9", 13);
  reset(); B(strncpy)(buf + 1, "", 1); show("ncpy1", 4);
  reset(); r = B(strncpy)(buf + 1, "ab", 60); printf("%d ", (int)(r - buf)); show("ncpy60", 64);
  /* The padding ends at buf[255], so the next two bytes must still be 7e. */
  reset(); B(strncpy)(buf + 1, "ab", 255); printf("%x %x %x\n", (unsigned char)buf[255], (unsigned char)buf[256], (unsigned char)buf[257]);
  /* Unlike a bounded copy, a bounded append adds a terminator beyond its count: "abc" goes to
     buf[2] to buf[4] and the null to buf[5]. */
  reset(); B(strncat)(buf + 1, "abcde", 3); show("ncat3", 9);
  reset(); r = B(strncat)(buf + 1, "abcde", 5); printf("%d ", (int)(r - buf)); show("ncat5", 10);
  reset(); B(strncat)(buf + 1, "abc", 9); show("ncat9", 10);
  reset(); B(strncat)(buf + 1, "", 4); show("ncat0", 5);
  printf("%d %d %d %d %d\n", sign(B(strncmp)("abc", "abd", 2)), sign(B(strncmp)("abc", "abd", 3)),
         sign(B(strncmp)("ab", "abc", 9)), sign(B(strncmp)("abc", "ab", 9)), sign(B(strncmp)("", "", 1)));
  /* c now serves as the count. Count 0 makes every pair equal, and "help" differs from "hello"
     only from count 4 on. */
  for (c = 0; c < 8; c++)
    printf("%d %d %d ", sign(B(strncmp)("abcd", s, c)), sign(B(strncmp)("help", s, c)), sign(B(strncmp)("\xc1", s, c)));
  printf("\n");
  return 0;
}
