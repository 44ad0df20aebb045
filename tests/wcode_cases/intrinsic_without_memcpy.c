/* Copies a literal through __strcpy while __memcpy names an int variable, not a function. */
char * _Builtin __strcpy(char *, const char *);
int __memcpy;
char buf[4];
void f(void) {
  __strcpy(buf, "xy");
}
