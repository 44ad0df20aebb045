/* General utilities. */
#ifndef _STDLIB_H
#define _STDLIB_H

#include <stddef.h>

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
/* The block may move, so older pointers into it become invalid. On failure the result is null and
   the old block stays allocated; keep its pointer until the result is checked. */
void* realloc(void* pointer, size_t size);
void free(void* pointer);
int _heapmin(void);
void* _debug_malloc(size_t size, const char* file, unsigned int line);
void* _debug_calloc(size_t count, size_t size, const char* file, unsigned int line);
void* _debug_realloc(void* pointer, size_t size, const char* file, unsigned int line);
void _debug_free(void* pointer, const char* file, unsigned int line);
int _debug_heapmin(const char* file, unsigned int line);
int _heap_check(void);
void _dump_allocated(int count);
void* _tmalloc(size_t size);
void* _tcalloc(size_t count, size_t size);
void* _trealloc(void* pointer, size_t size);
void _tfree(void* pointer);

void exit(int status);
/* exit calls the registered functions in reverse order, the last one registered first. */
int atexit(void (*function)(void));
typedef void (*onexit_t)(void);
onexit_t onexit(onexit_t function);
/* process.h declares this with the same type, so a program can include both headers. */
void _exit(int code);
void abort(void);
char* getenv(const char* name);
int _putenv(const char* entry);
char* _fullpath(char* buffer, const char* path, size_t size);
int system(const char* command);
int _loadmod(const char* moduleName, unsigned long* handle);
int _freemod(unsigned long handle);
extern char** _environ;

/* The quotient is cut toward zero and the remainder takes the numerator's sign: div(-7, 2) gives
   -3 and -1. */
typedef struct {
  int quot;
  int rem;
} div_t;
typedef struct {
  long quot;
  long rem;
} ldiv_t;
int abs(int value);
long labs(long value);
div_t div(int numerator, int denominator);
ldiv_t ldiv(long numerator, long denominator);
/* Rotations of 32-bit values by the count mod 32. */
unsigned _rotl(unsigned value, int count);
/* A bit that leaves at the bottom returns at the top: _rotr(1, 33) turns by 1 and gives
   0x80000000. */
unsigned _rotr(unsigned value, int count);
unsigned long _lrotl(unsigned long value, int count);
unsigned long _lrotr(unsigned long value, int count);
/* Byte pairs swapped from one buffer to the other; a last odd byte gives 0. */
void swab(char* from, char* to, int n);

/* Paths: the buffers hold 260 bytes, a full path with its terminator. */
void _splitpath(const char* path, char* drive, char* directory, char* name, char* extension);
void _makepath(char* path, const char* drive, const char* directory, const char* name, const char* extension);
void _searchenv(const char* file, const char* variable, char* path);

#define RAND_MAX 32767
int rand(void);
/* The same seed repeats the same sequence; without a call, rand behaves as if seeded with 1. */
void srand(unsigned int seed);

/* Text without a number gives 0, just as "0" does; strtol tells them apart through end. */
int atoi(const char* text);
long atol(const char* text);
long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(long value, char* buffer, int radix);
char* _ultoa(unsigned long value, char* buffer, int radix);
double atof(const char* text);
double _atofieee(const char* text);
double strtod(const char* text, char** end);
double _strtodieee(const char* text, char** end);
long double strtold(const char* text, char** end);
long double _atold(const char* text);

/* The array must already be in ascending order by compare, which receives the key first and an
   element second. */
void* bsearch(const void* key, const void* base, size_t count, size_t size,
              int (*compare)(const void*, const void*));
/* Elements that compare equal may end up in any order. */
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

int mblen(const char* s, size_t n);
int mbtowc(wchar_t* wide, const char* s, size_t n);
size_t mbstowcs(wchar_t* wide, const char* s, size_t n);
int wctomb(char* s, wchar_t wide);
size_t wcstombs(char* s, const wchar_t* wide, size_t n);

#ifdef __MULTI__
int _beginthread(void (*start)(void*), void* stack, unsigned stackSize, void* argument);
void _endthread(void);
unsigned long* __threadid(void);
/* Expands to a call that gives a pointer, so the value is read as *_threadid. */
#define _threadid (__threadid())
#endif

#endif
