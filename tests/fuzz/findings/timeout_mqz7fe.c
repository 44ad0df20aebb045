/* Uses a macro whose replacement names itself in an unclosed call. */
#define str(s)
#define xstr(s) str( xstr(s)
const xstr(N)
