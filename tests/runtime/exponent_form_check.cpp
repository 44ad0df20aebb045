// Compares the lines of listing_forms (the libraries' _floatfmt on i386) with the
// compilers' own build of the formatter: "D|F|L BITS TEXT" on standard input, BITS
// the value's bytes in hexadecimal from the most significant. Prints the lines that
// differ and the count compared; exit code 1 when any differs or none was read.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "crt_float.h"

namespace {

// The bytes of the hexadecimal text, least significant first.
bool bytesOf(const std::string& hex, uint8_t* bytes, size_t n) {
  if (hex.size() != 2 * n) return false;
  for (size_t i = 0; i < n; ++i) bytes[n - 1 - i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

// The host's text of the line's value, or empty for a line it cannot read.
std::string hostText(const std::string& kind, const std::string& hex) {
  uint8_t bytes[10] = {};
  if (kind == "L") return bytesOf(hex, bytes, 10) ? crt::exponentForm(bytes, true, 20, 19) : "";
  if (kind == "D" && bytesOf(hex, bytes, 8)) {
    double d;
    std::memcpy(&d, bytes, 8);
    return crt::exponentForm(&d, false, 17, 16);
  }
  if (kind == "F" && bytesOf(hex, bytes, 4)) {
    float f;
    std::memcpy(&f, bytes, 4);
    double d = f;
    return crt::exponentForm(&d, false, 8, 7);
  }
  return "";
}

}  // namespace

int main() {
  std::string line;
  int compared = 0, differing = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string kind, hex;
    words >> kind >> hex;
    std::string text = line.size() > kind.size() + hex.size() + 2 ? line.substr(kind.size() + hex.size() + 2) : "";
    std::string host = hostText(kind, hex);
    ++compared;
    if (host.empty() || host != text) {
      ++differing;
      std::cout << line << "  (host: " << host << ")\n";
    }
  }
  std::cout << compared << " compared, " << differing << " differ\n";
  return compared == 0 || differing != 0;
}
