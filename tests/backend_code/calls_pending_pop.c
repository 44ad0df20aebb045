/* A 300-byte structure passed by value between two calls that take one int. */
struct block { int a[75]; } b;
void _System take(struct block);
void _System one(int);
void f(void) {
  one(1);
  take(b);
  one(2);
}
