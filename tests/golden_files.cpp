/*
 * Reads, compares and, when the environment asks for it, rewrites files of expected output. The
 * variable is looked up at each differing comparison, so a test can switch it between calls.
 */
#include "golden_files.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace {

// A file that cannot be opened reads as empty text.
std::string textOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool written(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a late write error still shows in the result.
  out.close();
  return bool(out);
}

}  // namespace

bool updatingGoldenFiles() {
  const char* value = std::getenv("MQZ7_UPDATE_GOLDEN");
  return value && std::strcmp(value, "1") == 0;
}

std::string goldenText(const std::string& path, const std::string& got) {
  std::string expected = textOf(path);
  if (expected == got || !updatingGoldenFiles()) return expected;
  if (!written(path, got)) {
    std::cerr << "golden file " << path << " could not be written\n";
    // Read again because the failed write may already have truncated the file.
    return textOf(path);
  }
  std::cerr << "golden file " << path << " written\n";
  return got;
}

bool matchesMasked(const std::string& expected, const std::string& actual) {
  if (expected.size() != actual.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == '#' ? !std::isxdigit(static_cast<unsigned char>(actual[i])) : expected[i] != actual[i])
      return false;
  }
  return true;
}
