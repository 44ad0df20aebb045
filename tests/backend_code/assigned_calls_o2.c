/* At level 2 a call that a return follows becomes a jump with the callee's linkage: its
   register argument stands in EAX when the saved registers are restored. */
int g(int);
int f(int x) { return g(x + 1); }
