/* options: -Ke */
enum color { red, green } c, d;
enum shape { square } s;
int i;
void f(void)
{
  c = green;
  c = d;
  /* square belongs to the other enumeration, although its value 0 equals that of red. */
  c = square;
  c = s;
  c = i;
  c = 1;
}
