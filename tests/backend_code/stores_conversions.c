/* Stores whose value changes form first: bit field to int, pointer to _Seg16, int to char. */
struct b { unsigned f : 5; } s;
int * _Seg16 fp;
int *p;
int v;
char c;
void f(void) {
  v = s.f;
  fp = (int * _Seg16)p;
  c = v;
}
