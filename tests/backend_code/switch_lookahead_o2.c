/* Two runs of adjacent labels, 1 to 4 and 20 to 23, with a gap between. */
volatile int g;
void pick(void) {
  switch (g) {
  case 1: if (g == 1) g; break;
  case 3: case 4: if (g == 4) g; break;
  case 2: break;
  case 20: case 21: case 22: case 23: if (g) g; break;
  default: if (g == 5) g;
  }
}
