/* Source of integer_operators_pairs.wcode: its code stream has each "q = X / Y; r = X % Y;" and "bq = X / Y; br = X % Y;" pair replaced by one DIVR of X and Y whose two values are discarded by POP records (a SWP before them where the quotient is discarded first), and the CONVs around the char division removed. */
volatile int a;
volatile int n;
volatile signed char c;
volatile signed char k;
int q, r;
signed char bq, br;

void f(void) {
  q = a / n; r = a % n;
  q = a / -8; r = a % -8;
  bq = c / k; br = c % k;
}
