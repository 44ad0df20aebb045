/* Source of exit_frame_operators.wcode: copy's code stream gains the RSTR of *p (LOD p, IND, RSTR) that the front end does not give yet, and __alloca is marked as a built-in, so that its calls become stack allocations. */
struct s6 { short a[3]; } gs;
void *__alloca(unsigned);
struct s6 copy(struct s6 *p) { return *p; }
char *al(int n) { char *p; char *q; p = __alloca(n); q = __alloca(10); p[0] = 1; return q; }
