/* Results of _Far16 calls under three linkages: structures of two and eight bytes, which go to
   globals, and doubles. */
struct two { short a; } t2;
struct eight { int a[2]; } e8;
struct two _Far16 _Cdecl small16(int);
struct eight _Far16 _Cdecl big16(int);
struct eight _Far16 _Pascal pbig16(int);
double _Far16 _Pascal preal16(int);
double _Far16 _Fastcall freal16(int);
double _Far16 _Cdecl creal16(int);
double d;
void f(void) { t2 = small16(1); e8 = big16(2); e8 = pbig16(3); d = preal16(4); d = freal16(5); d = creal16(6); }
