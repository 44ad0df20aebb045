/* Returns of int, char, pointer and double values, and one without a value. */
int g;
char *name;
/* With x 0 and g 5, the loop lowers g to 3 and returns 4; a g of 2 runs down to 0 and gives 7. */
int count(int x) { if (x) return x; while (g) { if (g == 3) return 4; g--; } return 7; }
char first(char *p) { return *p; }
char *where(void) { return name; }
double twice(double v) { return v * 2; }
void set(void) { g = 1; return; }
