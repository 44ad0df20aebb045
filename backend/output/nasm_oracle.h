// nasm as the tests' oracle: the bytes it assembles for a text of 32-bit instructions.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline bool nasmIsInstalled() { return std::system("nasm -v >/dev/null 2>&1") == 0; }

// nasm's bytes of text placed at origin; empty when it refuses the text.
inline std::vector<uint8_t> nasmBytes(const std::string& text, uint32_t origin) {
  char directory[] = "/tmp/encoder_nasm_XXXXXX";
  if (!mkdtemp(directory)) return {};
  std::string source = std::string(directory) + "/i.asm", output = std::string(directory) + "/i.bin";
  std::ofstream(source) << "bits 32\norg " << origin << "\n" << text << "\n";
  std::string command = "nasm -f bin -o " + output + " " + source + " 2>/dev/null";
  std::vector<uint8_t> bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(output, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::remove(source.c_str());
  std::remove(output.c_str());
  rmdir(directory);
  return bytes;
}
