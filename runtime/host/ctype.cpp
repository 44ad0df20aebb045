// The compilers' class and case table, filled by the standard library's code
// before any other static initialisation can read it.
#include <array>

#include "crt_ctype.h"

namespace crt {
namespace {

struct ClassTable {
  std::array<int16_t, CTYPE_ENTRIES> entries{};
  ClassTable() { _CrtFillClassTable(entries.data()); }
};

__attribute__((init_priority(101))) const ClassTable cLocaleTable;

}  // namespace

constinit const int16_t* _ctype = cLocaleTable.entries.data() + 1;

}  // namespace crt
