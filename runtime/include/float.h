/* The x87's control and status words. */
#ifndef _FLOAT_H
#define _FLOAT_H

void _fpreset(void);
unsigned _control87(unsigned newBits, unsigned mask);
unsigned _clear87(void);
unsigned _status87(void);

#endif
