/* Initializers with too many values, with values not known before run time, or on a function,
   beside valid ones such as fine. */
int two[2] = {1, 2, 3};
char short_text[2] = "abc";
int g;
int not_constant = g;
struct Pair { int a, b; } pair = 1;
int nested[2] = {{1, 2}};
int after_full = {1, 2};
int func(void) = 0;
int fine[] = {4, 5};
void h(int p)
{
  int w[2];
  int v[2] = {g, 1};
  /* A static object needs an address fixed before the program runs, but w and p get theirs at each
     call. */
  static int *at_local = &w[1];
  static int *at_parameter = &p;
}
