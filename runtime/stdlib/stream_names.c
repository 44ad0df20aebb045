/* The parsers of open modes ("r+b, blksize=8192, type=memory") and of file
   names, with "dd:" names: an environment variable whose value holds the file
   name and its options ('"my file.dat", share(all), blksize(8192)'). Blanks are
   what the current class table says. */
#include <ctype.h>
#include <string.h>

#include "crt_internal.h"

/* Turns an open mode or a file name into the spec structure that the caller passes in. A mode is
   read from its access letters on to its options; a name is copied and, if it starts with "dd:",
   replaced by what the environment variable of that name holds. The inner parsers move a text
   pointer forward over what they accept and return 0 or an errno value, which the entry points
   store in errno before returning 1. Block size and record length may come in either order: a flag
   for each stays set until it is given, and the second is checked against the first. */
enum { RECORD_LIMIT = 32760, VARIABLE_RECORD_LIMIT = 32756 };

/* The end of the string never counts as blank, whatever the class table says, so skipBlanks cannot
   run past it. The cast keeps characters above 127 from reaching isspace as negative values. */
static int blank(char c) { return c != 0 && isspace((unsigned char)c); }

static const char* skipBlanks(const char* p) {
  while (blank(*p)) ++p;
  return p;
}

static int failWith(int value) {
  *_errno() = value;
  return 1;
}

/* Decimal digits at *p, at least one; a value too large for 32 bits reads as
   the largest. */
static int readNumber(const char** p, uint32_t* value) {
  const char* c = *p;
  uint32_t n = 0;
  /* The bound is 429496728, the largest n for which n * 10 + 9 still fits in 32 bits. With
     4294967295, n is 429496729 before the last digit, so it becomes the largest value, and further
     digits keep it there. */
  for (; *c >= '0' && *c <= '9'; ++c) n = n > (0xFFFFFFFFu - 9) / 10 ? 0xFFFFFFFFu : n * 10 + (uint32_t)(*c - '0');
  if (c == *p) return 0;
  *p = c;
  *value = n;
  return 1;
}

/* The keyword at *p, in any case; moves *p behind it. */
static int keywordAt(const char** p, const char* keyword) {
  uint32_t n = _CrtLength(keyword);
  if (strnicmp(*p, keyword, n) != 0) return 0;
  *p += n;
  return 1;
}

/* A new block size (or record length) n against its limit and against the
   record length (block size) when that was given: 0, or the errno. */
static int recordSizeError(uint32_t n, uint32_t limit, int isBlksize, int otherGiven, uint32_t other) {
  if (n > limit) return CRT_ERECORD_LIMIT;
  /* A record must fit in its block: with lrecl=80 given, blksize=40 is refused and blksize=80
     passes. */
  if (otherGiven && (isBlksize ? other > n : other < n)) return CRT_ERECORD_ORDER;
  return 0;
}

/* ---- Open modes ---- */

static int modeSize(const char** p, OpenModeSpec* spec, int isBlksize) {
  uint32_t n;
  if (!readNumber(p, &n)) return CRT_EBADMODE;
  /* A size of 0 counts as not given: the field and its flag stay as they were. */
  if (n == 0) return 0;
  /* The limit follows the options read so far; a recfm=v that comes after the block size is dealt
     with in modeRecfm. */
  uint32_t limit = (spec->modeFlags & MODE_RECFM_VARIABLE) ? VARIABLE_RECORD_LIMIT : RECORD_LIMIT;
  int error = isBlksize ? recordSizeError(n, limit, 1, !(spec->modeFlags & MODE_NO_LRECL), spec->lrecl)
                        : recordSizeError(n, limit, 0, !(spec->modeFlags & MODE_NO_BLKSIZE), spec->blksize);
  if (error != 0) return error;
  if (isBlksize) spec->blksize = n, spec->modeFlags &= ~(uint32_t)MODE_NO_BLKSIZE;
  else spec->lrecl = n, spec->modeFlags &= ~(uint32_t)MODE_NO_LRECL;
  return 0;
}

static int modeRecfm(const char** p, OpenModeSpec* spec) {
  char format = (char)tolower((unsigned char)**p);
  if (format != 'f' && format != 'v') return CRT_EBADMODE;
  ++*p;
  if (**p == 'b' || **p == 'B') ++*p;
  if (format == 'v') {
    /* A block size of 32758 passes while the format is not variable and is refused here once
       recfm=v follows it. Without a given block size there is nothing to check, as the field then
       holds only the default. */
    if (!(spec->modeFlags & MODE_NO_BLKSIZE) && spec->blksize > VARIABLE_RECORD_LIMIT) return CRT_ERECORD_LIMIT;
    spec->modeFlags |= MODE_RECFM_VARIABLE;
  } else {
    spec->modeFlags &= ~(uint32_t)MODE_RECFM_VARIABLE;
  }
  spec->modeFlags &= ~(uint32_t)MODE_NO_RECFM;
  return 0;
}

