#include "codegen/builtin_table.h"

#include <cstring>

namespace {

// General registers by register code: bit n-1 for code n.
constexpr uint32_t EAX = 0x01, ECX = 0x04, EDX = 0x08, EDI = 0x10, ESI = 0x20;
constexpr uint32_t allRegisters = 0xFF;

}  // namespace

// The expansions are entered by instruction selection as they are built.
const BuiltinInfo builtinTable[builtinCount] = {
    {"", nullptr, 0, 0, 0},
    {"__abs", nullptr, 8, EAX | EDX, 0},
    {"__alloca", nullptr, 0, allRegisters, 0},
    {"__fabs", nullptr, 7, 0, 0},
    {"__labs", nullptr, 8, EAX | EDX, 0},
    {"__lrotl", nullptr, 8, ECX, 0},
    {"__lrotr", nullptr, 8, ECX, 0},
    {"__memchr", nullptr, 8, EAX | ECX | EDI, 0},
    {"__memcmp", nullptr, 8, ECX | EDI | ESI, 0},
    {"__memcpy", nullptr, 8, ECX | EDI | ESI, 0x4},
    {"__memmove", nullptr, 8, EAX | ECX | EDI | ESI, 0x6},
    {"__memset", nullptr, 8, EAX | ECX | EDI, 0x4},
    {"__parmdwords", nullptr, 8, 0, 0},
    {"__rotl", nullptr, 8, ECX, 0},
    {"__rotr", nullptr, 8, ECX, 0},
    {"__srotl", nullptr, 8, ECX, 0},
    {"__srotr", nullptr, 8, ECX, 0},
    {"__strcat", nullptr, 8, EAX | ECX | EDI | ESI, 0x2},
    {"__strchr", nullptr, 8, EAX | ECX | EDI, 0},
    {"__strcmp", nullptr, 8, EAX | ECX | EDI | ESI, 0},
    {"__strcpy", nullptr, 8, EAX | ECX | EDI | ESI, 0x2},
    {"__strlen", nullptr, 8, EAX | ECX | EDI, 0},
    {"__strncat", nullptr, 8, EAX | ECX | EDI | ESI, 0x4},
    {"__strncmp", nullptr, 8, EAX | ECX | EDI | ESI, 0},
    {"__strncpy", nullptr, 8, EAX | ECX | EDI | ESI, 0x4},
    {"__strrchr", nullptr, 8, EAX | ECX | EDI, 0},
};

int findBuiltin(const char* name) {
  int low = 0, high = builtinCount - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    // strcmp compares as unsigned bytes, the terminating NUL included.
    int order = std::strcmp(name, builtinTable[middle].name);
    if (order == 0) return middle;
    if (order > 0) low = middle + 1;
    else high = middle - 1;
  }
  return 0;
}
