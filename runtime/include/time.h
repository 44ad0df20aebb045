/* Calendar time, broken-down time, the time zone and the texts of a time. */
#ifndef _TIME_H
#define _TIME_H

#include <stddef.h>

typedef long time_t;
typedef long clock_t;
#define CLOCKS_PER_SEC 1000

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};

time_t time(time_t* t);
clock_t clock(void);
double difftime(time_t t1, time_t t0);
struct tm* gmtime(const time_t* t);
struct tm* localtime(const time_t* t);
time_t mktime(struct tm* tm);
char* asctime(const struct tm* tm);
char* ctime(const time_t* t);
size_t strftime(char* buffer, size_t size, const char* format, const struct tm* tm);

/* The date "mm/dd/yy" and the time "hh:mm:ss", into 9 bytes. */
char* _strdate(char* buffer);
char* _strtime(char* buffer);

void _tzset(void);
extern long _timezone;
extern int _daylight;
extern char* _tzname[2];

#endif
