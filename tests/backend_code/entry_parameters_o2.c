/* Sums over parameters of mixed sizes and orders; of the doubles only the one in q2 is read. */
struct s6 { char c[6]; };
int q0(void) { return 1; }
int q1(char c) { return c + 1; }
int q2(double d, int *p) { return *p + (int)d; }
int q3(int i, struct s6 s, char c) { return i + s.c[0] + c; }
int q4(int *p, double d, char c, int i) { return *p + c + i; }
int q5(int i, char c, int *p, double d, struct s6 s) { return i + c + *p + s.c[5]; }
