/*
 * Stores findings in a folder and reads them back, with the slug of the signature as the one link
 * between a finding and its files. A worker claims a signature by creating its .claim file;
 * keepFinding then writes the reproducer and after it the .found record, and readKeptFindings goes
 * the other way, from each record to the reproducer beside it. Changing how slugs are made cuts
 * kept files off from their signatures.
 */
#include "findings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "wcode_text.h"

namespace fs = std::filesystem;

namespace {

// In the order of FuzzCase::unit, which indexes this table.
constexpr const char* streamNames[] = {"symbols", "data", "code"};
constexpr size_t excerptLines = 40;
constexpr size_t excerptWidth = 240;
// The longest slug, with the hash of a cut name counted in.
constexpr size_t slugLength = 96;

// The first lines of an output, control bytes as \xNN so that the record stays text.
std::string excerpt(const std::string& text) {
  std::istringstream lines(text);
  std::string out;
  size_t n = 0;
  for (std::string line; std::getline(lines, line) && n < excerptLines; ++n) {
    // A longer line is cut without a mark. Only bytes below 0x20 other than the tab are escaped,
    // so a carriage return becomes \x0d while bytes from 0x7f up pass unchanged.
    for (char c : line.substr(0, excerptWidth)) {
      char escaped[5];
      bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t';
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += control ? std::string(escaped) : std::string(1, c);
    }
    out += "\n";
  }
  return out;
}

std::string reproducerText(const FuzzCase& c) {
  if (!c.wcode) return c.source;
  std::string text;
  for (size_t s = 0; s < c.unit.size(); ++s) dumpWcodeStream(streamNames[s], c.unit[s], &text);
  return text;
}

std::string joinedWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Written beside its place and renamed there, so that a reader never sees half a file.
void writeWhole(const fs::path& path, const std::string& text) {
  // The process number keeps the partial files of two workers apart, and staying in the same
  // folder lets the rename replace the target in one step.
  fs::path part = path;
  part += ".part" + std::to_string(getpid());
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the rename.
  std::ofstream(part, std::ios::binary) << text;
  std::error_code ec;
  fs::rename(part, path, ec);
}

// The "key: value" lines of a .found file, up to its "---".
std::map<std::string, std::string> foundFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line) && line != "---";) {
    // Only the first ": " splits, so a value may hold another, as an origin does in "case 5 of run
    // seed 1: programs/a.c".
    size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return fields;
}

}  // namespace

bool readKnownFindings(const std::string& path, std::map<std::string, std::string>* known,
                       std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  // Counts blank and comment lines too, so that the number in the message is the one an editor
  // shows.
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The first " -- " ends the signature, so a reason may hold another one. A reason of nothing
    // but spaces is refused like a missing one, and the entries read before the bad line stay in
    // the map.
    size_t dashes = line.find(" -- ");
    if (dashes == std::string::npos || dashes == 0 ||
        line.find_first_not_of(' ', dashes + 4) == std::string::npos) {
      *error = path + ":" + std::to_string(number) + ": a known finding needs its reason after \" -- \"";
      return false;
    }
    (*known)[line.substr(0, dashes)] = line.substr(dashes + 4);
  }
  return true;
}

// Letters and digits are kept in lower case and each run of other characters becomes one
// underscore, none at either end: "exit qwplain 8" gives "exit_qwplain_8".
std::string findingSlug(const std::string& signature) {
  std::string slug;
  for (char c : signature) {
    bool word = std::isalnum(static_cast<unsigned char>(c));
    if (word)
      slug += char(std::tolower(static_cast<unsigned char>(c)));
    else if (!slug.empty() && slug.back() != '_')
      slug += '_';
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  if (slug.size() <= slugLength) return slug;
  // A cut name keeps the signatures apart by a hash of the whole.
  uint32_t hash = 2166136261u;
  // FNV-1a over the signature as it was given, before lower-casing; the product is meant to wrap
  // at 32 bits.
  for (unsigned char c : signature) hash = (hash ^ c) * 16777619u;
  char tail[10];
  std::snprintf(tail, sizeof tail, "_%08x", hash);
  // 87 characters of the slug and the 9 of the tail, an underscore and eight hex digits, make
  // exactly 96.
  return slug.substr(0, slugLength - 9) + tail;
}

bool findingKept(const std::string& directory, const std::string& signature) {
  // The record is written after the reproducer, so it is the file to ask for.
  return fs::exists(fs::path(directory) / (findingSlug(signature) + ".found"));
}

bool claimFinding(const std::string& directory, const std::string& signature) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  // O_EXCL makes the open fail when the file exists, and the system does test and creation in one
  // step, so just one of several workers gets a descriptor. Any other failure to open also counts
  // as not claimed.
  int fd = open((fs::path(directory) / (findingSlug(signature) + ".claim")).c_str(),
                O_WRONLY | O_CREAT | O_EXCL, 0644);
  // The empty file stays behind as the claim; until removeClaims deletes it, the signature cannot
  // be claimed again.
  if (fd >= 0) close(fd);
  return fd >= 0;
}

