/* Source of integer_operators.wcode: its code stream has each "sink = X;" and "usink = X;" store (STR sink, STR usink) replaced by a POP of the value. */
volatile int a;
volatile int n;
volatile unsigned u;
int sink;
unsigned usink;

void f(void) {
  sink = a + 5;
  sink = a << n;
  sink = a >> 40;
  usink = u >> 40;
  sink = a | 0x8000;
  sink = a & (int)0xFFFFFF0F;
  sink = -a;
  sink = ~a;
}
