#include "verdict.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using std::string_view;

std::string outputOf(const CaseRun& run) { return run.result.err + run.result.out; }

string_view lineAt(string_view text, size_t at) {
  size_t start = text.rfind('\n', at);
  start = start == text.npos ? 0 : start + 1;
  return text.substr(start, std::min(text.find('\n', at), text.size()) - start);
}

// The word at the start of the text, up to a blank or one of the stops.
std::string wordAt(string_view text, string_view stops = "") {
  size_t end = 0;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
         stops.find(text[end]) == text.npos)
    ++end;
  return std::string(text.substr(0, end));
}

std::string afterMarker(string_view text, string_view marker, string_view stops = "") {
  size_t at = text.find(marker);
  return at == text.npos ? "" : wordAt(text.substr(at + marker.size()), stops);
}

// The folders of the tree and the programs they belong to: "" for the folders that
// every program shares, null for the back ends (the case's own).
struct TreeFolder {
  string_view folder;
  const char* program;
};
constexpr TreeFolder treeFolders[] = {
    {"frontend/", "mqz7fe"}, {"backend/", nullptr}, {"tools/", "mqz7cc"}, {"platform/", ""},
    {"include/", ""},        {"runtime/", ""},      {"tests/", ""},
};

// The folder of a source path as the sanitizers print it ("../../frontend/x.cpp:12"), or
// null for a path outside the tree.
const TreeFolder* folderOf(string_view path) {
  while (path.starts_with("../")) path.remove_prefix(3);
  string_view root = FUZZ_SOURCE_ROOT "/";
  if (path.starts_with(root)) path.remove_prefix(root.size());
  for (const TreeFolder& f : treeFolders)
    if (path.starts_with(f.folder)) return &f;
  return nullptr;
}

std::string programOfPath(string_view path, const CaseRun& run) {
  const TreeFolder* f = folderOf(path);
  return !f ? "" : f->program ? f->program : run.backEnd;
}

struct Frame {
  std::string function;  // without its parameters
  std::string path;
};

// "    #3 0x55a6843827f5 in describePair(int) ../../backend/x.cpp:143"
bool parseFrame(string_view line, Frame* frame) {
  size_t hash = line.find_first_not_of(' ');
  size_t in = line.find(" in ");
  size_t lastBlank = line.rfind(' ');
  if (hash == line.npos || line[hash] != '#' || in == line.npos || lastBlank <= in + 3) return false;
  std::string function(line.substr(in + 4, lastBlank - in - 4));
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = function.find(anonymous)) != std::string::npos;) function.erase(at, anonymous.size());
  frame->function = function.substr(0, function.find('('));
  frame->path = std::string(line.substr(lastBlank + 1));
  return true;
}

// The frames of the stack that follows the line at the offset, to the first line that is
// no frame; a few lines may come before the first ("READ of size 8 at ...").
std::vector<Frame> stackAfter(string_view text, size_t at) {
  std::vector<Frame> frames;
  int before = 4;
  for (size_t next = text.find('\n', at); next != text.npos; next = text.find('\n', next + 1)) {
    Frame frame;
    if (parseFrame(lineAt(text, next + 1), &frame))
      frames.push_back(frame);
    else if (!frames.empty() || --before == 0)
      break;
  }
  return frames;
}

constexpr size_t cycleFrames = 48;  // two turns of the longest recursion cycle met so far and more

// The program and the function of the first frame in the tree. A stack overflow, whose
// first frame is wherever the stack ran out, is named by the functions of its cycle:
// those that come back in its top frames, not the leaf that happened to be on top.
std::string placeOfStack(const std::vector<Frame>& frames, const CaseRun& run, bool cycle) {
  std::string program;
  std::map<std::string, int> turns;
  for (size_t i = 0; i < frames.size() && (cycle ? i < cycleFrames : turns.empty()); ++i) {
    if (!folderOf(frames[i].path)) continue;
    ++turns[frames[i].function];
    if (program.empty()) program = programOfPath(frames[i].path, run);
  }
  bool recursion = std::any_of(turns.begin(), turns.end(), [](const auto& t) { return t.second > 1; });
  std::string names;
  for (const auto& [function, n] : turns)
    if (n > 1 || !recursion) names += (names.empty() ? "" : "+") + function;
  if (names.empty()) return "? ?";
  return (program.empty() ? "?" : program) + " " + names;
}

std::string addressSanitizer(const std::string& text, size_t at, const CaseRun& run) {
  std::string type = afterMarker(text, "SUMMARY: AddressSanitizer: ");
  if (type.empty()) type = afterMarker(string_view(text).substr(at), "AddressSanitizer: ");
  std::string place = placeOfStack(stackAfter(text, at), run, type == "stack-overflow");
  size_t blank = place.find(' ');
  return place.substr(0, blank) + " " + type + " " + place.substr(blank + 1);
}

