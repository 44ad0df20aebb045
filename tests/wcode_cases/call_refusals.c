/* Calls with a wrong number or type of arguments, or with a callee that is no function, mixed with
   valid ones such as two(0, 0). */
int one(int);
int two(int, char *);
int some(int, ...);
struct tag;
struct tag *tp;
void nothing(void);
int x;
int *ip;
struct whole { int a; } w;
void k(void) {
  one(1, 2);
  one();
  some();
  two(1, 2);
  two(1, w);
  x(1);
  ip(2);
  one(nothing());
  /* struct tag is never completed, so *tp has no size that could be passed. */
  one(*tp);
  two(1, ip);
  two(0, 0);
  one(2.5);
}
