/* The library's code ranges, one record per source module (made from the map of
   its link), and the one slot for a second library's table. */
#include "crt_internal.h"

extern const CodeRange _CrtCodeRanges[];
extern const CodeRange _CrtCodeRangesEnd[];

static struct {
  const CodeRange* first;
  const CodeRange* end;
} secondTable;

void _mig_eib_store(const CodeRange* first, const CodeRange* end) {
  secondTable.first = first;
  secondTable.end = end;
}

static const CodeRange* findIn(const CodeRange* first, const CodeRange* end, uint32_t address) {
  for (const CodeRange* r = first; r != 0 && r < end; ++r)
    if (r->start <= address && address < r->end) return r;
  return 0;
}

const CodeRange* _FindCodeRange(uint32_t address) {
  const CodeRange* found = findIn(_CrtCodeRanges, _CrtCodeRangesEnd, address);
  return found != 0 ? found : findIn(secondTable.first, secondTable.end, address);
}
