#include "compilation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "shared_stream_header.h"
#include "vtx.h"

namespace {

// The front end's codes after which its streams are whole: no messages, or warnings.
// Any other code, its own or not (a front end that crashed), leaves nothing to translate.
bool frontEndSucceeded(int code) { return code == 0 || code == 4; }

struct SharedBlock {
  std::string name;  // Veltix form, "\SHAREMEM\..."
  uint8_t* base = nullptr;
};

struct Compilation {
  SharedBlock driverBlock;
  std::array<SharedBlock, std::size(streamSlots)> streams;
};

bool createBlock(SharedBlock& block, uint32_t size) {
  void* base = nullptr;
  // Created new only: a block of that name is another run's, and stays as it is.
  VtxRc rc = vtxAllocSharedMem(block.name.c_str(), size, &base);
  if (rc != VTX_RC_OK) {
    std::fprintf(stderr, "mqz7cc: cannot create shared memory %s (return code %u)\n",
                 block.name.c_str(), unsigned(rc));
    return false;
  }
  block.base = static_cast<uint8_t*>(base);
  return true;
}

// Gives up the driver's access and, unless the block is kept, removes it.
void releaseBlock(SharedBlock& block, bool remove) {
  if (!block.base) return;
  vtxFreeMem(block.base);
  block.base = nullptr;
  if (remove) vtxRemoveSharedMem(block.name.c_str());
}

bool createDriverBlock(const DriverSettings& s, SharedBlock& block) {
  std::vector<uint8_t> image = encodeDriverBlock(s.block);
  if (image.size() > UINT32_MAX) {
    std::fprintf(stderr, "mqz7cc: the command line does not fit into %s\n", block.name.c_str());
    return false;
  }
  if (!createBlock(block, uint32_t(image.size()))) return false;
  std::memcpy(block.base, image.data(), image.size());
  return true;
}

// A stream block goes to the front end empty, with its capacity in the header.
bool createStreamBlock(SharedBlock& block, uint32_t capacity) {
  if (!createBlock(block, capacity)) return false;
  SharedStreamHeader header{block.base};
  header.setWord0(0);
  header.setEndOffset(capacity);
  header.setSpilled(false);
  return true;
}

// With -Fd the streams are files, and no block is made for them.
bool streamsInSharedMemory(const DriverSettings& s) { return !s.block.options.on(OPT_Fd); }

void nameBlocks(const DriverSettings& s, Compilation& c) {
  for (size_t i = 0; i < c.streams.size(); ++i)
    c.streams[i].name = "\\SHAREMEM\\" + s.fileNames[streamSlots[i]];
}

bool createBlocks(const DriverSettings& s, Compilation& c) {
  if (streamsInSharedMemory(s))
    for (SharedBlock& stream : c.streams)
      if (!createStreamBlock(stream, s.streamCapacity)) return false;
  return createDriverBlock(s, c.driverBlock);
}

// A termination signal ends the run: no further program is started.
bool stoppedBySignal() {
  int signal = vtxTerminationSignalReceived();
  if (signal) std::fprintf(stderr, "mqz7cc: stopped by signal %d\n", signal);
  return signal != 0;
}

struct PhaseResult {
  int code;
  bool exited;  // the program ran and ended with its own exit code
};

// Runs one of the programs beside the driver; its exit code, or the driver's failure
// code when it cannot be started or is ended by a signal.
PhaseResult runPhase(const std::string& programDir, const std::vector<std::string>& args) {
  if (stoppedBySignal()) return {driverFailureCode, false};
  std::string path = programDir + "/" + args[0];
  VtxProgramResult r = vtxRunProgram(path, args);
  if (r.error) {
    std::fprintf(stderr, "mqz7cc: cannot run %s: %s\n", path.c_str(), std::strerror(r.error));
    return {driverFailureCode, false};
  }
  if (r.signal) {
    std::fprintf(stderr, "mqz7cc: %s ended by signal %d\n", args[0].c_str(), r.signal);
    return {driverFailureCode, false};
  }
  return {r.exitCode, true};
}

int runFrontEnd(const Compilation& c, const std::string& programDir) {
  return runPhase(programDir, {"mqz7fe", c.driverBlock.name, "0"}).code;
}

// The streams by their names: blocks in shared memory (M), or with -Fd the files the
// front end wrote in the temporary directory; the source name for the messages (S), the
// level (I), the object file (O) and, on request, the assembler listing (A).
std::vector<std::string> backEndCommandLine(const DriverSettings& s) {
  const OptionRecord& options = s.block.options;
  std::vector<std::string> args = {options.on(OPT_O) ? "qwopt" : "qwplain"};
  for (FileNameSlot slot : {FN_SYMBOL_STREAM, FN_DATA_STREAM, FN_CODE_STREAM})
    args.push_back(s.fileNames[slot]);
  if (!options.on(OPT_Fd)) args.push_back("-M");
  args.insert(args.end(), {"-S", s.fileNames[FN_SOURCE], "-I", std::to_string(options.u16(OB_OPT_LEVEL)),
                           "-O", s.fileNames[FN_OBJECT]});
  if (options.on(OPT_Fa)) args.insert(args.end(), {"-A", s.fileNames[FN_ASM_LISTING]});
  return args;
}

int runBackEnd(const DriverSettings& s, const std::string& programDir) {
  return runPhase(programDir, backEndCommandLine(s)).code;
}

constexpr size_t spillPathLimit = 261;

// The spill file of a stream (with -Fd the stream's file) lies where the writer put it:
// in the temporary directory. Empty when TMP gives no path for it.
std::string spillPath(const std::string& stream) {
  std::string path;
  if (vtxTempFilePath(stream.c_str(), spillPathLimit, &path) != VTX_RC_OK) return "";
  return path;
}

void removeSpillFile(const std::string& stream) {
  std::string path = spillPath(stream);
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(vtxHostPath(path.c_str()), ec);
}

// What the run may leave behind, handed to a clean-up that outlives the driver: a killed
// driver leaves nothing either, once the program it ran has ended.
bool startCleanup(const DriverSettings& s, const Compilation& c) {
  std::vector<std::string> blocks = {c.driverBlock.name}, files;
  for (size_t i = 0; i < c.streams.size(); ++i) {
    if (streamsInSharedMemory(s)) blocks.push_back(c.streams[i].name);
    std::string spill = spillPath(s.fileNames[streamSlots[i]]);
    if (!spill.empty()) files.push_back(spill);
  }
  VtxRc rc = vtxStartCleanup(blocks, files);
  if (rc != VTX_RC_OK)
    std::fprintf(stderr, "mqz7cc: cannot start the clean-up (return code %u)\n", unsigned(rc));
  return rc == VTX_RC_OK;
}

// With --keep the streams stay, and their names go to standard error.
void finishStreams(const DriverSettings& s, Compilation& c) {
  for (size_t i = 0; i < c.streams.size(); ++i) {
    SharedBlock& block = c.streams[i];
    bool created = block.base != nullptr;
    releaseBlock(block, !s.keepStreams);
    if (!created && streamsInSharedMemory(s)) continue;
    const std::string& stream = s.fileNames[streamSlots[i]];
    if (!s.keepStreams) removeSpillFile(stream);
    else if (created) std::fprintf(stderr, "%s\n", block.name.c_str());
    else std::fprintf(stderr, "%s\n", spillPath(stream).c_str());
  }
}

// Outputs that options ask for and that the programs do not write yet.
struct UnwrittenOutput {
  std::span<const OptionSwitch> requestedBy;  // any of them asks for it
  const char* what;
  std::optional<FileNameSlot> file;
  bool byBackEnd;  // not asked for when the back end does not run (-P)
  bool byOptimizingBackEnd;  // written when the optimizing back end runs (-O)
};
constexpr OptionSwitch asmListingSwitches[] = {OPT_Fa};
constexpr UnwrittenOutput unwrittenOutputs[] = {
    {asmListingSwitches, "the assembler listing", FN_ASM_LISTING, true, true},
};

// A warning for each of them; the exit code does not change.
void warnOfUnwrittenOutputs(const DriverSettings& s) {
  const OptionRecord& options = s.block.options;
  for (const UnwrittenOutput& output : unwrittenOutputs) {
    if (output.byBackEnd && options.on(OPT_P)) continue;
    if (output.byOptimizingBackEnd && options.on(OPT_O)) continue;
    if (std::none_of(output.requestedBy.begin(), output.requestedBy.end(),
                     [&](OptionSwitch o) { return options.on(o); }))
      continue;
    std::string file = output.file ? " " + s.fileNames[*output.file] : "";
    std::fprintf(stderr, "mqz7cc: warning: not written yet: %s%s\n", output.what, file.c_str());
  }
}

int compile(const DriverSettings& s, Compilation& c, const std::string& programDir) {
  int code = runFrontEnd(c, programDir);
  releaseBlock(c.driverBlock, true);
  if (!frontEndSucceeded(code) || s.block.options.on(OPT_P)) return code;
  return stoppedBySignal() ? driverFailureCode : std::max(code, runBackEnd(s, programDir));
}

}  // namespace

int runCompilation(const DriverSettings& settings, const std::string& driverBlockName,
                   const std::string& programDir) {
  // Before the first block exists, so that a termination signal cannot leave one behind:
  // it goes on to the program that runs, and the blocks are removed when that has ended.
  vtxForwardTerminationSignals();
  // A file-size limit below a block's size makes the creation fail instead of ending
  // the driver, and the programs report their writes past it.
  vtxIgnoreFileSizeSignal();
  warnOfUnwrittenOutputs(settings);
  Compilation c;
  c.driverBlock.name = driverBlockName;
  nameBlocks(settings, c);
  if (!startCleanup(settings, c)) return driverFailureCode;
  int code = createBlocks(settings, c) ? compile(settings, c, programDir) : driverFailureCode;
  releaseBlock(c.driverBlock, true);
  finishStreams(settings, c);
  vtxCancelCleanup();
  return code;
}
