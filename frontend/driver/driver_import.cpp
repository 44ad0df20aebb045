#include "driver/driver_import.h"

#include <cstdlib>
#include <cstring>

#include "crt_stdlib.h"
#include "driver/arena.h"
#include "driver/command_line_macros.h"
#include "driver/diagnostics.h"
#include "vtx.h"

DriverImportState driverImport;

namespace {

// The smallest entries the lists can hold bound their counts before any allocation.
constexpr size_t minMacroEntrySize = 4 + 1 + 4 + 1 + 1;
constexpr size_t minMessageEntrySize = driverMessageIdSize + 2;

struct DriverMessageCopy {
  const char* id;
  const char* insert;
};

// What the block holds, copied out before anything acts on it, so that a block that
// does not hold what its counts claim is refused before any of it takes effect.
struct BlockCopy {
  DriverMessageCopy* messages = nullptr;
  uint32_t messageCount = 0;
};

template <typename T>
bool copyImage(DriverBlockReader& r, T& out) {
  const uint8_t* p = r.take(sizeof(out));
  if (p) std::memcpy(&out, p, sizeof(out));
  return p != nullptr;
}

// n bytes of block text as a terminated arena copy (the text ends at its NUL or at n).
const char* copyText(DriverBlockReader& r, size_t n) {
  const auto* p = reinterpret_cast<const char*>(r.take(n));
  return p ? permanentCopy(p, strnlen(p, n)) : nullptr;
}

void copyFileNames(DriverBlockReader& r) {
  copyImage(r, driverFileNames);
  for (auto& slot : driverFileNames.slots) slot.back() = 0;
}

void copyStrings(DriverBlockReader& r) {
  for (const char*& s : driverImport.driverStrings.strings) {
    uint32_t n = r.u32();
    if (n) s = copyText(r, n);
  }
}

void copyMacroList(DriverBlockReader& r) {
  uint32_t count = r.u32();
  if (count > r.remaining() / minMacroEntrySize) {
    r.fail();
    return;
  }
  auto* macros = permanentArray<CommandLineMacro>(count);
  uint32_t i = 0;
  for (; i < count && r.ok(); ++i) {
    CommandLineMacro& m = macros[i];
    m.nameLength = r.u32();
    m.name = copyText(r, size_t(m.nameLength) + 1);
    m.valueLength = r.u32();
    m.value = copyText(r, size_t(m.valueLength) + 1);
    m.kind = r.u8();
    m.inForce = false;
    if (m.name) m.nameLength = uint32_t(std::strlen(m.name));
    if (m.value) m.valueLength = uint32_t(std::strlen(m.value));
  }
  driverImport.commandLineMacros = macros;
  driverImport.commandLineMacroCount = i;
}

// The k insert parts joined into one text, each part followed by the separator.
const char* joinInsertParts(DriverBlockReader& r, uint16_t partCount) {
  std::string joined;
  for (uint16_t j = 0; j < partCount && r.ok(); ++j) {
    uint32_t m = r.u32();
    const auto* p = reinterpret_cast<const char*>(r.take(m));
    if (!p) break;
    joined.append(p, strnlen(p, m));
    joined += insertSeparator;
  }
  return permanentCopy(joined.data(), joined.size());
}

void copyDriverMessages(DriverBlockReader& r, BlockCopy& copy) {
  uint32_t count = r.u32();
  if (count > r.remaining() / minMessageEntrySize) {
    r.fail();
    return;
  }
  copy.messages = permanentArray<DriverMessageCopy>(count);
  uint32_t i = 0;
  for (; i < count && r.ok(); ++i) {
    copy.messages[i].id = copyText(r, driverMessageIdSize);
    uint16_t partCount = r.u16();
    copy.messages[i].insert = joinInsertParts(r, partCount);
  }
  copy.messageCount = i;
}

void applyCommandLineMacros() {
  CommandLineMacro* macros = driverImport.commandLineMacros;
  for (uint32_t i = 0; i < driverImport.commandLineMacroCount; ++i) {
    if (macros[i].kind == 'D') {
      defineCommandLineMacro(macros[i]);
    } else {
      macros[i].inForce = false;
      undefineCommandLineMacro(macros, macros[i].name, macros[i].nameLength, i);
    }
  }
}

void reportDriverMessages(const BlockCopy& copy) {
  for (uint32_t i = 0; i < copy.messageCount; ++i)
    reportDiagnostic(copy.messages[i].id, SourcePosition{}, copy.messages[i].insert, nullptr);
}

[[noreturn]] void refuseBlock(const char* name) {
  reportDiagnostic("40 KJT0632", currentPosition(), name, nullptr);
  std::abort();  // not reached: severity 40 ends the run
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string sourceDirectoryOf(const char* name) {
  size_t length = std::strlen(name);
  size_t separator = 0;
  for (size_t i = 1; i < length; ++i)
    if (isSeparator(name[i])) separator = i;
  if (separator == 0) {
    if (length >= 2 && name[1] == ':') return std::string(1, name[0]) + ":";
    return ".\\";
  }
  bool keepSeparator = separator == 1 || name[separator - 1] == ':';
  return std::string(name, keepSeparator ? separator + 1 : separator);
}

void buildIncludePaths(const char* sourceName) {
  const char* list = driverImport.driverStrings.includeList();
  std::string angle = list ? list : "";
  const char* include = nullptr;
  if (!optionRecord.on(OPT_Xi) && vtxScanEnv("INCLUDE", &include) == VTX_RC_OK && include &&
      include[0]) {
    if (!angle.empty()) angle += ';';
    angle += include;
  }
  std::string directory = sourceDirectoryOf(sourceName);
  std::string quote = directory;
  if (!angle.empty()) quote += ";" + angle;
  driverImport.sourceDirectory = permanentCopy(directory.c_str());
  driverImport.angleIncludePath = permanentCopy(angle.c_str());
  driverImport.quoteIncludePath = permanentCopy(quote.c_str());
}

void importDriverBlock(int argc, char** argv, char sourceName[sourceNameBufferSize]) {
  if (argc != 3) vtxExitProcess(1);
  (void)crt::strtol(argv[2], nullptr, 10);  // the driver's number is not used

  const char* blockName = argv[1];
  void* base = nullptr;
  uint32_t size = 0;
  if (vtxGetSharedMem(blockName, &base, &size) != VTX_RC_OK) refuseBlock(blockName);

  DriverBlockReader r(static_cast<const uint8_t*>(base), size);
  copyImage(r, optionRecord.bytes);
  copyImage(r, explicitOptions.bytes);
  if (r.ok()) diagnostics.optionsImported = true;
  copyFileNames(r);
  copyStrings(r);
  copyMacroList(r);
  BlockCopy copy;
  if (optionRecord.on(OPT_L) || optionRecord.on(OPT_Ls)) copyDriverMessages(r, copy);
  if (!r.ok()) {
    // Refused like a missing block: none of its options stay in force.
    vtxFreeMem(base);
    driverImport = DriverImportState{};
    diagnostics.optionsImported = false;
    refuseBlock(blockName);
  }

  applyCommandLineMacros();
  reportDriverMessages(copy);
  vtxFreeMem(base);

  std::memcpy(sourceName, driverFileNames.name(FN_SOURCE), fileNameSlotSize);
  sourceName[fileNameSlotSize] = 0;
  buildIncludePaths(sourceName);
  if (explicitOptions.byte(OPT_J) != explicitJAbsent)
    driverImport.plainCharUnsigned = explicitOptions.byte(OPT_J) == 1;
  driverImport.currentPacking = optionRecord.u16(OB_PACKING);
}
