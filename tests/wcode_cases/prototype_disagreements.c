/* Follows each prototype with an old-style definition whose undeclared parameters are int, against
   the double, long or char declared before. */
int f(double, int);
f(a, b) {}
int g(long, int);
g(a, b) {}
int h(char, int);
h(a, b) {}
