/* Input and output. */
#ifndef _STDIO_H
#define _STDIO_H

#include <stddef.h>

/* A stream: its control block is the library's (FCB). */
typedef struct FCB FILE;

#define EOF (-1)
#define BUFSIZ 4096
#define _IOFBF 1
#define _IOLBF 2
#define _IONBF 3
#define L_tmpnam 260
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

/* A position: a disk file's byte offset, or a memory file's block and offset. */
#ifndef _FPOS_T_DEFINED
#define _FPOS_T_DEFINED
typedef struct fpos_t {
  unsigned int word[2];
} fpos_t;
#endif

extern FILE* stdin;
extern FILE* stdout;
extern FILE* stderr;

FILE* fopen(const char* name, const char* mode);
FILE* freopen(const char* name, const char* mode, FILE* stream);
int fclose(FILE* stream);
int _fcloseall(void);
/* Streams on system handles, and back. */
FILE* fdopen(int handle, const char* mode);
int fileno(FILE* stream);
int flushall(void);
int _rmtmp(void);
FILE* tmpfile(void);
char* tmpnam(char* buffer);
/* A name for a temporary file that does not exist yet, freed with free. */
char* tempnam(const char* directory, const char* prefix);
int remove(const char* name);
int rename(const char* oldName, const char* newName);
int fgetc(FILE* stream);
int fgetchar(void);
int getc(FILE* stream);
int getchar(void);
int ungetc(int c, FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
char* fgets(char* buffer, int n, FILE* stream);
char* gets(char* buffer);
int fputc(int c, FILE* stream);
int fputchar(int c);
int putc(int c, FILE* stream);
int putchar(int c);
size_t fwrite(const void* buffer, size_t size, size_t count, FILE* stream);
int fputs(const char* s, FILE* stream);
int puts(const char* s);
int fflush(FILE* stream);
int fseek(FILE* stream, long offset, int origin);
long ftell(FILE* stream);
int fgetpos(FILE* stream, fpos_t* pos);
int fsetpos(FILE* stream, const fpos_t* pos);
void rewind(FILE* stream);
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);
void setbuf(FILE* stream, char* buffer);
void clearerr(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);
void perror(const char* prefix);

/* Formatted output and input. The v forms take the argument pointer that
   va_start gives. */
int printf(const char* format, ...);
int fprintf(FILE* stream, const char* format, ...);
int sprintf(char* buffer, const char* format, ...);
int vprintf(const char* format, char* arguments);
int vfprintf(FILE* stream, const char* format, char* arguments);
int vsprintf(char* buffer, const char* format, char* arguments);
int scanf(const char* format, ...);
int fscanf(FILE* stream, const char* format, ...);
int sscanf(const char* string, const char* format, ...);

#endif
