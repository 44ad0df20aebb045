/* A call of a variadic _Optlink procedure: its fixed argument in EAX, the others on the
   stack, and right after the call TEST EAX with the descriptor of the arguments. */
int sum(int count, ...);
int f(int a) { return sum(3, a, a + 1, 7) + 1; }
