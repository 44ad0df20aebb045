/* options: -Kb -Kr */
int f(int a) { a = 1; }
void g(void) { }
