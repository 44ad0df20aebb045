#include "code_listing.h"

#include <capstone.h>

#include <cstdio>

namespace {

std::string instructionLine(const cs_insn& insn) {
  std::string bytes;
  for (uint16_t i = 0; i < insn.size; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", insn.bytes[i]);
    bytes += hex;
  }
  char line[256];
  std::snprintf(line, sizeof line, "        %08llx  %-24s %s %s", (unsigned long long)insn.address,
                bytes.c_str(), insn.mnemonic, insn.op_str);
  std::string text = line;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "\n";
}

// The fixups whose fields start inside [start, end) of the data, under the instruction.
void fixupLines(const CodeBlock& block, uint32_t start, uint32_t end, std::string* out) {
  for (const CodeFixup& fixup : block.fixups) {
    if (fixup.dataOffset < start || fixup.dataOffset >= end) continue;
    *out += "                  fixup " + fixup.text + "\n";
    if (fixup.dataOffset + fixup.size > end) *out += "                  (the field runs into the next instruction)\n";
  }
}

}  // namespace

void listCode(const CodeBlock& block, std::string* out) {
  csh handle;
  if (cs_open(CS_ARCH_X86, block.use32 ? CS_MODE_32 : CS_MODE_16, &handle) != CS_ERR_OK) {
    *out += "        (no disassembler)\n";
    return;
  }
  cs_insn* insn = cs_malloc(handle);
  const uint8_t* code = block.bytes.data();
  size_t size = block.bytes.size();
  uint64_t address = block.offset;
  while (size > 0) {
    uint32_t start = uint32_t(code - block.bytes.data());
    if (cs_disasm_iter(handle, &code, &size, &address, insn)) {
      *out += instructionLine(*insn);
    } else {
      // Bytes that are no instruction (data in code) are shown one at a time.
      char line[64];
      std::snprintf(line, sizeof line, "        %08llx  %02x%23s.byte 0x%02x\n",
                    (unsigned long long)address, *code, "", *code);
      *out += line;
      ++code;
      --size;
      ++address;
    }
    fixupLines(block, start, uint32_t(code - block.bytes.data()), out);
  }
  cs_free(insn, 1);
  cs_close(&handle);
}
