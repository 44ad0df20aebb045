/* The status of a file by name, the times of files, the current time with
   its milliseconds, and the date and the time as text. */
#include <ctype.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/timeb.h>
#include <sys/utime.h>
#include <time.h>

#include "migration.h"
#include "vtx386.h"

int _sprintfieee(char* buffer, const char* format, ...);
int _getdrive(void);

enum { FILE_VOLUME_LABEL = 0x08, FIRST_PACKED_YEAR = 80, LAST_PACKED_YEAR = 207 };

long _FatTimeToTime(uint16_t time, uint16_t date, const long* fallback) {
  if (date == 0 && time == 0 && fallback != 0) return *fallback;
  struct tm local = {0};
  local.tm_sec = (time & 31) * 2;
  local.tm_min = time >> 5 & 63;
  local.tm_hour = time >> 11;
  local.tm_mday = date & 31;
  local.tm_mon = (date >> 5 & 15) - 1;
  local.tm_year = (date >> 9) + FIRST_PACKED_YEAR;
  local.tm_isdst = -1;
  return mktime(&local);
}

void _FileStatusToStat(const VtxFileStatus* record, struct stat* status) {
  status->st_mtime = _FatTimeToTime(record->writeTime, record->writeDate, 0);
  status->st_atime = _FatTimeToTime(record->accessTime, record->accessDate, &status->st_mtime);
  status->st_ctime = _FatTimeToTime(record->creationTime, record->creationDate, &status->st_mtime);
  status->st_size = (long)record->size;
  status->st_nlink = 1;
}

/* Whether the name is longer than four characters and ends in the
   extension of a program. */
static int namesProgram(const char* path) {
  static const char* const programs[] = {"com", "exe", "cmd"};
  size_t n = strlen(path);
  if (n <= 4 || path[n - 4] != '.') return 0;
  for (size_t i = 0; i < sizeof programs / sizeof programs[0]; ++i)
    if (stricmp(path + n - 3, programs[i]) == 0) return 1;
  return 0;
}

static unsigned short modeOf(const char* path, uint32_t attributes) {
  if (attributes & VTX_FILE_DIRECTORY) return S_IFDIR | S_IREAD | S_IWRITE | S_IEXEC;
  if (attributes & FILE_VOLUME_LABEL) return 0;
  return S_IFREG | S_IREAD | (attributes & VTX_FILE_READ_ONLY ? 0 : S_IWRITE) | (namesProgram(path) ? S_IEXEC : 0);
}

/* The drive a path names (0 = A), or the current one's. */
static unsigned short driveOf(const char* path) {
  int letter = tolower((unsigned char)path[0]);
  return (unsigned short)(letter >= 'a' && letter <= 'z' && path[1] == ':' ? letter - 'a' : _getdrive() - 1);
}

int stat(const char* path, struct stat* record) {
  VtxFileStatus status;
  if (path == 0 || record == 0 || vtxQueryPathStatus(path, &status) != VTX_RC_OK) {
    errno = ERR0023;
    return -1;
  }
  struct stat result = {0};
  _FileStatusToStat(&status, &result);
  result.st_mode = modeOf(path, status.attributes);
  result.st_dev = result.st_rdev = driveOf(path);
  *record = result;
  return 0;
}

static uint16_t packDate(int day, int month, int yearsSince1980) {
  return (uint16_t)(day | month << 5 | yearsSince1980 << 9);
}

static uint16_t packTime(int hours, int minutes, int seconds) {
  return (uint16_t)(seconds / 2 | minutes << 5 | hours << 11);
}

/* The last-write pair of the record: the modification time of the times, or
   the system's time now without them. A time the packed form cannot hold
   gives errno 36, a failure of the clock errno 60; 0 or -1. */
