/* Case 1 falls into default, so it reads g twice after the switch's own read. */
volatile int g;
void pick(void) {
  switch (g) {
  case 3: g; break;
  case 1: g;
  default: g; break;
  }
}
