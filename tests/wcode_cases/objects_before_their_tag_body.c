/* Declares objects and pointers while struct t has no body; f uses members only after the body
   fixes their offsets. */
extern struct t w;
extern struct t arr[];
struct t *p = &w;
struct t *q = arr;
struct t { int a; int b; };
struct t arr[3];
int f(void) { w.a = 1; return w.b + arr[1].b; }
