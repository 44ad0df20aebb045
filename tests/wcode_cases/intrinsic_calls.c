/* Calls _Builtin string and memory functions with literals beside run-time pointers and counts, so
   that operands known at compile time and unknown ones both occur. */
typedef unsigned int size_t;
int _Builtin __strlen(const char *);
int _Builtin __strcmp(const char *, const char *);
int _Builtin __memcmp(const void *, const void *, size_t);
char * _Builtin __strcpy(char *, const char *);
char * _Builtin __strcat(char *, const char *);
void * _Builtin __memcpy(void *, const void *, size_t);
int r;
char buf[8];
char *p;
void f(void) {
  r = __strlen("abc");
  r = __strlen(p);
  r = __memcmp("ab", "abc", 3);
  /* Two bytes compare equal, while the count of 3 above sets the terminating zero of "ab" against
     'c'. */
  r = __memcmp("ab", "abc", 2);
  r = __memcmp("a", "b", 0);
  r = __strcmp("b", "a");
  r = __strcmp("", "");
  r = __strcmp("ab", "abc");
  __strcpy(buf, "xy");
  __strcat(buf, "xy");
  p = __strcat(buf, "xy");
}
void g(char *d) {
  r = __strcmp(d, "a");
  r = __memcmp("ab", "abc", r);
  __strcpy(d, p);
}
