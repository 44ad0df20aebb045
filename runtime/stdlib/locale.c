/* The locale state: the six categories, each the built-in "C" locale or a
   loaded locale block shared by every category of the same name; setlocale,
   its loaders and the current tables that the readers use. */
#include <locale.h>

#include "class_table.h"
#include "crt_internal.h"

/* The zone of the built-in record until a locale or _tzset sets another. */
CRT_EXPORTED_DATA long _timezone = 18000;
CRT_EXPORTED_DATA int _daylight = 1;

enum { ALL_CATEGORIES = -1, COLLATION_ENTRIES = 256, CLASS_BLOCK = 2 * CTYPE_ENTRIES };

static LocaleState* state(void) { return &_CrtGlobal.localeState; }

/* The built-in "C" locale; its class and collation tables come from the heap
   at start-up. */
static uint8_t cMaxBytes = 2;
static char* cTimeNames[LOCALE_TIME_NAMES] = {
    "Sun",       "Mon",      "Tue",      "Wed",      "Thu",      "Fri",      "Sat",
    "Sunday",    "Monday",   "Tuesday",  "Wednesday", "Thursday", "Friday",  "Saturday",
    "Jan",       "Feb",      "Mar",      "Apr",      "May",      "Jun",      "Jul",
    "Aug",       "Sep",      "Oct",      "Nov",      "Dec",      "January",  "February",
    "March",     "April",    "May",      "June",     "July",     "August",   "September",
    "October",   "November", "December", "%m/%d/%y", "%I:%M:%S", "%y/%m/%d %I:%M:%S", "am",
    "pm",
};
static TimeZoneRecord cTimeZone = {300, "EST", 4, 10, 1, -1, 0, 0, 3600, 7200, 3600, "EDT"};
CRT_EXPORTED_DATA char* _tzname[2] = {cTimeZone.standardName, cTimeZone.daylightName};
static LocaleBlob cLocale = {
    .mbMaxByte = &cMaxBytes,
    .strings = {".", "", "", "", "", "", "", "", "", ""},
    .values = {-1, -1, -1, -1, -1, -1, -1, -1},
    .timeNames = cTimeNames,
    .timeZone = &cTimeZone,
};

static int sameName(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

static int singleName(char (*names)[5]) { return names[1][0] == 0; }

/* The name of category k in a set of names, the single one in that state. */
static const char* nameOf(char (*names)[5], int k) { return singleName(names) ? names[0] : names[k]; }

/* Sets the current values of category k from a locale block. */
static void setCategory(int k, const LocaleBlob* b) {
  LocaleState* s = state();
  switch (k) {
  case 0:
    s->collationWeights = b->collationWeights;
    s->collationLists = (uint32_t*)(b->collationWeights + COLLATION_ENTRIES);
    break;
  case 1:
    s->mbMaxByte = b->mbMaxByte;
    s->classTable = b->classTable;
    _ctype = b->classTable;
    break;
  case 2:
    for (int i = 0; i < 3; ++i) s->lconvData.strings[i] = b->strings[i];
    break;
  case 3:
    for (int i = 3; i < LOCALE_STRINGS; ++i) s->lconvData.strings[i] = b->strings[i];
    for (int i = 0; i < LOCALE_VALUES; ++i) s->lconvData.values[i] = b->values[i];
    break;
  case 4:
    s->timeNames = b->timeNames;
    break;
  default:
    s->timeZoneInfo = b->timeZone;
    _timezone = b->timeZone->minutesWest * 60L;
    _tzname[0] = b->timeZone->standardName;
    _tzname[1] = b->timeZone->daylightName;
    _daylight = b->timeZone->daylightName[0] != 0;
    break;
  }
}

/* The current values of category k from its block, or the "C" locale's. */
static void setCategoryFromData(int k) {
  LocaleBlob* b = state()->categoryData[k];
  setCategory(k, b != 0 ? b : &cLocale);
}

/* A name cut to four characters, ended at the end of the text or at a comma. */
static const char* takeName(char* to, const char* from) {
  int n = 0;
  for (; *from != 0 && *from != ','; ++from)
    if (n < 4) to[n++] = *from;
  to[n] = 0;
  return from;
}

/* A list of names, an empty one the default; the number of names, up to 7. */
static int takeList(char (*list)[5], const char* text) {
  int n = 0;
  for (;; ++text) {
    char name[5];
    text = takeName(name, text);
    if (n < 6) takeName(list[n], name[0] != 0 ? name : state()->defaultLocaleName);
    if (++n > 6 || *text == 0) return n;
  }
}

static int hasComma(const char* text) {
  while (*text != 0 && *text != ',') ++text;
  return *text == ',';
}

int _SetLocaleNames(int category, const char* name) {
  LocaleState* s = state();
  if (*name == 0) name = s->defaultLocaleName;
  char list[6][5];
  if (category == ALL_CATEGORIES && !hasComma(name)) {
    takeName(s->categoryNames[0], name);
    for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
      if (k > 0) s->categoryNames[k][0] = 0;
      s->categoryData[k] = 0;
    }
    return 1;
  }
  if (category == ALL_CATEGORIES) {
    int n = takeList(list, name);
    if (n == 5) takeName(list[5], s->defaultLocaleName);
    if (n != 5 && n != 6) return 0;
    for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
      takeName(s->categoryNames[k], list[k]);
      s->categoryData[k] = 0;
    }
    return 1;
  }
  if (hasComma(name) && takeList(list, name) != 6) return 0;
  if (singleName(s->categoryNames))
    for (int k = 1; k < LOCALE_CATEGORIES; ++k) takeName(s->categoryNames[k], s->categoryNames[0]);
  takeName(s->categoryNames[category], hasComma(name) ? list[category] : name);
  s->categoryData[category] = 0;
  return 1;
}

