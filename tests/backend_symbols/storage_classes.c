/* A static function takes a struct by value; main adds its result to a static counter and calls
   extern and _Far16 functions. */
struct point { short x; int y; };
static int counter;
static const char banner[] = "hi";
int total = 3;
extern int far_helper(int) ;
extern void report(int);
int _Far16 _Cdecl old_call(short);

static int scale(int v, char c, struct point p) {
  int local[3];
  local[0] = v * c + p.x;
  return local[0];
}

int main(void) {
  struct point p = {1, 2};
  counter += scale(total, 'a', p);
  report(counter);
  old_call(2);
  return banner[0];
}