static int stamp(const struct utimbuf* times, VtxFileStatus* status) {
  if (times == 0) {
    VtxDateTime now;
    VtxRc rc = vtxGetDateTime(&now);
    if (rc != VTX_RC_OK) {
      _SetSystemError(rc);
      return -1;
    }
    status->writeDate = packDate(now.day, now.month, now.year - 1980);
    status->writeTime = packTime(now.hours, now.minutes, now.seconds);
    return 0;
  }
  struct tm* local = localtime(&times->modtime);
  if (local == 0 || local->tm_year < FIRST_PACKED_YEAR || local->tm_year > LAST_PACKED_YEAR) {
    errno = ERR0036;
    return -1;
  }
  status->writeDate = packDate(local->tm_mday, local->tm_mon + 1, local->tm_year - FIRST_PACKED_YEAR);
  status->writeTime = packTime(local->tm_hour, local->tm_min, local->tm_sec);
  return 0;
}

int utime(const char* path, const struct utimbuf* times) {
  uint32_t handle = 0, action = 0;
  VtxRc rc = vtxOpenRequest(path, &handle, &action, 0, VTX_ATTRIBUTE_NORMAL, VTX_EXISTING_OPEN | VTX_MISSING_FAIL,
                            VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_READ_WRITE | VTX_MODE_NO_INHERIT |
                                VTX_MODE_FAIL_ON_ERROR);
  if (rc != VTX_RC_OK) {
    errno = rc == VTX_RC_TOO_MANY_OPEN_FILES ? ERR0025 : rc == VTX_RC_OPEN_FAILED ? ERR0023 : ERR0024;
    return -1;
  }
  VtxFileStatus status;
  int result = 0;
  rc = vtxQueryFileInfo(handle, &status);
  if (rc == VTX_RC_OK) {
    result = stamp(times, &status);
    if (result == 0) rc = vtxSetFileInfo(handle, &status);
  }
  VtxRc closed = vtxClose(handle);
  if (rc == VTX_RC_OK) rc = closed;
  if (rc == VTX_RC_OK) return result;
  _SetSystemError(rc);
  return -1;
}

struct timeb* ftime(struct timeb* record) {
  VtxDateTime now;
  VtxRc rc = record != 0 ? vtxGetDateTime(&now) : VTX_RC_INVALID_PARAMETER;
  if (rc != VTX_RC_OK) {
    _SetSystemError(rc);
    return 0;
  }
  struct tm local = {0};
  local.tm_sec = now.seconds;
  local.tm_min = now.minutes;
  local.tm_hour = now.hours;
  local.tm_mday = now.day;
  local.tm_mon = now.month - 1;
  local.tm_year = now.year - 1900;
  /* The hour that the clock repeats counts as daylight time. */
  local.tm_isdst = 4;
  record->time = mktime(&local);
  record->millitm = (unsigned short)(now.hundredths * 10);
  record->timezone = (short)(_timezone / 60);
  record->dstflag = (short)local.tm_isdst;
  return record;
}

/* The three fields of the local time now in the format, into the buffer;
   an empty text when the time cannot be had. */
static char* timeText(char* buffer, const char* format, int (*field)(const struct tm*, int)) {
  if (buffer == 0) return 0;
  time_t now = time(0);
  struct tm* local = localtime(&now);
  if (local == 0) {
    buffer[0] = 0;
    return buffer;
  }
  _sprintfieee(buffer, format, field(local, 0), field(local, 1), field(local, 2));
  return buffer;
}

/* Month, day, the year in its century; hours, minutes, seconds. */
static int dateField(const struct tm* local, int n) {
  return n == 0 ? local->tm_mon + 1 : n == 1 ? local->tm_mday : local->tm_year % 100;
}

static int timeField(const struct tm* local, int n) {
  return n == 0 ? local->tm_hour : n == 1 ? local->tm_min : local->tm_sec;
}

char* _strdate(char* buffer) { return timeText(buffer, "%.2d/%.2d/%.2d", dateField); }

char* _strtime(char* buffer) { return timeText(buffer, "%.2d:%.2d:%.2d", timeField); }
