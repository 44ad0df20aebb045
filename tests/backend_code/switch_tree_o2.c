/* Widely spaced cases without a default: an unmatched g returns to the loop test. */
volatile int g;
void spin(void) {
  while (g) {
    switch (g) {
    case 1: if (g == 1) g; break;
    case 100: if (g == 2) g; break;
    case 200: if (g == 3) g; break;
    case 300: if (g == 4) g; break;
    }
  }
}
