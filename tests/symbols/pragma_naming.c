/* options: -Kc */
/* #pragma linkage, map, handler, seg16, inline and noinline, before the declarations and
   after them: the placeholders that the pragmas make are taken over by the declarations. */
#pragma linkage(before, system)
int before(int);
int after(int);
#pragma linkage(after, system)
#pragma inline(before) noinline(after)
#pragma linkage(p16, far16 pascal)
char *p16(void);
#pragma linkage(c16, far16 cdeclx)
int c16(void);
#pragma linkage(c16, far16)
#pragma map(mapped, "ext\x41name")
int mapped(void);
#pragma linkage(__strlen, builtin)
unsigned __strlen(const char *);
#pragma linkage(strlen, builtin)
#pragma seg16(small)
char small[65536];
#pragma handler(guarded)
int guarded(void);
int use(void) { return before(1) + after(2) + c16() + mapped() + guarded() + (int)p16() + __strlen("ab"); }
