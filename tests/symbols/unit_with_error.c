/* One function that compiles is followed by one that assigns to an undeclared name. */
int f(int a) { a = 1; }
int g(void) { undeclared = 2; }
