/* Loading a compiled locale file "VRNC" NAME ".CLD": found in the current
   directory or along DPATH, read whole into one heap block (the bytes behind the
   size word), checked, and its offsets turned into addresses. A file whose
   offsets or tables do not lie inside the bytes read is refused before anything
   is written through them. */
#include "crt_internal.h"

enum {
  NAME_BUFFER = 260,
  HEADER = 72,      /* the header's bytes behind the size word */
  CLASS_BYTES = 1542, /* three runs of 257 entries */
  WEIGHT_BYTES = 512,
  TIME_BYTES = 4 * LOCALE_TIME_NAMES,
  ZONE_BYTES = 48,
  REGIONS = 5,
};

/* The places of a file's tables in the block (file offsets less 4). */
typedef struct Layout {
  uint32_t size;
  uint32_t classes, weights, timeNames, timeZone;
  uint32_t lists; /* number of expansion lists behind the weights */
} Layout;

static uint32_t wordAt(const uint8_t* block, uint32_t at) {
  uint32_t word;
  __builtin_memcpy(&word, block + at, 4);
  return word;
}

/* Whether the file offset starts size bytes that lie inside the block, with the
   alignment given; its place in the block in *at. */
static int inside(const Layout* l, uint32_t offset, uint32_t size, uint32_t alignment, uint32_t* at) {
  if (offset < 4 || offset - 4 > l->size || size > l->size - (offset - 4) || offset % alignment != 0) return 0;
  *at = offset - 4;
  return 1;
}

static int offsetInside(const Layout* l, uint32_t offset) {
  uint32_t at;
  return inside(l, offset, 1, 1, &at);
}

/* The expansion lists: one for each collation entry of 256 or more, and every
   such entry names one of them. */
static int countLists(const uint8_t* block, Layout* l) {
  const int16_t* weights = (const int16_t*)(block + l->weights);
  uint32_t count = 0, highest = 0;
  for (int c = 0; c < 256; ++c) {
    if (weights[c] < 256) continue;
    ++count;
    if ((uint32_t)weights[c] - 256 > highest) highest = (uint32_t)weights[c] - 256;
  }
  l->lists = count;
  return count == 0 || highest < count;
}

/* The tables whose words relocation changes (the header, the time names, the
   list offsets) and those that readers index must not overlap. */
static int disjoint(const Layout* l) {
  const uint32_t start[REGIONS] = {0, l->classes, l->weights, l->timeNames, l->timeZone};
  const uint32_t size[REGIONS] = {HEADER, CLASS_BYTES, WEIGHT_BYTES + 4 * l->lists, TIME_BYTES, ZONE_BYTES};
  for (int i = 0; i < REGIONS; ++i)
    for (int j = i + 1; j < REGIONS; ++j)
      if (start[i] < start[j] + size[j] && start[j] < start[i] + size[i]) return 0;
  return 1;
}

/* Every offset and table inside the block, before anything is relocated. */
static int checkLayout(const uint8_t* block, Layout* l) {
  uint32_t at;
  if (l->size < HEADER || !offsetInside(l, wordAt(block, 4))) return 0;
  if (!inside(l, wordAt(block, 8) - 2, CLASS_BYTES, 2, &l->classes)) return 0;
  if (!inside(l, wordAt(block, 12), WEIGHT_BYTES, 4, &l->weights) || !countLists(block, l)) return 0;
  if (!inside(l, wordAt(block, 12) + WEIGHT_BYTES, 4 * l->lists, 4, &at)) return 0;
  if (!inside(l, wordAt(block, 64), TIME_BYTES, 4, &l->timeNames)) return 0;
  if (!inside(l, wordAt(block, 68), ZONE_BYTES, 4, &l->timeZone)) return 0;
  for (int i = 0; i < LOCALE_STRINGS; ++i)
    if (!offsetInside(l, wordAt(block, 16 + 4 * i))) return 0;
  for (int i = 0; i < LOCALE_TIME_NAMES; ++i)
    if (!offsetInside(l, wordAt(block, l->timeNames + 4 * i))) return 0;
  for (uint32_t i = 0; i < l->lists; ++i)
    if (!offsetInside(l, wordAt(block, l->weights + WEIGHT_BYTES + 4 * i))) return 0;
  return disjoint(l);
}

static void relocateWords(uint8_t* block, uint32_t at, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* address = block + wordAt(block, at + 4 * i) - 4;
    __builtin_memcpy(block + at + 4 * i, &address, 4);
  }
}

