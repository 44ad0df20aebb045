/* Strings and memory blocks. */
#ifndef _STRING_H
#define _STRING_H

#include <stddef.h>

/* The blocks must not overlap; memmove is the one that allows it. */
void* memcpy(void* to, const void* from, size_t n);
void* memmove(void* to, const void* from, size_t n);
void* memset(void* to, int c, size_t n);
void* memchr(const void* s, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memccpy(void* to, const void* from, int c, size_t n);
int memicmp(const void* a, const void* b, size_t n);

char* strcpy(char* to, const char* from);
/* When from has n or more characters, no NUL is stored; when it is shorter, NULs fill the rest up
   to n. */
char* strncpy(char* to, const char* from, size_t n);
char* strcat(char* to, const char* from);
/* Here n leaves out the NUL, so the buffer needs strlen(to) + n + 1 bytes. */
char* strncat(char* to, const char* from, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
int stricmp(const char* a, const char* b);
int strnicmp(const char* a, const char* b, size_t n);
int strcmpi(const char* a, const char* b);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strpbrk(const char* s, const char* set);
size_t strspn(const char* s, const char* set);
size_t strcspn(const char* s, const char* set);
char* strstr(const char* s, const char* sub);
size_t strlen(const char* s);
char* strlwr(char* s);
char* strupr(char* s);
char* strrev(char* s);
char* strset(char* s, int c);
char* strnset(char* s, int c, size_t n);
char* strdup(const char* s);
/* Writes NULs into s and remembers its place between calls: pass s first, then null for each
   further token. */
char* strtok(char* s, const char* delimiters);
char* strerror(int errorNumber);
/* The text of the current errno after "prefix: " (no prefix when null) and a line feed. */
char* _strerror(const char* prefix);
int strcoll(const char* a, const char* b);
/* Returns the full length without the NUL; a result of size or more means the text did not fit. */
size_t strxfrm(char* to, const char* from, size_t size);

#endif
