/* Source of address_sums.wcode: its code stream has each "sink = X;" store (STR sink) replaced by a POP of the loaded value, each IXA of element size 1 replaced by ADDA (the same byte sum), and the CONV that widens the unsigned short and signed char offsets removed. */
volatile char *q;
int sink;

void f(unsigned short us, signed char sc, int i) {
  sink = q[sc]; sink = q[us]; sink = q[i];
}
