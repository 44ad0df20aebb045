/* options: -Ke -Kr */
enum color { red, green } e, f;
enum shape { round } r;
int x;
void g(void)
{
  x = e == 1;
  x = e == red;
  x = e < f;
  /* A constant of shape is compared with a variable of color, so the two enumerations differ. */
  x = round != e;
  x = e == r;
  x = x > 0;
}
