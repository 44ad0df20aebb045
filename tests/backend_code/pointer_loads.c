/* Source of pointer_loads.wcode: its code stream has each "sink = X;" store (STR sink) replaced by a POP of the loaded value, and the CONV that widens the unsigned short and signed char indexes before IXA removed. */
volatile int *p;
volatile char *q;
int sink;

void f(unsigned short us, signed char sc, int i, volatile short *r) {
  sink = *p; sink = p[i]; sink = p[us]; sink = q[sc]; sink = q[5];
  sink = *r; sink = r[i]; sink = r[sc];
}
