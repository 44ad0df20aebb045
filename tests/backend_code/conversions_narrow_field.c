/* Source of conversions_narrow_field.wcode: its code stream has the CONV to int (value=4) between each bit-field load and the cast's CONV (value=1 or 2) removed, so that the field converts straight to the narrower type. */
struct T { unsigned x : 4; unsigned y : 16; unsigned z : 12; signed int s : 12; } t;
int v;
void f(void) {
  if ((signed char)t.y == 1) v = 1;
  if ((short)t.s == 2) v = 2;
  if ((signed char)t.z == 3) v = 3;
}