/* One option at *p, "keyword = value": 0 or the errno. */
static int modeOption(const char** p, OpenModeSpec* spec) {
  enum { BLKSIZE, LRECL, RECFM, TYPE, NONE } option = NONE;
  static const char* const keywords[] = {"blksize", "lrecl", "recfm", "type"};
  /* The keywords stand in the order of the enum, so the index found is the option; NONE is both
     their number and the mark for no match. */
  for (int i = 0; i < NONE && option == NONE; ++i)
    if (keywordAt(p, keywords[i])) option = i;
  if (option == NONE) return CRT_EBADMODE;
  *p = skipBlanks(*p);
  if (**p != '=') return CRT_EBADMODE;
  *p = skipBlanks(*p + 1);
  switch (option) {
    case BLKSIZE:
      return modeSize(p, spec, 1);
    case LRECL:
      return modeSize(p, spec, 0);
    case RECFM:
      return modeRecfm(p, spec);
    default:
      if (!keywordAt(p, "memory")) return CRT_EBADMODE;
      spec->kind = FCB_MEMORY;
      return 0;
  }
}

static int modeOptions(const char* p, OpenModeSpec* spec) {
  while (*p != 0) {
    /* Each option needs a blank or a comma before it, which also refuses letters left over from
       the access part or from a value, as in "type=memoryx". */
    if (!blank(*p) && *p != ',') return CRT_EBADMODE;
    p = skipBlanks(p);
    int comma = *p == ',';
    if (comma) p = skipBlanks(p + 1);
    /* Trailing blanks are fine, but a comma must be followed by an option. */
    if (*p == 0) return comma ? CRT_EBADMODE : 0;
    if (*p == ',') return CRT_EBADMODE;
    int error = modeOption(&p, spec);
    if (error != 0) return error;
  }
  return 0;
}

/* On failure the spec may be partly filled in. */
int _Fmprs(const char* mode, OpenModeSpec* spec) {
  *spec = (OpenModeSpec){.textMode = 1, .kind = MODE_KIND_NOT_GIVEN, .blksize = STREAM_BUFFER_SIZE,
                         .modeFlags = MODE_NO_LRECL | MODE_NO_BLKSIZE | MODE_NO_RECFM};
  const char* p = skipBlanks(mode);
  switch (*p++) {
    case 'r':
      spec->access = FCB_READ;
      break;
    case 'w':
      spec->access = FCB_WRITE;
      break;
    case 'a':
      spec->access = FCB_APPEND;
      break;
    default:
      return failWith(CRT_EBADMODE);
  }
  int plus = *p == '+';
  if (plus) ++p;
  if (*p == 'b') spec->textMode = 0, ++p;
  /* The plus may stand on either side of the b, "r+b" or "rb+", but only once: in "r+b+" the
     second one is left to modeOptions, which refuses it. */
  if (!plus && spec->textMode == 0 && *p == '+') plus = 1, ++p;
  if (plus) spec->access |= FCB_UPDATE;
  int error = modeOptions(p, spec);
  return error != 0 ? failWith(error) : 0;
}

/* ---- File names ---- */

