/* Two calls with different argument counts in one sum: one result must outlive the other call. */
int _System two(int, int);
int _System three(int, int, int);
int x;
void f(void) { x = two(1, 2) + three(3, 4, 5); }
