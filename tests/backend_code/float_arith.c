/* Floating arithmetic whose operands mix double, float, int and unsigned, with the float on either
   side of a subtraction. */
double a, b, r; float f; int i; unsigned u;
void arith(void) { r = a - b; r = a - f; r = f - a; r = a * i; r = (a + b) * i; r = a * u; r = a - a; r = a / (a + b) + a; }