static char* copyOf(const char* text, uint32_t length) {
  /* The copy is the caller's to free. */
  char* copy = malloc(length + 1);
  if (copy == 0) return 0;
  memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

static uint32_t withoutTrailingBlanks(const char* text, uint32_t length) {
  while (length > 0 && blank(text[length - 1])) --length;
  return length;
}

/* The keyword's value in parentheses at *p: a number, or one of the words. */
static int nameValue(const char** p, FileNameSpec* spec, int item) {
  /* These values are the indexes of the items table in nameOptions, so both must keep the same
     order. */
  enum { BLKSIZE, LRECL, MEMORY, SHARE, WRITETHRU };
  if (item == BLKSIZE || item == LRECL) {
    uint32_t n;
    if (!readNumber(p, &n)) return CRT_EBADNAME;
    if (n == 0) return 0;
    int error = item == BLKSIZE
                    ? recordSizeError(n, RECORD_LIMIT, 1, !(spec->nameFlags & NAME_NO_LRECL), spec->lrecl)
                    : recordSizeError(n, RECORD_LIMIT, 0, !(spec->nameFlags & NAME_NO_BLKSIZE), spec->blksize);
    if (error != 0) return error;
    if (item == BLKSIZE) spec->blksize = n, spec->nameFlags &= ~(uint32_t)NAME_NO_BLKSIZE;
    else spec->lrecl = n, spec->nameFlags &= ~(uint32_t)NAME_NO_LRECL;
    return 0;
  }
  uint32_t length = 0;
  while ((*p)[length] >= 'a' && (*p)[length] <= 'z') ++length;
  const char* word = *p;
  *p += length;
  /* The index of a word is the share level stored: none 0, read 1, all 3. Level 2 has no word, and
     the length test below keeps an empty "share()" from matching its empty entry. */
  static const char* const shares[] = {"none", "read", "", "all"};
  if (item == SHARE) {
    for (int level = 0; level < 4; ++level)
      if (length != 0 && length == _CrtLength(shares[level]) && strncmp(word, shares[level], length) == 0) {
        spec->share = (uint8_t)level;
        return 0;
      }
    return CRT_EBADNAME;
  }
  if (length != 1 || (word[0] != 'y' && word[0] != 'n')) return CRT_EBADNAME;
  /* An "n" leaves the flags unchanged. */
  if (word[0] == 'y') spec->nameFlags |= item == MEMORY ? NAME_MEMORY : NAME_WRITE_THROUGH;
  return 0;
}

/* The options of a "dd:" value, "keyword(value)" separated by commas. */
static int nameOptions(char* text, FileNameSpec* spec) {
  static const char* const items[] = {"blksize", "lrecl", "memory", "share", "writethru"};
  /* The text is lowered in place, so it must be a private copy and not the environment's own
     string. The word comparisons here and in nameValue rely on lower case. */
  for (char* c = text; *c != 0; ++c) *c = (char)tolower((unsigned char)*c);
  const char* p = text;
  for (;;) {
    p = skipBlanks(p);
    int item = -1;
    for (int i = 0; i < 5 && item < 0; ++i) {
      uint32_t n = _CrtLength(items[i]);
      /* The character after the keyword must end it, so "sharex(all)" is no match for share. */
      if (strncmp(p, items[i], n) == 0 && (blank(p[n]) || p[n] == '(')) item = i, p += n;
    }
    if (item < 0) return CRT_EBADNAME;
    p = skipBlanks(p);
    if (*p != '(') return CRT_EBADNAME;
    p = skipBlanks(p + 1);
    int error = nameValue(&p, spec, item);
    if (error != 0) return error;
    p = skipBlanks(p);
    if (*p != ')') return CRT_EBADNAME;
    p = skipBlanks(p + 1);
    if (*p == 0) return 0;
    if (*p != ',') return CRT_EBADNAME;
    ++p;
  }
}

/* The file name and the options of a "dd:" variable's value: 0 or the errno. */
static int ddValue(const char* value, FileNameSpec* spec, int defaults) {
  value = skipBlanks(value);
  if (*value == 0 || *value == ',') return CRT_EBADNAME;
  const char* name = value;
  uint32_t length;
  const char* options = 0;
  /* Quotes let a name hold commas and blanks: '"my file.dat", share(all)' gives the 11 characters
     between the quotes, and the options start after the comma. An unquoted name ends at the first
     comma, less its trailing blanks. */
  if (*value == '"') {
    const char* end = strchr(value + 1, '"');
    if (end == 0 || end == value + 1) return CRT_EBADNAME;
    name = value + 1;
    length = (uint32_t)(end - name);
    const char* rest = skipBlanks(end + 1);
    if (*rest == ',') options = rest + 1;
    else if (*rest != 0) return CRT_EBADNAME;
  } else {
    const char* comma = strchr(value, ',');
    length = withoutTrailingBlanks(value, comma != 0 ? (uint32_t)(comma - value) : _CrtLength(value));
    if (comma != 0) options = comma + 1;
  }
  spec->fileName = copyOf(name, length);
  if (spec->fileName == 0) return CRT_ENOMEM;
  /* Without defaults the options are neither applied nor checked, and the spec's sizes, share
     level and flags keep what the caller had there. */
  if (!defaults || options == 0) return 0;
  char* optionText = copyOf(options, _CrtLength(options));
  if (optionText == 0) return CRT_ENOMEM;
  int error = nameOptions(optionText, spec);
  free(optionText);
  return error;
}

static int parseName(const char* name, FileNameSpec* spec, int defaults, int ddNames) {
  /* Both pointers are cleared first, so that the failure path below can free fileName whether or
     not ddValue got as far as setting it. On success the strings set here belong to the caller. */
  spec->ddName = spec->fileName = 0;
  const char* p = skipBlanks(name);
  if (*p == 0 || *p == ',') return failWith(CRT_EBADNAME);
  char* copy = copyOf(p, _CrtLength(p));
  if (copy == 0) return failWith(CRT_ENOMEM);
  if (defaults) {
    spec->blksize = STREAM_BUFFER_SIZE;
    spec->lrecl = 0;
    spec->share = 1;
    spec->nameFlags = NAME_NO_LRECL | NAME_NO_BLKSIZE;
  }
  if (!ddNames || strnicmp(copy, "dd:", 3) != 0) {
    /* The first character is not blank, so at least one character is left. */
    copy[withoutTrailingBlanks(copy, _CrtLength(copy))] = 0;
    spec->fileName = copy;
    return 0;
  }
  /* The variable's name includes the "dd:" prefix as it was written. */
  const char* value = getenv(copy);
  int error = value == 0 ? CRT_EBADNAME : ddValue(value, spec, defaults);
  if (error == 0) {
    spec->ddName = copy;
    return 0;
  }
  free(copy);
  free(spec->fileName);
  spec->fileName = 0;
  return failWith(error);
}

int _Fnprs(const char* name, FileNameSpec* spec, int defaults) { return parseName(name, spec, defaults, 1); }

/* Without "dd:" names, and always with the defaults. */
int _FnprsPlain(const char* name, FileNameSpec* spec, int defaults) {
  (void)defaults;
  return parseName(name, spec, 1, 0);
}
