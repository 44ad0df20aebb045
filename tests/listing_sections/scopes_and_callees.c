/* options: -Ls -Lx */
int counter;
int never_used;
int unused_array[4];
extern int helper(int);
static int compute(int x) { int y = x + counter; return helper(y); }
int a_name_of_twenty_five_chr;
void first(void) { extern int shared; shared = 1; }
void second(void) { extern int shared; shared = 2; }
int main(void) {
  /* Hides the counter of the file, so the uses below in main mean this one, while compute still
     reads the other. */
  int counter = 2;
  int **pp = 0;
  enum colour { red, green = 5 } c = green;
  counter += compute(counter);
  a_name_of_twenty_five_chr = (int)(pp != 0) + c;
  return counter;
}
