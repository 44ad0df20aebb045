/* Functions declared with and without a prototype; of the three names only handler is an object. */
int f(int a, char b);
extern double g();
void (*handler)(int);
