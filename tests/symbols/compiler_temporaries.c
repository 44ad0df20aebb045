/* Values that depend on a branch: a logical or, and a conditional whose int arm is converted to
   double. */
int a, b;
double d;
int either(void) { return a || b; }
double chosen(void) { return a ? d : b; }
