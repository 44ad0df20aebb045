/* Source of array_elements.wcode: its code stream has each "sink = X;" store (STR sink) replaced by a POP of the loaded element and the CONV that widens the unsigned short and signed char indexes before IXA removed. */
struct eight { int a, b; };
struct twelve { int a, b, c; };
volatile char s1[4];
volatile short s2[4];
volatile int s4[4];
volatile struct eight s8[4];
volatile struct twelve s12[4];
int sink;

void f(int i, unsigned short us, signed char sc) {
  volatile char a1[4];
  volatile short a2[4];
  volatile int a4[4];
  volatile struct eight a8[4];
  volatile struct twelve a12[4];
  sink = s1[i]; sink = s2[i]; sink = s4[i]; sink = s8[i].a; sink = s12[i].a;
  sink = a1[i]; sink = a2[i]; sink = a4[i]; sink = a8[i].a; sink = a12[i].a;
  sink = s4[us]; sink = s4[sc]; sink = a2[us]; sink = a2[sc];
  sink = s4[3]; sink = a4[3];
}
