// The disassembly of one data record of a code segment, each fixup shown under the
// instruction whose bytes it patches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CodeFixup {
  uint32_t dataOffset;  // where the patched field starts in the record's data
  uint32_t size;        // bytes of the field
  std::string text;     // the fixup as the record listing shows it
};

struct CodeBlock {
  bool use32 = true;
  uint32_t offset = 0;  // segment offset of the first data byte
  std::vector<uint8_t> bytes;
  std::vector<CodeFixup> fixups;
};

void listCode(const CodeBlock& block, std::string* out);
