/* Assigns one parameter to another of a wider type, so b is converted to int before the store. */
int f(int a, char b) { a = b; }
