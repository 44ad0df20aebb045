/* Jumps that the walk settles at every level: a constant condition, a NOT or CONV around
   the condition (kept for a floating value), and what follows an unconditional jump. */
int g;
int constantIf(void) { if (0) goto out; g = 1; out: return g; }
int forever(void) { while (1) { if (g) break; } return g; }
int notInt(int x) { if (!x) g = 2; return g; }
int notDouble(double d) { if (!d) g = 3; return g; }
int compare(int x) { if (x == 4) g = 4; return g; }
