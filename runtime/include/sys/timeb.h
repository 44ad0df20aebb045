/* The current time with its milliseconds and the time zone. */
#ifndef _SYS_TIMEB_H
#define _SYS_TIMEB_H

#include <time.h>

struct timeb {
  time_t time;
  unsigned short millitm;
  short timezone; /* minutes west of UTC */
  short dstflag;
};

struct timeb* ftime(struct timeb* record);

#endif
