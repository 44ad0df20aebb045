/* options: -Kx -Ki */
static int f(void);
static int unused;
int external;
int counter;
void g(void) { f; counter = 1; }
