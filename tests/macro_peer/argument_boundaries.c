#define ID(x) x
#define ID2(a, b) a b
#define MIN(a, b) ((a) < (b) ? (a) : (b))
#define LIMIT MIN(hi, 10)
#define Y ID(1)
#define NEG(x) -x
#define ADDR(x) &x
#define LAST(x) x-
#define A(x) a x
#define REV(a, b) b a
#define W(x) ID(x)
#define W2(x) W(x)
#define malloc(n) malloc(track(n))
#define G(a) a+1
#define GG(x) [x]
#define H(q) GG(q b)
#define H2(q) GG(q - 1)
#define F4(z) z
#define cat(a, b) a ## b
#define str(s) #s
#define xstr(s) str(s)
#define INCFILE(n) vers ## n
#define M -
#define P(x) +x
/* an invocation or a name at the end of an argument */
int n1 = ID(ID(ID(8)));
int n2 = MIN(x, LIMIT);
int n3 = ID(Y) + ID2(Y, ID(2)) + ID(ID2(3, ID(4)));
#if ID(ID(ID(1))) && ID(Y)
int n4;
#endif
/* no token joins across the boundary of an argument or a replacement */
int j1 = NEG(-y) + ADDR(&m) + LAST(-) ID(-)- ID(+)+ P(+) NEG(M) M-;
int j2 = A(y) REV(1, 2) REV(a, b) ID(1)ID(2) ID2(x, y) ID(1).5;
/* a name left unexpanded while its macro was replaced stays so */
char *p1 = W(malloc(10)), *p2 = W2(malloc(ID(20))), *p3 = ID(W(malloc(30)));
int g1 = W(G)(2) + W2(G)(3) + ID(G)(4);
/* a function-like name passed through an argument without '(' */
int h1 = H(F4) H2(F4) H(G);
/* valid constants inside arguments */
double c1 = ID(1e5) + ID(1.0f) + cat(0x, 1F) + cat(1, 2) + ID(1e+5) + ID(.5e-3);
/* stringized arguments have blanks only where the source had white space */
const char *s1 = xstr(INCFILE(2).h), *s2 = xstr(M-), *s3 = xstr(ID(a)b), *s4 = xstr(ID(a) b);
const char *s5 = xstr(-ID(-)), *s6 = xstr(ID(1)ID(2)), *s7 = xstr( ID( x )  +  y );
/* an invocation whose name stands in a replacement belongs to it, wherever its '(' is */
#define CTX(p, q) NAME p
#define NAME T0
#define T0(x) [x CTX(1, 2)]
#define CTX2(p) T1 p
#define T1(x) x CTX2(3)
#define FW(p) GW(1, ID(p))
#define GW(p, q) FW(q)
int k1 = CTX((a), b) + CTX2((4)) + FW(GW(y, b));
