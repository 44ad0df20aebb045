/* Source of float_round.wcode: its code stream has the second CONV (to int) of d replaced by RND with the same type and size, a conversion that rounds to the nearest integer. */
double d;
int v;
void g(void) {
  if ((int)d == 1) v = 1;
  if ((int)d == 2) v = 2;
}
