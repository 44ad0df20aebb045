/* Procedures of zero to five parameters in mixed sizes and orders, each using at most one of them. */
struct s6 { char c[6]; };
int p0(void) { return 0; }
int p1(char c) { return c; }
int p2(double d, int *p) { return *p; }
int p3(int i, struct s6 s, char c) { return i; }
int p4(int *p, double d, char c, int i) { return i; }
int p5(int i, char c, int *p, double d, struct s6 s) { return i; }
