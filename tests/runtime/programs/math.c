/* The x87 control functions and the floating-point constants: math control. */
#include <float.h>

#include "test_output.h"

extern const double _infinity, _dposqnan;
extern const float _fposinfi, _fposqnan;
extern const long double _ldposinfi, _ldposqnan;

static void bytes(const char* label, const void* value, int n) {
  const unsigned char* p = (const unsigned char*)value;
  say(label);
  while (n-- > 0) {
    say(" ");
    sayHex(p[n]);
  }
  say("\n");
}

static void word(const char* label, unsigned value) {
  say(label);
  say(" ");
  sayHex(value);
  say("\n");
}

/* The precision exception, masked under every word used here, leaves its flag. */
static void inexact(void) {
  volatile double one = 1, three = 3, third = one / three;
  (void)third;
}

/* The x87 keeps bit 6 of the control word set: the library's 0x0322 reads 0x0362. */
static void control(void) {
  _control87(0x037F, 0xFFFF);
  inexact();
  _fpreset();
  word("after fpreset: control", _control87(0, 0));
  word("  status", _status87() & 0x3F);
  word("0, 0 again", _control87(0, 0));
  word("rounding up, was", _control87(0x0800, 0x0C00));
  word("now", _control87(0x0C00, 0));
  word("all masked, was", _control87(0x003F, 0x003F));
  word("now", _control87(0, 0));
  _clear87();
  inexact();
  word("status after 1/3", _status87() & 0x3F);
  word("clear87 gives", _clear87() & 0x3F);
  word("status after clear87", _status87() & 0x3F);
  bytes("_infinity", &_infinity, 8);
  bytes("_dposqnan", &_dposqnan, 8);
  bytes("_fposinfi", &_fposinfi, 4);
  bytes("_fposqnan", &_fposqnan, 4);
  bytes("_ldposinfi", &_ldposinfi, 10);
  bytes("_ldposqnan", &_ldposqnan, 10);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "control")) control();
  return 0;
}
