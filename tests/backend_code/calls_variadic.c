/* A variadic call passing an int and a double after its fixed pointer, then a call without
   arguments. */
void _Optlink report(char *format, ...);
void _Optlink tick(void);
char *name;
int count;
double ratio;
void f(void) {
  report(name, count, ratio);
  tick();
}
