/* Source of integer_operators_division.wcode: its code stream has each "sink = X;" and "usink = X;" store (STR sink, STR usink) replaced by a POP of the value. */
volatile int a;
volatile int n;
volatile unsigned u;
volatile unsigned m;
int sink;
unsigned usink;

void f(void) {
  sink = a / 8;
  sink = a / -8;
  sink = a % 8;
  sink = a % -8;
  sink = a / n;
  sink = a % n;
  usink = u / m;
  sink = a / 3;
}