/* A string that starts at text and ends before limit: the byte behind it. */
static const char* stringEnd(const char* text, const char* limit) {
  while (text < limit && *text != 0) ++text;
  return text < limit ? text + 1 : 0;
}

/* Pairs of strings ended by an empty match string, all inside the block. */
static int listInside(const char* list, const char* limit) {
  while (list != 0 && *list != 0) {
    list = stringEnd(list, limit);
    list = list != 0 ? stringEnd(list, limit) : 0;
  }
  return list != 0;
}

static int nameInField(const char* name) { return name[0] == 0 || name[1] == 0 || name[2] == 0 || name[3] == 0; }

/* After relocation: every string ends inside the block. A string ends inside
   when it starts at or before the last zero byte. */
static int checkStrings(const LocaleBlob* b, const Layout* l) {
  const char* limit = (const char*)b + l->size;
  const char* lastZero = limit - 1;
  while (lastZero >= (const char*)b && *lastZero != 0) --lastZero;
  for (int i = 0; i < LOCALE_STRINGS; ++i)
    if (b->strings[i] > lastZero) return 0;
  for (int i = 0; i < LOCALE_TIME_NAMES; ++i)
    if (b->timeNames[i] > lastZero) return 0;
  char* const* lists = (char* const*)(b->collationWeights + 256);
  for (uint32_t i = 0; i < l->lists; ++i)
    if (!listInside(lists[i], limit)) return 0;
  return nameInField(b->timeZone->standardName) && nameInField(b->timeZone->daylightName);
}

/* Checks and relocates the block in place; 0 for a damaged file. */
static int relocate(uint8_t* block, uint32_t size) {
  Layout l = {.size = size};
  if (!checkLayout(block, &l)) return 0;
  relocateWords(block, 4, 13);
  relocateWords(block, 64, 2);
  relocateWords(block, l.timeNames, LOCALE_TIME_NAMES);
  relocateWords(block, l.weights + WEIGHT_BYTES, l.lists);
  return checkStrings((const LocaleBlob*)block, &l);
}

static void setErrno(int value) { *_errno() = value; }

/* Reads as much of n bytes as the file holds: the system's code or 0. */
static uint32_t readFully(uint32_t handle, void* buffer, uint32_t n, uint32_t* got) {
  *got = 0;
  while (*got < n) {
    uint32_t actual = 0;
    uint32_t rc = vtxRead(handle, (uint8_t*)buffer + *got, n - *got, &actual);
    if (rc != VTX_RC_OK) return rc;
    if (actual == 0) break;
    *got += actual;
  }
  return 0;
}

/* The block of an open file, or null with errno set. */
static LocaleBlob* readBlock(uint32_t handle) {
  uint32_t size = 0, got = 0;
  uint32_t rc = readFully(handle, &size, 4, &got);
  if (rc != 0 || got < 4) {
    if (rc != 0) _CrtSetSystemError(rc);
    else setErrno(CRT_EBADLOCALE);
    return 0;
  }
  uint8_t* block = malloc(size);
  if (block == 0) {
    setErrno(CRT_ENOMEM);
    return 0;
  }
  rc = readFully(handle, block, size, &got);
  if (rc == 0 && got == size && relocate(block, size)) return (LocaleBlob*)block;
  if (rc != 0) _CrtSetSystemError(rc);
  else setErrno(CRT_EBADLOCALE);
  free(block);
  return 0;
}

LocaleBlob* _LoadLocaleFile(int category) {
  LocaleState* s = &_CrtGlobal.localeState;
  const char* name = s->categoryNames[1][0] == 0 ? s->categoryNames[0] : s->categoryNames[category];
  char fileName[16] = "VRNC";
  uint32_t n = 4;
  while (*name != 0) fileName[n++] = *name++;
  __builtin_memcpy(fileName + n, ".CLD", 5);
  char path[NAME_BUFFER];
  uint32_t rc = vtxSearchPath(VTX_SEARCH_CURRENT_DIRECTORY, getenv("DPATH"), fileName, path, NAME_BUFFER);
  uint32_t handle = 0;
  if (rc == VTX_RC_OK) rc = vtxOpen(path, VTX_OPEN_READ, &handle);
  if (rc != VTX_RC_OK) {
    _CrtSetSystemError(rc);
    return 0;
  }
  LocaleBlob* b = readBlock(handle);
  vtxClose(handle);
  return b;
}
