#define x 3
#define f(a) f(x * (a))
#undef x
#define x 2
#define g f
#define z z[0]
#define h g(~
#define m(a) a(w)
#define w 0,1
#define t(a) a
#define p() int
#define q(x) x
#define r(x,y) x ## y
#define str(s) # s
#define xstr(s) str(s)
#define INCFILE(n) vers ## n
#define glue(a, b) a ## b
#define xglue(a, b) glue(a, b)
#define HIGHLOW "hello"
#define LOW LOW ", world"
f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);
g(x+(3,4)-w) | h 5) & m
(f)^m(m);
p() i[q(0)] = { q(1), r(2,3), r(4,), r(,5), r(,) };
char c[2][6] = { str(hello), str(x) };
xstr(INCFILE(2))
glue(HIGH, LOW);
xglue(HIGH, LOW)
#define OBJ_LIKE (1-1)
#define FUNC_LIKE(a) ( a )
OBJ_LIKE FUNC_LIKE(x)
#define debug(s, t) printf("x" # s "= %d, x" # t "= %s", x ## s, x ## t)
debug(1, 2);
#define showlist(x) str(x)
showlist(The first second and third items.);
#define AA BB
#define BB AA
AA BB
#define LPAREN (
#define F2(a,b) a+b
#define ID(x) x
#define EMPTY
#define G(x) [x]
G(EMPTY) G( /* c */ 1 /* d */ )
