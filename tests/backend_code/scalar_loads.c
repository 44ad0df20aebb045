/* Source of scalar_loads.wcode: its code stream has each "sink = X;" store (STR sink) replaced by a POP of the loaded value. */
volatile signed char gsc;
volatile unsigned char guc;
volatile short gss;
volatile unsigned short gus;
volatile int gsi;
volatile unsigned int gui;
int sink;

void f(volatile signed char psc, volatile unsigned char puc, volatile short pss,
       volatile unsigned short pus, volatile int psi, volatile unsigned int pui) {
  volatile signed char lsc = 1;
  volatile unsigned char luc = 2;
  volatile short lss = 3;
  volatile unsigned short lus = 4;
  volatile int lsi = 5;
  volatile unsigned int lui = 6;
  sink = gsc; sink = guc; sink = gss; sink = gus; sink = gsi; sink = gui;
  sink = psc; sink = puc; sink = pss; sink = pus; sink = psi; sink = pui;
  sink = lsc; sink = luc; sink = lss; sink = lus; sink = lsi; sink = lui;
}
