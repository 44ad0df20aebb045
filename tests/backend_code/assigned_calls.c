/* Calls and the registers they clobber: the results that later calls' arguments need
   live across those calls in registers the callee preserves, moved there right after
   the call; a call through a pointer in the frame goes through EBP. */
int g(int);
int h(int, int, int, int);
int f(int (*fp)(int)) { return h(g(1), g(2), g(3), fp(4)); }
