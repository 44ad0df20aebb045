/* Source of multiply_ints.wcode: its code stream has each "sink = X;" store (STR sink) replaced by a POP of the loaded value, each IXA of element size 1 replaced by ADDA (the same byte sum), and the CONV that widens the loaded char removed. */
volatile char *q;
int sink;

void f(int i, int j) {
  sink = q[i * j]; sink = q[i * 10];
}
