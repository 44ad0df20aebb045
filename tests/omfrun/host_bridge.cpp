// Host functions for loaded code. Each table row has an entry in assembly that pushes
// the row's number and goes to one common bridge; the bridge keeps the callee-saved
// registers, aligns the host stack, and hands a frame with the argument registers and
// the caller's stack slots to omfrunBridge, which stores the register arguments into
// their reserved slots and calls the row's function on the slots.
#include "host_bridge.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the common bridge leaves on the stack, lowest address first.
struct BridgeFrame {
  uint32_t eax, edx, ecx;
  uint32_t edi, esi, ebx, ebp;
  uint32_t row;
  const uint8_t* returnAddress;
  uint32_t slots[1];  // the caller's argument area runs on from here
};

[[noreturn]] void runFault(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "omfrun: %s\n", text.c_str());
  std::_Exit(2);
}

template <typename T>
T* pointer(uint32_t value) {
  return reinterpret_cast<T*>(uintptr_t(value));
}
uint32_t address(const void* p) { return uint32_t(uintptr_t(p)); }

// One conversion of the formatter: flags, width and precision already read.
struct Conversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  int precision = -1;
  char kind = 0;
};

std::string padded(const Conversion& c, std::string sign, std::string digits) {
  if (c.precision >= 0 && c.kind != 's' && c.kind != 'c') {
    if (c.precision == 0 && digits == "0") digits.clear();
    if (int(digits.size()) < c.precision) digits.insert(0, c.precision - digits.size(), '0');
  }
  int fill = c.width - int(sign.size() + digits.size());
  if (fill <= 0) return sign + digits;
  if (c.left) return sign + digits + std::string(fill, ' ');
  if (c.zero && c.precision < 0 && c.kind != 's' && c.kind != 'c')
    return sign + std::string(fill, '0') + digits;
  return std::string(fill, ' ') + sign + digits;
}

std::string inBase(uint32_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value);
  return text;
}

std::string converted(const Conversion& c, uint32_t argument) {
  switch (c.kind) {
    case 'd': case 'i': {
      int32_t value = int32_t(argument);
      std::string sign = value < 0 ? "-" : c.plus ? "+" : c.space ? " " : "";
      uint32_t magnitude = value < 0 ? 0u - argument : argument;
      return padded(c, sign, inBase(magnitude, 10, false));
    }
    case 'u': return padded(c, "", inBase(argument, 10, false));
    case 'x': case 'X': {
      std::string prefix = c.alternate && argument ? (c.kind == 'x' ? "0x" : "0X") : "";
      return padded(c, prefix, inBase(argument, 16, c.kind == 'X'));
    }
    case 'c': return padded(c, "", std::string(1, char(argument)));
    case 's': {
      const char* text = argument ? pointer<const char>(argument) : "(null)";
      size_t length = c.precision >= 0 ? strnlen(text, size_t(c.precision)) : std::strlen(text);
      return padded(c, "", std::string(text, length));
    }
    default: runFault(std::string("printf conversion %") + c.kind + " is not supported");
  }
}

// printf over dword arguments: the conversions d i u x X c s and %, with flags, widths
// and precisions (both may be *), and h and l taken as the dword itself.
uint32_t formatted(const uint32_t* arguments) {
  const char* format = pointer<const char>(arguments[0]);
  size_t next = 1;
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    Conversion c;
    for (;; ++p) {
      char f = p[1];
      if (f == '-') c.left = true;
      else if (f == '+') c.plus = true;
      else if (f == ' ') c.space = true;
      else if (f == '#') c.alternate = true;
      else if (f == '0') c.zero = true;
      else break;
    }
    auto number = [&](int& value) {
      if (p[1] == '*') {
        value = int32_t(arguments[next++]);
        ++p;
        return;
      }
      value = 0;
      while (p[1] >= '0' && p[1] <= '9') value = value * 10 + (*++p - '0');
    };
    number(c.width);
    if (c.width < 0) c.left = true, c.width = -c.width;
    if (p[1] == '.') {
      ++p;
      number(c.precision);
      if (c.precision < 0) c.precision = -1;
    }
    while (p[1] == 'h' || p[1] == 'l') ++p;
    c.kind = *++p;
    if (c.kind == '%') out += '%';
    else if (c.kind == 0) runFault("printf format ends inside a conversion");
    else out += converted(c, arguments[next++]);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return uint32_t(out.size());
}

// A variadic call has TEST EAX, descriptor behind it: two bits per argument slot from
// bits 23-22 down say where each dword travelled; register arguments are stored into
// their reserved slots here. Without the TEST every argument is on the stack.
void storeVariadicArguments(BridgeFrame& frame) {
  if (frame.returnAddress[0] != 0xA9) return;
  uint32_t descriptor;
  std::memcpy(&descriptor, frame.returnAddress + 1, 4);
  if (descriptor >> 24) runFault("argument descriptor has bits above bit 23");
  const uint32_t registers[3] = {frame.eax, frame.edx, frame.ecx};
  int general = 0;
  uint32_t* slot = frame.slots;
  for (int shift = 22; shift >= 0 && descriptor & ((2u << shift) * 2 - 1); shift -= 2) {
    switch ((descriptor >> shift) & 3) {
      case 0: slot += 1; break;
      case 1:
        if (general == 3) runFault("argument descriptor names more than three register arguments");
        *slot++ = registers[general++];
        break;
      case 2:
        asm volatile("fstpl %0" : "=m"(*reinterpret_cast<double*>(slot)));
        slot += 2;
        break;
      case 3:
        asm volatile("fstpt %0" : "=m"(*reinterpret_cast<long double*>(slot)));
        slot += 4;
        break;
    }
  }
}

using HostFunction = uint32_t (*)(const uint32_t* arguments);

