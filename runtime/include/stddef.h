/* Common definitions. */
#ifndef _STDDEF_H
#define _STDDEF_H

typedef unsigned int size_t;
typedef int ptrdiff_t;
#ifndef __cplusplus
typedef unsigned short wchar_t;
#endif

#define NULL ((void*)0)
#ifdef __GNUC__
#define offsetof(type, member) __builtin_offsetof(type, member)
#else
/* With the object imagined at address 0, the member's address is its offset. */
#define offsetof(type, member) ((size_t) & (((type*)0)->member))
#endif

#endif
