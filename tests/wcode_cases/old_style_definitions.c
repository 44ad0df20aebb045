/* Defines functions with identifier lists, where an undeclared parameter is int and a float
   argument arrives as a double. */
f(a) float a; { }
g(a, b) {}
h(a, b) int a; float b; { a = b; }
