/* Defines a function with both linkage keywords that stores into its parameter and returns no
   value. */
int _Far16 _Pascal f(int a) { a = 1; }
