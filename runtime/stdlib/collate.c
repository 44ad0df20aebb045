/* Collation by the current locale's weights: each byte is its own weight, a
   weight of its own, ignored, or the start of an expansion list whose first
   matching text is replaced by that pair's weight string. */
#include "crt_internal.h"

/* A walk through the weights of a string. */
typedef struct Weights {
  const unsigned char* text;
  const unsigned char* pending; /* the rest of an expansion's weight string */
} Weights;

/* The pair of the byte's expansion list whose match string begins the text:
   its weight string, with the match consumed; null when none matches. */
static const unsigned char* expansion(Weights* w, uint32_t list) {
  const unsigned char* pair = (const unsigned char*)_CrtGlobal.localeState.collationLists[list];
  while (*pair != 0) {
    uint32_t n = 0;
    while (pair[n] != 0 && pair[n] == w->text[n]) ++n;
    const unsigned char* weights = pair + n;
    while (*weights != 0) ++weights;
    ++weights;
    if (pair[n] == 0) {
      w->text += n;
      return weights;
    }
    while (*weights != 0) ++weights;
    pair = weights + 1;
  }
  return 0;
}

/* The next weight, 0 at the end. */
static unsigned nextWeight(Weights* w) {
  const int16_t* entries = _CrtGlobal.localeState.collationWeights;
  for (;;) {
    if (w->pending != 0 && *w->pending != 0) return *w->pending++;
    w->pending = 0;
    unsigned c = *w->text;
    if (c == 0) return 0;
    int entry = entries[c];
    if (entry < 256) {
      ++w->text;
      if (entry == 0) return c;
      if (entry > 0) return (unsigned)entry;
      continue;
    }
    w->pending = expansion(w, (uint32_t)entry - 256);
    if (w->pending == 0) {
      ++w->text;
      return c;
    }
  }
}

int strcoll(const char* a, const char* b) {
  Weights wa = {(const unsigned char*)a, 0}, wb = {(const unsigned char*)b, 0};
  for (;;) {
    unsigned x = nextWeight(&wa), y = nextWeight(&wb);
    if (x != y) return (int)x - (int)y;
    if (x == 0) return 0;
  }
}

size_t strxfrm(char* to, const char* from, size_t size) {
  Weights w = {(const unsigned char*)from, 0};
  size_t n = 0;
  for (unsigned weight; (weight = nextWeight(&w)) != 0; ++n)
    if (n < size) to[n] = (char)weight;
  if (n < size) to[n] = 0;
  return n;
}