char* _LocaleName(int category) {
  LocaleState* s = state();
  char* text = s->localeNameText;
  if (category != ALL_CATEGORIES || singleName(s->categoryNames)) {
    takeName(text, nameOf(s->categoryNames, category < 0 ? 0 : category));
    return text;
  }
  char* at = text;
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
    if (k > 0) *at++ = ',';
    for (const char* c = s->categoryNames[k]; *c != 0; ++c) *at++ = *c;
  }
  *at = 0;
  return text;
}

int _LocaleObtain(int k) {
  LocaleState* s = state();
  const char* name = nameOf(s->categoryNames, k);
  /* The category's own block of before comes first: its values are current. */
  for (int i = 0; i < LOCALE_CATEGORIES; ++i) {
    int j = (k + i) % LOCALE_CATEGORIES;
    if (s->previousData[j] != 0 && sameName(nameOf(s->previousNames, j), name)) {
      s->categoryData[k] = s->previousData[j];
      return j == k ? 1 : 2;
    }
  }
  for (int j = 0; j < LOCALE_CATEGORIES; ++j) {
    if (j != k && s->categoryData[j] != 0 && sameName(nameOf(s->categoryNames, j), name)) {
      s->categoryData[k] = s->categoryData[j];
      return 2;
    }
  }
  LocaleBlob* b = _LoadLocaleFile(k);
  if (b == 0) return 0;
  s->categoryData[k] = b;
  return 2;
}

/* The loader of category k. */
static int loadCategory(int k) {
  LocaleState* s = state();
  if (sameName(nameOf(s->categoryNames, k), "C")) {
    setCategory(k, &cLocale);
    return 1;
  }
  int obtained = _LocaleObtain(k);
  if (obtained == 2) setCategory(k, s->categoryData[k]);
  return obtained != 0;
}

static int loadCollation(void) { return loadCategory(0); }
static int loadClasses(void) { return loadCategory(1); }
static int loadNumeric(void) { return loadCategory(2); }
static int loadMonetary(void) { return loadCategory(3); }
static int loadTimeNames(void) { return loadCategory(4); }
static int loadTimeZone(void) { return loadCategory(5); }
CRT_EXPORTED_DATA int (*const _LocaleLoaders[LOCALE_CATEGORIES])(void) = {
    loadCollation, loadClasses, loadNumeric, loadMonetary, loadTimeNames, loadTimeZone,
};

