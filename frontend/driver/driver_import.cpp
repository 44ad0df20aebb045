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

struct DriverMessageCopy {
  const char* id;
  const char* insert;
};

// Copies what the block holds into the arena as the walk hands it over, before any of it
// takes effect, so that a block that does not hold what its counts claim is refused first.
class BlockImporter final : public DriverBlockVisitor {
 public:
  DriverMessageCopy* messages = nullptr;
  uint32_t messagesCopied = 0;

  void optionRecords(const OptionRecord& inForce, const OptionRecord& given) override {
    optionRecord = inForce;
    explicitOptions = given;
    diagnostics.optionsImported = true;
  }
  void fileNames(const DriverFileNames& names) override {
    driverFileNames = names;
    for (auto& slot : driverFileNames.slots) slot.back() = 0;
  }
  void driverString(DriverStringIndex index, std::string_view text, bool absent) override {
    if (!absent) driverImport.driverStrings.strings[index] = copy(text);
  }
  void macroCount(uint32_t count) override {
    driverImport.commandLineMacros = permanentArray<CommandLineMacro>(count);
  }
  void macro(std::string_view name, std::string_view value, char kind) override {
    CommandLineMacro& m = driverImport.commandLineMacros[driverImport.commandLineMacroCount++];
    m.name = copy(name);
    m.nameLength = uint32_t(name.size());
    m.value = copy(value);
    m.valueLength = uint32_t(value.size());
    m.kind = uint8_t(kind);
    m.inForce = false;
  }
  // The driver's messages are shown only in a listing.
  bool wantsMessages() override { return optionRecord.on(OPT_L) || optionRecord.on(OPT_Ls); }
  void messageCount(uint32_t count) override {
    messages = permanentArray<DriverMessageCopy>(count);
  }
  // The insert parts are joined into one text, each part followed by the separator.
  void message(std::string_view id, std::span<const std::string_view> parts) override {
    std::string joined;
    for (std::string_view part : parts) {
      joined += part;
      joined += insertSeparator;
    }
    messages[messagesCopied++] = {copy(id), permanentCopy(joined.data(), joined.size())};
  }

 private:
  static const char* copy(std::string_view text) {
    return permanentCopy(text.data(), text.size());
  }
};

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

void reportDriverMessages(const BlockImporter& block) {
  for (uint32_t i = 0; i < block.messagesCopied; ++i)
    reportDriverMessage(block.messages[i].id, SourcePosition{}, block.messages[i].insert);
}

[[noreturn]] void refuseBlock(const char* name) {
  reportDiagnostic(msg::KJT0632, currentPosition(), name, nullptr);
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

  BlockImporter block;
  if (!walkDriverBlock(static_cast<const uint8_t*>(base), size, block)) {
    // Refused like a missing block: none of its options stay in force.
    vtxFreeMem(base);
    driverImport = DriverImportState{};
    diagnostics.optionsImported = false;
    refuseBlock(blockName);
  }

  applyCommandLineMacros();
  reportDriverMessages(block);
  vtxFreeMem(base);

  std::memcpy(sourceName, driverFileNames.name(FN_SOURCE), fileNameSlotSize);
  sourceName[fileNameSlotSize] = 0;
  buildIncludePaths(sourceName);
  if (explicitOptions.byte(OPT_J) != explicitJAbsent)
    driverImport.plainCharUnsigned = explicitOptions.byte(OPT_J) == 1;
  driverImport.currentPacking = optionRecord.u16(OB_PACKING);
}
