/* Chains macros that name each other or themselves, across successive invocations. */
#define f(a) a*g
#define g(a) f(a)
#define x 2
#define h(y) y + x
int r1 = f(2)(9);
int r2 = h(h(1));
#define self self + 1
int self;
