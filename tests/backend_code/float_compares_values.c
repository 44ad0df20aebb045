/* Results of double comparisons and of NOT enter additions as 0 or 1. */
double x, y;
int n;
void values(void) {
  if ((x <= y) + (x > y)) n = 1;
  if (n + !x) n = 2;
}
