/* Declares a name in each branch, so a wrongly evaluated condition changes the tokens. */
#define A 1
#if A && !defined(B)
int a_only;
#elif defined B
int b;
#else
int neither;
#endif
#ifdef A
# if (A << 4) == 16 && -1 < 0 && 7 / 2 == 3 && (0x10 | 3) == 19
int arithmetic_ok;
# endif
#endif
#ifndef B
int no_b;
#endif
#if 'A' == 65
int char_constants;
#endif
#if 1 ? 2 : 0
int conditional_operator;
#endif
