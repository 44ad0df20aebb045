/* Strings of wide characters, 16-bit codes. */
#ifndef _WCHAR_H
#define _WCHAR_H

#include <stddef.h>

wchar_t* wcscat(wchar_t* to, const wchar_t* from);
wchar_t* wcschr(const wchar_t* s, wchar_t c);
int wcscmp(const wchar_t* a, const wchar_t* b);
wchar_t* wcscpy(wchar_t* to, const wchar_t* from);
size_t wcscspn(const wchar_t* s, const wchar_t* set);
/* Counts 16-bit codes without the terminator, so a copy needs (wcslen(s) + 1) * 2 bytes. */
size_t wcslen(const wchar_t* s);
wchar_t* wcsncat(wchar_t* to, const wchar_t* from, size_t n);
int wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
/* n counts wide characters, not bytes, and a source of n or more leaves the result without a
   terminator. */
wchar_t* wcsncpy(wchar_t* to, const wchar_t* from, size_t n);
wchar_t* wcspbrk(const wchar_t* s, const wchar_t* set);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
size_t wcsspn(const wchar_t* s, const wchar_t* set);
wchar_t* wcswcs(const wchar_t* s, const wchar_t* sub);

#endif
