/* Fixed times through gmtime, localtime, mktime, strftime, asctime and ctime,
   under the built-in rule and a European one: TZ in the library's form, and on
   the host the same rules in its own. The moments around each change of the
   clock, and local times away from those hours. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifdef __VTX__
static char *const zones[] = {"TZ=EST5EDT,4,1,0,3600,10,-1,0,7200,3600",
                              "TZ=CET-1DST,3,-1,0,7200,9,-1,0,10800,3600"};
static void setZone(char *entry) {
  _putenv(entry);
  _tzset();
}
#else
int putenv(char *entry);
void tzset(void);
static char *const zones[] = {"TZ=EST5EDT,M4.1.0/1,M10.5.0/2", "TZ=CET-1DST,M3.5.0/2,M9.5.0/3"};
static void setZone(char *entry) {
  putenv(entry);
  tzset();
}
#endif

static const long moments[] = {
    86400L,     741528000L, 725889600L, 733903199L, 733903200L, 752047199L,
    752047200L, 733280399L, 733280400L, 749005199L, 749005200L, 2145916799L,
};

static void printFields(const char *label, const struct tm *tm) {
  if (tm == NULL) {
    printf("%s null\n", label);
    return;
  }
  printf("%s %d-%02d-%02d %02d:%02d:%02d w%d y%d %s\n", label, tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday,
         tm->tm_hour, tm->tm_min, tm->tm_sec, tm->tm_wday, tm->tm_yday, tm->tm_isdst > 0 ? "daylight" : "standard");
}

static void convert(long moment) {
  time_t t = (time_t)moment;
  char text[128];
  size_t n;
  printf("%ld\n", moment);
  printFields("  gmtime", gmtime(&t));
  printFields("  localtime", localtime(&t));
  n = strftime(text, sizeof text, "%a %A %b %B %d %H %I %j %m %M %S %U %w %W %y %Y %%", localtime(&t));
  printf("  strftime %d [%s]\n", (int)n, text);
  printf("  asctime %s", asctime(gmtime(&t)));
  printf("  ctime %s", ctime(&t));
}

static void makeTime(int year, int month, int day, int hour, int minute) {
  struct tm tm;
  time_t t;
  memset(&tm, 0, sizeof tm);
  tm.tm_year = year;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  t = mktime(&tm);
  printf("mktime %d %d %d %d:%d = %ld\n", year, month, day, hour, minute, (long)t);
  printFields("  normalised", &tm);
}

int main(void) {
  unsigned z, i;
  for (z = 0; z < sizeof zones / sizeof zones[0]; ++z) {
    setZone(zones[z]);
    printf("zone %u\n", z);
    for (i = 0; i < sizeof moments / sizeof moments[0]; ++i) convert(moments[i]);
    makeTime(93, 6, 1, 12, 0);
    makeTime(93, 0, 1, 12, 0);
    makeTime(93, 14, 1, 12, 0);
    makeTime(94, -1, 31, 23, 59);
    makeTime(100, 1, 29, 8, 30);
    makeTime(137, 11, 31, 20, 0);
    makeTime(70, 0, 2, 0, 0);
  }
  return 0;
}
