/* The zone of a TZ value: three letters of standard-time name, an hour offset
   west of universal time, three letters of daylight-time name and the yearly
   rule as nine numbers, "EST5EDT,4,1,0,3600,10,-1,0,7200,3600". The libraries
   and the compilers' host build share this file. */
#include "time_core.h"

enum {
  NAME_LETTERS = 3,
  RULE_WORDS = 9,
  /* A number's largest value, so that hours x 3600 stays inside 32 bits. */
  NUMBER_LIMIT = 596523,
};

int32_t _TzNumber(const char** cursor, int* found) {
  const char* p = *cursor;
  int negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  int32_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > NUMBER_LIMIT) value = NUMBER_LIMIT;
  }
  *found = p != digits;
  *cursor = p;
  return negative ? -value : value;
}

static void setName(char* name, const char* text, int length) {
  for (int i = 0; i < length; ++i) name[i] = text[i];
  name[length] = 0;
}

/* The nine numbers of the rule, each behind a comma and optional blanks, and
   nothing after them: stored only when they form a rule. */
static void readRule(const char* p, TimeZoneRecord* zone) {
  int32_t words[RULE_WORDS];
  for (int i = 0; i < RULE_WORDS; ++i) {
    if (*p != ',') return;
    for (++p; *p == ' ';) ++p;
    int found;
    words[i] = _TzNumber(&p, &found);
    if (!found) return;
  }
  if (*p != 0) return;
  TimeZoneRecord rule = *zone;
  rule.startMonth = words[0];
  rule.startWeek = words[1];
  rule.startDay = words[2];
  rule.startTime = words[3];
  rule.endMonth = words[4];
  rule.endWeek = words[5];
  rule.endDay = words[6];
  rule.endTime = words[7];
  rule.shift = words[8];
  if (_CrtRuleValid(&rule)) *zone = rule;
}

int _CrtReadZone(const char* tz, TimeZoneRecord* zone) {
  if (tz == 0 || *tz == 0) {
    setName(zone->standardName, "EST", NAME_LETTERS);
    setName(zone->daylightName, "EDT", NAME_LETTERS);
    zone->minutesWest = 300;
    return 1;
  }
  if (tz[1] == 0 || tz[2] == 0) return 0;
  setName(zone->standardName, tz, NAME_LETTERS);
  const char* p = tz + NAME_LETTERS;
  int found;
  zone->minutesWest = *p == 0 ? 0 : _TzNumber(&p, &found) * 60;
  int letters = 0;
  while (letters < NAME_LETTERS && p[letters] != 0) ++letters;
  setName(zone->daylightName, p, letters);
  if (p[letters] != 0) readRule(p + letters, zone);
  return 1;
}
