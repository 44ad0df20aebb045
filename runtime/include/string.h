/* Byte strings. */
#ifndef _STRING_H
#define _STRING_H

#include <stddef.h>

int strcoll(const char* a, const char* b);
size_t strxfrm(char* to, const char* from, size_t size);

#endif
