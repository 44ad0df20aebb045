/* Calls with none, one, three and five arguments under each of five linkages, the longest lists
   passing a six-byte structure by value. Each result goes to i, which later calls pass on as an
   argument, so the order of the calls decides what they receive. */
struct six { short a[3]; } s;
int i; char c; char *p; double d;
int _Optlink o0(void);
int _Optlink o1(int);
int _Optlink o3(char, char *, double);
int _Optlink o5(int, char, char *, double, struct six);
int _System y0(void);
int _System y1(int);
int _System y3(char, char *, double);
int _System y5(int, char, char *, double, struct six);
void optlink(void) { i = o0(); i = o1(i); i = o3(c, p, d); i = o5(i, c, p, d, s); }
void system(void) { i = y0(); i = y1(i); i = y3(c, p, d); i = y5(i, c, p, d, s); }
int _Far16 _Cdecl c0(void);
int _Far16 _Cdecl c1(int);
int _Far16 _Cdecl c3(char, char *, double);
int _Far16 _Cdecl c5(int, char, char *, double, struct six);
void cdecl16(void) { i = c0(); i = c1(i); i = c3(c, p, d); i = c5(i, c, p, d, s); }
int _Far16 _Pascal a0(void);
int _Far16 _Pascal a1(int);
int _Far16 _Pascal a3(char, char *, double);
int _Far16 _Pascal a5(int, char, char *, double, struct six);
void pascal16(void) { i = a0(); i = a1(i); i = a3(c, p, d); i = a5(i, c, p, d, s); }
int _Far16 _Fastcall f0(void);
int _Far16 _Fastcall f1(int);
/* Unlike the other linkages' lists, these take no double, and i narrows to short where the
   prototype asks for one. */
int _Far16 _Fastcall f3(char, short, int);
int _Far16 _Fastcall f5(int, char, short, char *, struct six);
void fastcall16(void) { i = f0(); i = f1(i); i = f3(c, i, i); i = f5(i, c, i, p, s); }
