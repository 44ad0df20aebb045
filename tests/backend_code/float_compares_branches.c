/* Double comparisons that decide jumps: backward to repeat a loop, or forward past a store. */
double x, y;
int n;
void less_loop(void) {
  do n++; while (x < y);
}
void less_equal_loop(void) {
  do n++; while (x <= y);
}
void not_equal(void) {
  if (x != y) n = 1;
}
void less_equal(void) {
  if (x <= y) n = 2;
}
