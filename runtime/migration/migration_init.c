/* The load entry of the migration library. */
#include "migration.h"

/* The library's code ranges, made from the map of its link. */
extern const CodeRange _CrtCodeRanges[];
extern const CodeRange _CrtCodeRangesEnd[];
void _mig_eib_store(const CodeRange* first, const CodeRange* end);

/* Attaching (flag 0) hands the standard library the code ranges, so that its
   exception handlers take this library's code for library code. Detaching
   takes them back, since a library freed by name is unmapped and the standard
   library would read its table there at the next exception; nothing else is
   touched. */
uint32_t _DllInitTerm(uint32_t handle, uint32_t flag) {
  (void)handle;
  if (flag == 0) _mig_eib_store(_CrtCodeRanges, _CrtCodeRangesEnd);
  else _mig_eib_store(0, 0);
  return 1;
}
