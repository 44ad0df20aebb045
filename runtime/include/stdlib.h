/* General utilities. */
#ifndef _STDLIB_H
#define _STDLIB_H

#include <stddef.h>

int _ilog2(unsigned int x);

#endif
