/* Error numbers: the value of errno is the number of the run-time message that
   describes it. */
#ifndef _ERRNO_H
#define _ERRNO_H

#define EDOM 1
#define ERANGE 2

#ifdef __MULTI__
int* _errno(void);
int* __doserrno(void);
#define errno (*_errno())
#define _doserrno (*__doserrno())
#else
extern int errno;
extern int _doserrno;
#endif

#endif
