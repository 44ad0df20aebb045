/* Local aggregates initialized from constants, a string and another structure; elements left out
   become zero. */
struct Pair { char tag; int value; short parts[2]; };
int g;
int f(struct Pair given)
{
  struct Pair p = {1, 2};
  int a[3] = {4};
  const int k[2] = {5, 6};
  /* The inner braces fill row 0 with 7 and 0, so 8 opens row 1 and m[1][0] is 8. */
  int m[2][2] = {{7}, 8};
  int t = g;
  struct Pair copy = given;
  char w[3] = "ab";
  return p.value + a[0] + k[1] + m[1][0] + t + copy.tag + w[1];
}
