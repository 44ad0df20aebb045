int __parmdwords(void);
struct big { int x[3]; };
int _Optlink opt(int a) { return a; }
int _System sys(int a) { return a; }
int _System count(int a, ...) { return __parmdwords(); }
int unprototyped(a, d, e) int a; double d, e; { int *p = &a; return *p; }
struct big unprototypedResult(a) int a; { struct big b; int *p = &a; b.x[0] = *p; return b; }
