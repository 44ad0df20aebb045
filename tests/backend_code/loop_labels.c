/* The test precedes the first increment, so zero or negative n returns 0. */
int count(int n) {
  int i = 0;
  while (i < n) i = i + 1;
  return i;
}
