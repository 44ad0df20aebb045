/* options: -Ls -Lj -Lp40 */
#include "inc_one.h"
#include "inc_two.h"
int a;	int b = c;
/* x is undeclared and used twice, with y between the uses. */
int f(void) { a = 1; a = 2; return x + y + x; }
/* The undeclared q stands far into the line, behind a run of blanks. */
int long_line = 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1    + q + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1   ;
int w = mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm;
#pragma title("TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT0123456789")
#pragma subtitle("Subtitle of the source")
#pragma page(1)
int d = @;
#pragma skip(3)
int e = 5;
#line 1000
int g = h;
