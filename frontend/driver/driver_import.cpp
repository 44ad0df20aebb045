#include "driver/driver_import.h"

#include <cstdlib>
#include <cstring>

#include "base/arena.h"
#include "base/diagnostics.h"
#include "crt_stdlib.h"
#include "driver/command_line_macros.h"
#include "preprocessor/include_paths.h"
#include "vtx.h"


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

}  // namespace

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
