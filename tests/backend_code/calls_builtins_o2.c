/* Built-in absolute values of globals; a y of -3 becomes 3 + -3 = 0. */
int _Builtin __abs(int);
long _Builtin __labs(long);
int x; long y;
void f(void) {
  x = __abs(x);
  y = __labs(y) + y;
}
