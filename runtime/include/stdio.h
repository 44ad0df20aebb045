/* Input and output. */
#ifndef _STDIO_H
#define _STDIO_H

void perror(const char* prefix);

#endif
