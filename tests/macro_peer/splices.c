/* Splices inside tokens of every kind, and floating constants in definitions. */
#define PI 3.141592653589793
#define HALF 5e\
-1
#define BIG 1.5e1
#define ADD(a, b) a +\
= b
#define G(a, b) a##b
double pi = PI, half = HALF, big = BIG;
int num\
ber = 12\
34 + 0x\
1F + 5\  
6 + 12??/
34;
double f = 1.\
5e1 + .\
5 + 1e\
+5 + 1.2.\
3;
const char *s = "ab\
cd";
void g(int n, .\
.\
.);
void h(int *p) { ADD(*p, 2); *p <\
<= 1; p[0] -\
> 0; }
int i = 1 /\
* a comment */ + 2 /\
3;
#if 12\
34 == 1234 && 1 =\
= 1 && G(1, 2) == 12 /\
* c */ && 2 >\
= 1
int conditions_hold;
#endif
