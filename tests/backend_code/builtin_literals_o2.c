/* Built-ins on string literals: the literal's length is a constant, so the length scans
   of the literal go (strlen a MOV, strcat copies with unrolled moves, strchr, strrchr and
   strcmp count the literal's bytes; strncpy copies and pads, strncat copies at most the
   count, strncmp compares at most the count or the literal's bytes). Only read-only literals have a length that holds. */
#pragma strings(readonly)
typedef unsigned size_t;
size_t _Builtin __strlen(const char *);
char * _Builtin __strcat(char *, const char *);
char * _Builtin __strchr(const char *, int);
char * _Builtin __strrchr(const char *, int);
int _Builtin __strcmp(const char *, const char *);
char * _Builtin __strncpy(char *, const char *, size_t);
char * _Builtin __strncat(char *, const char *, size_t);
int _Builtin __strncmp(const char *, const char *, size_t);
char d[16];
size_t n;
char *p;
int r;
void f(int c) {
  n = __strlen("hello");
  n = __strlen("hello" + 2);
  __strcat(d, "ab");
  p = __strchr("hello", c);
  p = __strrchr("", c);
  r = __strcmp(d, "abc");
  p = __strrchr("a", c);
  p = __strrchr("hello", c);
  __strncpy(d, "ab", 9);
  p = __strncpy(d, "ab", 80);
  __strncat(d, "abcde", 3);
  r = __strncmp("ab", d, 9);
  r = __strncmp("ab", d, n);
}