void removeClaims(const std::string& directory) {
  std::error_code ec;
  // With the error code a missing folder is an empty range and does not throw.
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.path().extension() == ".claim") fs::remove(entry.path(), ec);
}

void keepFinding(const std::string& directory, const std::string& signature, const FuzzCase& c,
                 const CaseRun& gave) {
  fs::path base = fs::path(directory) / findingSlug(signature);
  fs::path file = base;
  file += c.wcode ? ".wcode" : ".c";
  std::string text = reproducerText(c);
  std::error_code ec;
  fs::create_directories(directory, ec);
  // A kept reproducer of equal size stays too, and its record with it, so meeting the same finding
  // again rewrites nothing.
  if (fs::exists(file) && fs::file_size(file, ec) <= text.size()) return;
  const RunResult& r = gave.result;
  // foundFields reads these keys back. The "---" has to come before the output, whose lines could
  // otherwise pass for fields.
  std::string found = "signature: " + signature + "\noptions: " + joinedWords(c.options) +
                      "\norigin: " + c.origin +
                      "\ngave: " + (gave.timedOut ? "killed after the time limit" : outcome(r)) + "\n---\n";
  if (!r.out.empty()) found += "standard output:\n" + excerpt(r.out);
  if (!r.err.empty()) found += "standard error:\n" + excerpt(r.err);
  writeWhole(file, text);
  fs::path foundFile = base;
  writeWhole(foundFile += ".found", found);
}

bool readReproducer(const std::string& path, FuzzCase* c) {
  std::string text = fileText(path);
  c->wcode = path.ends_with(".wcode");
  if (!c->wcode) {
    c->source = text;
    return true;
  }
  std::vector<WcodeBytes> streams;
  WcodeTextError error;
  // Filled apart from the case and copied only when all streams are there, so a bad file leaves
  // the unit as it was.
  if (!buildWcodeStreams(text, &streams, &error) || streams.size() != c->unit.size()) return false;
  std::copy(streams.begin(), streams.end(), c->unit.begin());
  return true;
}

bool readKeptFindings(const std::string& directory, std::vector<KeptFinding>* kept, std::string* error) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec))
    if (entry.path().extension() == ".found") files.push_back(entry.path());
  // A directory is listed in no fixed order; sorting gives the name order that callers are
  // promised.
  std::sort(files.begin(), files.end());
  for (const fs::path& found : files) {
    auto fields = foundFields(fileText(found.string()));
    KeptFinding k;
    // A missing field reads as an empty string, which the check below turns into an error for the
    // signature.
    k.signature = fields["signature"];
    std::istringstream words(fields["options"]);
    // Undoes joinedWords, which holds as long as no option contains a space.
    for (std::string w; words >> w;) k.reproducer.options.push_back(w);
    k.reproducer.origin = fields["origin"];
    fs::path file = found;
    // replace_extension changes the path it is called on, hence the copy for the test. The .wcode
    // file wins when both kinds exist.
    file.replace_extension(fs::exists(fs::path(found).replace_extension(".wcode")) ? ".wcode" : ".c");
    k.file = file.filename().string();
    if (k.signature.empty() || !readReproducer(file.string(), &k.reproducer)) {
      *error = found.filename().string() + ": no signature, or its reproducer does not read";
      return false;
    }
    kept->push_back(k);
  }
  return true;
}
