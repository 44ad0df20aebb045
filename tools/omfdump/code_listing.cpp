#include "code_listing.h"

#include <capstone.h>

#include <algorithm>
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

// The fixups (sorted by field offset, from *next on) whose fields start before the end
// of the instruction, under it.
void fixupLines(const std::vector<const CodeFixup*>& fixups, size_t* next, uint32_t end,
                std::string* out) {
  for (; *next < fixups.size() && fixups[*next]->dataOffset < end; ++*next) {
    const CodeFixup& fixup = *fixups[*next];
    *out += "                  fixup " + fixup.text + "\n";
    if (fixup.dataOffset + fixup.size > end)
      *out += "                  (the field runs into the next instruction)\n";
  }
}

}  // namespace

void listCode(const CodeBlock& block, std::string* out) {
  csh handle;
  if (cs_open(CS_ARCH_X86, block.use32 ? CS_MODE_32 : CS_MODE_16, &handle) != CS_ERR_OK) {
    *out += "        (no disassembler)\n";
    return;
  }
  std::vector<const CodeFixup*> fixups;
  for (const CodeFixup& fixup : block.fixups) fixups.push_back(&fixup);
  std::stable_sort(fixups.begin(), fixups.end(),
                   [](const CodeFixup* a, const CodeFixup* b) { return a->dataOffset < b->dataOffset; });
  size_t nextFixup = 0;
  cs_insn* insn = cs_malloc(handle);
  const uint8_t* code = block.bytes.data();
  size_t size = block.bytes.size();
  uint64_t address = block.offset;
  while (size > 0) {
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
    fixupLines(fixups, &nextFixup, uint32_t(code - block.bytes.data()), out);
  }
  cs_free(insn, 1);
  cs_close(&handle);
}
