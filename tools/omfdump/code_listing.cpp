#include "code_listing.h"

#include <capstone.h>

#include <algorithm>
#include <cstdio>

namespace {

std::string hexBytes(const uint8_t* bytes, size_t count, const char* separator) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%02x", i ? separator : "", bytes[i]);
    text += hex;
  }
  return text;
}

std::string listingLine(uint64_t address, const uint8_t* bytes, size_t count, const std::string& text) {
  char line[256];
  std::snprintf(line, sizeof line, "        %08llx  %-24s %s", (unsigned long long)address,
                hexBytes(bytes, count, " ").c_str(), text.c_str());
  std::string listed = line;
  while (!listed.empty() && listed.back() == ' ') listed.pop_back();
  return listed + "\n";
}

std::string instructionLine(const cs_insn& insn) {
  return listingLine(insn.address, insn.bytes, insn.size, std::string(insn.mnemonic) + " " + insn.op_str);
}

// A patched field where an instruction would begin is data in the code, such as an entry
// of a switch table: every instruction begins with an opcode or a prefix, never with a
// field.
std::string dataLine(uint64_t address, const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
  char text[32];
  switch (count) {
    case 4: std::snprintf(text, sizeof text, ".long 0x%08x", value); break;
    case 2: std::snprintf(text, sizeof text, ".word 0x%04x", value); break;
    default: return listingLine(address, bytes, count, ".byte 0x" + hexBytes(bytes, count, ", 0x"));
  }
  return listingLine(address, bytes, count, text);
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
    uint32_t at = uint32_t(code - block.bytes.data());
    bool field = nextFixup < fixups.size() && fixups[nextFixup]->dataOffset == at;
    if (!field && cs_disasm_iter(handle, &code, &size, &address, insn)) {
      *out += instructionLine(*insn);
    } else {
      // A field is data as wide as the field; bytes that are no instruction are shown one
      // at a time, and decoding goes on behind them.
      size_t count = field ? std::min<size_t>(fixups[nextFixup]->size, size) : 1;
      *out += dataLine(address, code, count);
      code += count;
      size -= count;
      address += count;
    }
    fixupLines(fixups, &nextFixup, uint32_t(code - block.bytes.data()), out);
  }
  cs_free(insn, 1);
  cs_close(&handle);
}
