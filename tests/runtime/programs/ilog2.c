/* _ilog2 through its export: the position of the highest set bit. */
#include "runtime_internals.h"

#include "test_output.h"

int main(void) {
  static const unsigned values[] = {1, 2, 3, 4096, 65535, 65536, 0x80000000u, 0xFFFFFFFFu};
  for (unsigned i = 0; i < sizeof values / sizeof values[0]; ++i) {
    sayHex(values[i]);
    sayValue("", _ilog2(values[i]));
  }
  return 0;
}
