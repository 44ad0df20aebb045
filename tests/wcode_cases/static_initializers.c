/* Initializes static objects of many shapes; elements without a value become zero, so partial
   holds 7, 8, 0, 0. */
int counts[] = {1, 2, 3};
int partial[4] = {7, 8};
/* The three characters fill the array and leave out the terminating zero, while sized below gets 3
   bytes with it. */
char exact[3] = "abc";
char roomy[6] = "ab";
char sized[] = "ab";
struct Point { int x; char tag; short y[2]; };
struct Point braced = {1, 'q', {3}};
/* Without inner braces the values fill members in order: the first element takes 1, 2 and {3, 4},
   the second has x = 5. */
struct Point elided[2] = {1, 2, 3, 4, 5};
int grid[2][3] = {{1}, {4, 5}};
struct Flags { unsigned low : 3; unsigned mid : 5; unsigned high : 12; short after; };
struct Flags flags = {5, 9};
struct Flags full = {1, 2, 3, 4};
int *third = &counts[2];
char *text = "x";
int *none = 0;
double ratio = 1;
const int fixed = 2;
int f(void)
{
  static int calls = 5;
  int local = fixed + 1;
  return local + calls;
}
struct Flags table[2] = {{1, 2, 3, 4}, {5}};
