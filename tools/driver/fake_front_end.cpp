// Stands in for mqz7fe in the driver's own tests: reports what it was handed, leaves
// spill files where the real one would, then ends as MQZ7_FAKE_END says
// ("exit:N", "signal:N", or "shoot-parent:N,M...[:CODE]": each signal to the driver, then
// waits for it to come back and reports it as "forwarded N", ending with CODE, by default
// 20 as the real one does after a termination signal). Run as qwopt or qwplain it stands
// in for the back end: it adds its arguments ("be-arg") and whether each stream block
// named on its command line is there ("be-stream NAME present"/"missing") to the report
// and ends as MQZ7_FAKE_BE_END says ("exit:N" or "signal:N"; exit 0 without it).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver_block.h"
#include "shared_stream_header.h"
#include "vtx.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void reportStream(std::ofstream& out, const std::string& slotName) {
  std::string block = "\\SHAREMEM\\" + slotName;
  void* base = nullptr;
  uint32_t size = 0;
  if (vtxGetSharedMem(block.c_str(), &base, &size) != VTX_RC_OK) {
    out << "stream " << slotName << " missing\n";
    return;
  }
  SharedStreamHeader header{static_cast<uint8_t*>(base)};
  out << "stream " << slotName << " size " << size << " capacity " << header.endOffset() << "\n";
  vtxFreeMem(base);
  std::ofstream(env("TMP") + "/" + slotName) << "spilled\n";
}

void report(int argc, char** argv) {
  std::ofstream out(env("MQZ7_FAKE_REPORT"));
  out << "argc " << argc << "\n";
  for (int i = 0; i < argc; ++i) out << "arg " << argv[i] << "\n";
  struct sigaction interrupt {};
  sigaction(SIGINT, nullptr, &interrupt);
  out << "sigint " << (interrupt.sa_handler == SIG_IGN ? "ignored" : "default") << "\n";
  void* base = nullptr;
  uint32_t size = 0;
  if (argc < 2 || vtxGetSharedMem(argv[1], &base, &size) != VTX_RC_OK) {
    out << "no block\n";
    return;
  }
  DriverBlockContents c;
  bool whole = decodeDriverBlock(static_cast<uint8_t*>(base), size, c) &&
               encodeDriverBlock(c).size() == size;
  vtxFreeMem(base);
  out << "block " << (whole ? "exact" : "bad") << "\n";
  out << "source " << c.fileNames.name(FN_SOURCE) << "\n";
  for (FileNameSlot s : {FN_CODE_STREAM, FN_SYMBOL_STREAM, FN_DATA_STREAM})
    reportStream(out, c.fileNames.name(s));
}

// The signals are blocked first, so that the ones passed back wait to be taken.
void shootParent(const std::string& list) {
  std::vector<int> signals;
  for (size_t at = 0; at < list.size();) {
    signals.push_back(std::atoi(list.c_str() + at));
    size_t comma = list.find(',', at);
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  std::ofstream out(env("MQZ7_FAKE_REPORT"), std::ios::app);
  for (int sig : signals) {
    kill(getppid(), sig);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    timespec patience{10, 0};
    out << (sigtimedwait(&one, nullptr, &patience) == sig ? "forwarded " : "lost ") << sig << "\n";
  }
}

bool blockThere(const std::string& name) {
  void* base = nullptr;
  uint32_t size = 0;
  if (vtxGetSharedMem(("\\SHAREMEM\\" + name).c_str(), &base, &size) != VTX_RC_OK) return false;
  vtxFreeMem(base);
  return true;
}

int standInForBackEnd(int argc, char** argv) {
  std::ofstream out(env("MQZ7_FAKE_REPORT"), std::ios::app);
  for (int i = 0; i < argc; ++i) out << "be-arg " << argv[i] << "\n";
  for (int i = 1; i < argc && i <= 3; ++i)
    out << "be-stream " << argv[i] << (blockThere(argv[i]) ? " present" : " missing") << "\n";
  out.close();
  std::string end = env("MQZ7_FAKE_BE_END");
  if (end.starts_with("signal:")) kill(getpid(), std::atoi(end.c_str() + 7));
  return end.starts_with("exit:") ? std::atoi(end.c_str() + 5) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argv[0];
  if (program == "qwopt" || program == "qwplain") return standInForBackEnd(argc, argv);
  report(argc, argv);
  std::string end = env("MQZ7_FAKE_END");
  if (end.starts_with("signal:")) kill(getpid(), std::atoi(end.c_str() + 7));
  if (end.starts_with("shoot-parent:")) {
    std::string rest = end.substr(13);
    size_t colon = rest.find(':');
    shootParent(rest.substr(0, colon));
    return colon == std::string::npos ? 20 : std::atoi(rest.c_str() + colon + 1);
  }
  return end.starts_with("exit:") ? std::atoi(end.c_str() + 5) : 0;
}
