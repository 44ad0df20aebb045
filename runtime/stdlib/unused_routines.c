/* Six small routines of the library that nothing calls. */
#include "crt_internal.h"
#include "mqz7_messages.h"

int _CrtNothing1(void) { return 0; }
int _CrtNothing2(void) { return 0; }
int _CrtNothing3(void) { return 0; }
int _CrtNothing4(void) { return 0; }
int _CrtAlways(void) { return 1; }

int _CrtNotSupported(void) {
  _PrintErrMsg(RTL0098, 0, 0);
  return 0;
}