// "path:12:5: runtime error: signed integer overflow: 1 + 2 ..." gives the description
// before its first colon, numbers as N.
std::string undefinedBehaviour(const std::string& text, size_t at, const CaseRun& run) {
  string_view line = lineAt(text, at);
  size_t marker = line.find("runtime error: ");
  std::string description(line.substr(marker + 15));
  description = description.substr(0, description.find(':'));
  std::string normalized;
  for (size_t i = 0; i < description.size(); ++i) {
    bool number = std::isdigit(static_cast<unsigned char>(description[i])) &&
                  (i == 0 || !std::isalnum(static_cast<unsigned char>(description[i - 1])));
    if (!number) {
      normalized += description[i];
      continue;
    }
    normalized += 'N';
    while (i + 1 < description.size() && std::isalnum(static_cast<unsigned char>(description[i + 1]))) ++i;
  }
  std::string path = wordAt(line, ":");
  std::vector<Frame> frames = stackAfter(text, at);
  std::string place = frames.empty() ? "" : placeOfStack(frames, run, false);
  if (place.empty() || place == "? ?") {
    std::string program = programOfPath(path, run);
    place = (program.empty() ? "?" : program) + " " + path.substr(path.rfind('/') + 1);
  }
  size_t blank = place.find(' ');
  return place.substr(0, blank) + " " + normalized + " " + place.substr(blank + 1);
}

std::string sanitizerReport(const CaseRun& run) {
  std::string text = outputOf(run);
  size_t address = text.find("ERROR: AddressSanitizer");
  size_t undefined = text.find("runtime error: ");
  if (address == text.npos && undefined == text.npos) return "";
  if (undefined == text.npos || (address != text.npos && address < undefined))
    return addressSanitizer(text, address, run);
  return undefinedBehaviour(text, undefined, run);
}

// The exception handlers' own lines, for a fault that no sanitizer took.
std::string exceptionMessage(const CaseRun& run) {
  std::string text = outputOf(run);
  std::string backEnd = afterMarker(text, "Exception #", ":");
  if (!backEnd.empty()) return run.backEnd + " " + backEnd;
  size_t frontEnd = text.find("KJT0002");
  if (frontEnd == std::string::npos) return "";
  std::string code = afterMarker(lineAt(text, frontEnd), "exception ");
  return "mqz7fe " + (code.empty() ? "?" : code);
}

std::string timeout(const CaseRun& run) {
  if (!run.timedOut) return "";
  return run.running.empty() ? run.program : run.running;
}

std::string signalEnd(const CaseRun& run) {
  std::string text = run.result.err;
  size_t at = text.find(" ended by signal ");
  if (at != std::string::npos) {
    string_view line = lineAt(text, at);
    size_t colon = line.find(": ");
    size_t ended = line.find(" ended by signal ");
    if (colon != line.npos && colon < ended)
      return std::string(line.substr(colon + 2, ended - colon - 2)) + " " + wordAt(line.substr(ended + 17));
  }
  return run.result.signal ? run.program + " " + std::to_string(run.result.signal) : "";
}

// "... KJT0001: Internal compiler error in step agg_ildb(): ..." and the back end's
// "KJT4005  QWEXPR2(103): Internal error: ...".
std::string internalError(const CaseRun& run) {
  if (!run.internalErrorsCount) return "";
  std::string text = outputOf(run);
  std::string step = afterMarker(text, "Internal compiler error in step ", "(.:");
  if (!step.empty()) return "mqz7fe " + step;
  size_t at = text.find(": Internal error:");
  if (at == std::string::npos) return "";
  string_view line = lineAt(text, at);
  size_t id = line.find("KJT");
  if (id == line.npos) return run.backEnd + " ?";
  std::string message = wordAt(line.substr(id), ":");
  size_t module = line.find_first_not_of(' ', id + message.size());
  std::string name =
      module == line.npos || line[module] == ':' ? "" : " " + wordAt(line.substr(module), "(:");
  return run.backEnd + " " + message + name;
}

std::string foreignExitCode(const CaseRun& run) {
  const RunResult& r = run.result;
  if (r.signal || run.timedOut || run.exitCodes.count(r.exitCode)) return "";
  return run.program + " " + std::to_string(r.exitCode);
}

struct Rule {
  const char* kind;
  std::string (*detail)(const CaseRun&);
};
// In order of weight: a case that shows several is named by the first.
constexpr Rule rules[] = {
    {"sanitizer", sanitizerReport}, {"exception", exceptionMessage}, {"timeout", timeout},
    {"signal", signalEnd},          {"internal", internalError},     {"exit", foreignExitCode},
};

}  // namespace

std::string findingSignature(const CaseRun& run) {
  for (const Rule& rule : rules) {
    std::string detail = rule.detail(run);
    if (!detail.empty()) return std::string(rule.kind) + " " + detail;
  }
  return "";
}

std::string kindOf(const std::string& signature) { return signature.substr(0, signature.find(' ')); }
