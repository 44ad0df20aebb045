/* Procedure entries under several linkages, with a variadic one and two old-style definitions,
   which read a through its address and so give it a use in memory. */
int __parmdwords(void);
struct big { int x[3]; };
int _Optlink opt(int a) { return a; }
int _System sys(int a) { return a; }
int _System count(int a, ...) { return __parmdwords(); }
int unprototyped(a, d, e) int a; double d, e; { int *p = &a; return *p; }
struct big unprototypedResult(a) int a; { struct big b; int *p = &a; b.x[0] = *p; return b; }
int _Far16 _Cdecl c16(short s, long l) { return l; }
double _Far16 _Pascal p16(short s, long l, char c) { return l; }