struct HostRow {
  const char* name;
  int registerArguments;  // -1: variadic, the descriptor says
  HostFunction function;
};

const HostRow hostRows[] = {
    {"printf", -1, formatted},
    {"putchar", 1, [](const uint32_t* a) { return uint32_t(std::putchar(int(a[0]))); }},
    {"puts", 1, [](const uint32_t* a) { return uint32_t(std::puts(pointer<const char>(a[0]))); }},
    {"strlen", 1, [](const uint32_t* a) { return uint32_t(std::strlen(pointer<const char>(a[0]))); }},
    {"strcmp", 2,
     [](const uint32_t* a) {
       return uint32_t(std::strcmp(pointer<const char>(a[0]), pointer<const char>(a[1])));
     }},
    {"strcpy", 2,
     [](const uint32_t* a) { return address(std::strcpy(pointer<char>(a[0]), pointer<const char>(a[1]))); }},
    {"memcpy", 3,
     [](const uint32_t* a) { return address(std::memcpy(pointer<void>(a[0]), pointer<const void>(a[1]), a[2])); }},
    {"memset", 3,
     [](const uint32_t* a) { return address(std::memset(pointer<void>(a[0]), int(a[1]), a[2])); }},
    {"strcat", 2,
     [](const uint32_t* a) { return address(std::strcat(pointer<char>(a[0]), pointer<const char>(a[1]))); }},
    {"strchr", 2, [](const uint32_t* a) { return address(std::strchr(pointer<char>(a[0]), int(a[1]))); }},
    {"strrchr", 2, [](const uint32_t* a) { return address(std::strrchr(pointer<char>(a[0]), int(a[1]))); }},
    {"strncpy", 3,
     [](const uint32_t* a) {
       return address(std::strncpy(pointer<char>(a[0]), pointer<const char>(a[1]), a[2]));
     }},
    {"strncat", 3,
     [](const uint32_t* a) {
       return address(std::strncat(pointer<char>(a[0]), pointer<const char>(a[1]), a[2]));
     }},
    {"strncmp", 3,
     [](const uint32_t* a) {
       return uint32_t(std::strncmp(pointer<const char>(a[0]), pointer<const char>(a[1]), a[2]));
     }},
    {"memchr", 3, [](const uint32_t* a) { return address(std::memchr(pointer<void>(a[0]), int(a[1]), a[2])); }},
    {"memcmp", 3,
     [](const uint32_t* a) {
       return uint32_t(std::memcmp(pointer<const void>(a[0]), pointer<const void>(a[1]), a[2]));
     }},
    {"memmove", 3,
     [](const uint32_t* a) { return address(std::memmove(pointer<void>(a[0]), pointer<const void>(a[1]), a[2])); }},
    {"rotl", 2, [](const uint32_t* a) { return std::rotl(a[0], int(a[1] & 31)); }},
    {"rotr", 2, [](const uint32_t* a) { return std::rotr(a[0], int(a[1] & 31)); }},
    {"lrotl", 2, [](const uint32_t* a) { return std::rotl(a[0], int(a[1] & 31)); }},
    {"lrotr", 2, [](const uint32_t* a) { return std::rotr(a[0], int(a[1] & 31)); }},
    {"exit", 1,
     [](const uint32_t* a) -> uint32_t {
       std::fflush(stdout);
       std::exit(int(a[0]));
     }},
    {"abort", 0,
     [](const uint32_t*) -> uint32_t {
       std::fflush(stdout);
       std::abort();
     }},
};
constexpr size_t hostRowCount = sizeof hostRows / sizeof hostRows[0];

}  // namespace

extern "C" uint32_t omfrunBridge(BridgeFrame* frame) {
  const HostRow& row = hostRows[frame->row];
  if (row.registerArguments < 0) {
    storeVariadicArguments(*frame);
  } else {
    const uint32_t registers[3] = {frame->eax, frame->edx, frame->ecx};
    for (int i = 0; i < row.registerArguments; ++i) frame->slots[i] = registers[i];
  }
  uint32_t result = row.function(frame->slots);
  std::fflush(stdout);
  return result;
}

extern "C" const uint32_t omfrunEntries[];

// The entries (one per row, in row order), the common bridge and the call of main.
asm(R"(
  .text
  .intel_syntax noprefix
  .irp row, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22
omfrunEntry\row:
  push \row
  jmp omfrunCommonBridge
  .endr

omfrunCommonBridge:
  push ebp
  mov ebp, esp
  push ebx
  push esi
  push edi
  push ecx
  push edx
  push eax
  mov eax, esp
  and esp, -16
  sub esp, 12
  push eax
  call omfrunBridge
  lea esp, [ebp - 12]
  pop edi
  pop esi
  pop ebx
  pop ebp
  lea esp, [esp + 4]
  ret

  .globl omfrunCallMain
omfrunCallMain:
  push ebp
  mov ebp, esp
  push ebx
  push esi
  push edi
  and esp, -16
  sub esp, 8
  mov eax, [ebp + 12]
  mov edx, [ebp + 16]
  push edx
  push eax
  call DWORD PTR [ebp + 8]
  lea esp, [ebp - 12]
  pop edi
  pop esi
  pop ebx
  pop ebp
  ret

  .section .data.rel.ro, "aw"
  .globl omfrunEntries
omfrunEntries:
  .irp row, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22
  .long omfrunEntry\row
  .endr
  .text
  .att_syntax prefix
)");

static_assert(hostRowCount == 23, "one assembly entry per host row");

uint32_t hostEntryAddress(const std::string& name) {
  for (size_t row = 0; row < hostRowCount; ++row)
    if (name == hostRows[row].name) return omfrunEntries[row];
  return 0;
}
