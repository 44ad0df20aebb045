/* The stores of x = 1; x = 2 in each procedure: the first goes only where x cannot be
   reached through a pointer or by a callee. */
void use(int *p);
int sink;
int neverTaken(void) { int x; x = 1; x = 2; return x; }
int passedToACall(void) { int x; x = 1; use(&x); x = 2; return x; }
int readThroughAPointer(void) { int x, *p; p = &x; x = 1; sink = *p; x = 2; return x; }
int inAStaticInitialiser(void) { static int x; static int *p = &x; x = 1; x = 2; return *p; }
int takenInDroppedCode(void) { int x; if (0) use(&x); x = 1; x = 2; return x; }
