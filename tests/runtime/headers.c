/* Every header of runtime/include, read by mqz7fe as gcc -m32 reads it for the
   test programs. */
#include <conio.h>
#include <ctype.h>
#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <float.h>
#include <io.h>
#include <locale.h>
#include <math.h>
#include <process.h>
#include <search.h>
#include <share.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timeb.h>
#include <sys/utime.h>
#include <time.h>
#include <wchar.h>

/* The int needs 4-byte alignment, so three padding bytes follow c and offsetof(Pair, i) is 4, not
   1. */
typedef struct {
  char c;
  int i;
} Pair;

/* Results feed later calls as arguments and operands, so the declarations must agree in type
   across headers as well as parse. */
int main(void) {
  size_t size = offsetof(Pair, i);
  void* p = calloc(2, size);
  /* The + 1 keeps the divisor above zero even for an empty message. */
  div_t d = div(rand(), (int)strlen(strerror(errno)) + 1);
  wchar_t wide[4];
  srand((unsigned)d.quot + (unsigned)mbstowcs(wide, "ab", 4) + (unsigned)wcslen(wide));
  p = realloc(p, 16);
  free(p);
  /* With a size of 0, strxfrm stores nothing and only returns the length needed, which is why its
     destination may be NULL. */
  errno = EDOM + isalpha(_ctype['a']) + (int)strxfrm(NULL, setlocale(LC_ALL, NULL), 0) +
          strcoll(localeconv()->decimal_point, "");
  perror(NULL);
  {
    time_t now = time(NULL);
    char text[32];
    struct tm* local = localtime(&now);
    _tzset();
    /* strftime returns 0 only when the text does not fit or is empty, so mktime and the calls
       below run only then. */
    if (strftime(text, sizeof text, "%c", gmtime(&now)) == 0 && mktime(local) == (time_t)-1)
      puts(asctime(local)), puts(ctime(&now)), errno = (int)difftime(now, 0) + (int)clock() + (int)_timezone +
                                                     _daylight + (_tzname[0] != NULL) + CLOCKS_PER_SEC;
  }
  {
    struct stat status;
    int handle = sopen("x", O_RDWR | O_CREAT | O_BINARY, SH_DENYNO, S_IREAD | S_IWRITE);
    /* fstat has to succeed before the fields of status hold anything; && keeps that order. */
    if (fstat(handle, &status) == 0 && status.st_size > 0 && (status.st_mode & S_IFMT) == S_IFREG)
      fileno(fdopen(dup(handle), "rb")), flushall(), close(handle);
  }
  {
    char path[260], drive[3], directory[256], name[256], extension[256];
    struct stat status;
    struct timeb now;
    _splitpath(getcwd(path, sizeof path), drive, directory, name, extension);
    /* The parts are already copied out of path, so it can be overwritten with the name rebuilt
       from them. */
    _makepath(path, drive, directory, name, extension);
    _searchenv(name, "PATH", path);
    /* Mode 6 asks for read (4) and write (2) access together; only then is the file made
       read-only. */
    if (stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, 6) == 0 && chmod(path, S_IREAD) == 0)
      utime(path, NULL), unlink(tempnam(NULL, "ab"));
    /* Drives count from 1 for A, so 3 is C. After chdir the relative "d" means d inside the new
       directory, so rmdir normally fails there and the != 0 test holds. */
    if (_getdrive() == 3 && _chdrive(3) == 0 && mkdir("d") == 0 && chdir("d") == 0 && rmdir("d") != 0)
      puts(_getdcwd(3, path, sizeof path)), puts(_strdate(path)), puts(_strtime(path)), ftime(&now);
  }
  if (fgets(wide == NULL ? NULL : (char*)p, BUFSIZ, stdin) == NULL && ferror(stdin) == 0)
    setvbuf(stdout, NULL, _IOLBF, 0), fputs("x", stderr), fflush(stdout);
#ifdef __MULTI__
  return (int)*__threadid() + _beginthread(0, NULL, 4096, NULL);
#else
  /* The exit code is no verdict: _heapmin adds 0 on success, leaving the last system error code. */
  return _doserrno + _heapmin();
#endif
}