/* Every category takes the one name's block; all current values are set from
   it, since the categories may have used other blocks before. */
int _LocaleApplyAll(void) {
  LocaleState* s = state();
  if (!sameName(s->categoryNames[0], "C") && _LocaleObtain(0) == 0) return 0;
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
    s->categoryData[k] = s->categoryData[0];
    setCategoryFromData(k);
  }
  return 1;
}

void _LocaleRelease(int k) {
  LocaleState* s = state();
  LocaleBlob* b = s->previousData[k];
  int used = 0;
  for (int j = 0; j < LOCALE_CATEGORIES; ++j) used |= (j != k && s->previousData[j] == b) || s->categoryData[j] == b;
  if (b != 0 && !used) free(b);
  s->previousData[k] = 0;
}

/* Back to the names and blocks of before the call: the blocks that the attempt
   obtained take the place of the previous ones, so that releasing them frees
   those that nothing uses, and every category's values are set again. */
static void restorePrevious(void) {
  LocaleState* s = state();
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
    LocaleBlob* attempted = s->categoryData[k];
    s->categoryData[k] = s->previousData[k];
    s->previousData[k] = attempted;
    __builtin_memcpy(s->categoryNames[k], s->previousNames[k], 5);
  }
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) _LocaleRelease(k);
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) setCategoryFromData(k);
}

static int loadAll(void) {
  for (int k = 0; k < LOCALE_CATEGORIES; ++k)
    if (!_LocaleLoaders[k]()) return 0;
  return 1;
}

static char* switchLocale(int category, const char* name) {
  LocaleState* s = state();
  __builtin_memcpy(s->previousData, s->categoryData, sizeof s->previousData);
  __builtin_memcpy(s->previousNames, s->categoryNames, sizeof s->previousNames);
  int done = _SetLocaleNames(category, name);
  if (done) {
    if (category != ALL_CATEGORIES) done = _LocaleLoaders[category]();
    else done = singleName(s->categoryNames) ? _LocaleApplyAll() : loadAll();
  }
  if (!done) {
    restorePrevious();
    return 0;
  }
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) _LocaleRelease(k);
  return _LocaleName(category);
}

char* setlocale(int category, const char* name) {
  if (category < ALL_CATEGORIES || category >= LOCALE_CATEGORIES) return 0;
  uint32_t rc = (uint32_t)_CrtLock(&_CrtGlobal.localeSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return 0;
  }
  char* text = name == 0 ? _LocaleName(category) : switchLocale(category, name);
  rc = (uint32_t)_CrtUnlock(&_CrtGlobal.localeSem);
  if (rc != 0) {
    _CrtSetSystemError(rc);
    return 0;
  }
  return text;
}

struct lconv* localeconv(void) { return (struct lconv*)&state()->lconvData; }

/* At start-up, with every category "C" in the single-name state: the "C"
   locale's class and case block and its collation table, and the current values
   from it. */
int _CrtLocaleInit(void) {
  LocaleState* s = state();
  int16_t* classes = malloc(CLASS_BLOCK);
  if (classes == 0) return -1;
  _CrtFillClassTable(classes);
  cLocale.classTable = classes + 1;
  cLocale.collationWeights = calloc(COLLATION_ENTRIES, sizeof(int16_t));
  if (cLocale.collationWeights == 0) return -1;
  s->builtinLocale = &cLocale;
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) setCategory(k, &cLocale);
  return 0;
}

/* At the end: the loaded blocks, each once, and the "C" locale's tables. */
void _CrtLocaleFree(void) {
  LocaleState* s = state();
  for (int k = 0; k < LOCALE_CATEGORIES; ++k) {
    LocaleBlob* b = s->categoryData[k];
    for (int j = k; j < LOCALE_CATEGORIES; ++j)
      if (s->categoryData[j] == b) s->categoryData[j] = 0;
    free(b);
  }
  if (cLocale.classTable != 0) free(cLocale.classTable - 1);
  free(cLocale.collationWeights);
  cLocale.classTable = 0;
  cLocale.collationWeights = 0;
}
