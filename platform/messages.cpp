// Message retrieval from text message files: one message a line, "NNNN text".
// A parsed file is kept per path; the compilers ask for a message at every report.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vtx.h"

namespace {

// A marker holds one digit from 1 to 9, so no text could reach a tenth insert.
constexpr uint32_t kMaxInserts = 9;
constexpr size_t kNumberDigits = 4;

// What identifies the contents of a file that was read, so that a rewritten
// file is read again.
struct FileIdentity {
  // Device and inode differ once another file is renamed over the path; size and modification time
  // tell of a rewrite in place.
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
};

struct MessageFile {
  FileIdentity identity;
  std::unordered_map<uint32_t, std::string> texts;
};

struct MessageCache {
  // Held for a whole lookup, file read included, because lookups use pointers into files.
  std::mutex lock;
  std::map<std::string, MessageFile> files;  // by resolved path
};

MessageCache& messageCache() {
  static MessageCache cache;
  return cache;
}

FileIdentity identityOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// On success status also serves the caller: it later becomes the identity the cache compares. A
// directory of the wanted name does not count as a file.
bool isRegularFile(const std::string& path, struct stat* status) {
  return stat(path.c_str(), status) == 0 && S_ISREG(status->st_mode);
}

// The directories of DPATH, empty entries skipped, then the program's directory.
std::vector<std::string> searchDirectories() {
  std::vector<std::string> directories;
  const char* dpath = std::getenv("DPATH");
  std::string_view rest = dpath != nullptr ? dpath : "";
  while (!rest.empty()) {
    size_t end = rest.find(';');
    // Without a further ';' end is npos and substr takes all that is left. "a;;b" gives "a", an
    // empty entry and "b".
    std::string_view entry = rest.substr(0, end);
    if (!entry.empty()) directories.push_back(vtxHostPath(std::string(entry).c_str()));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string program = vtxProgramDirectory();
  if (!program.empty()) directories.push_back(program);
  return directories;
}

bool findMessageFile(const char* fileName, std::string* path, struct stat* status) {
  // A name with either kind of slash is taken as a path and never searched for in the directories.
  if (std::strpbrk(fileName, "/\\") != nullptr) {
    *path = vtxHostPath(fileName);
    return isRegularFile(*path, status);
  }
  for (std::string& directory : searchDirectories()) {
    if (directory.back() != '/') directory += '/';
    *path = directory + fileName;
    // The first directory with a regular file of that name wins. An empty fileName leaves just the
    // directory's own path, which is not a regular file, so the search ends in false.
    if (isRegularFile(*path, status)) return true;
  }
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "NNNN text": anything else is a comment or a blank line.
bool parseMessageLine(std::string_view line, uint32_t* number, std::string_view* text) {
  // The size test makes index 4 readable. "0004 " passes and has an empty text, "0007" is too
  // short, and "12345 x" fails because its fifth character is no space.
  if (line.size() <= kNumberDigits || line[kNumberDigits] != ' ') return false;
  uint32_t value = 0;
  for (size_t i = 0; i < kNumberDigits; ++i) {
    if (!isDigit(line[i])) return false;
    // "0012" runs through 0, 0, 1 and 12; four digits end at 9999, so the value cannot overflow.
    value = value * 10 + static_cast<uint32_t>(line[i] - '0');
  }
  *number = value;
  *text = line.substr(kNumberDigits + 1);
  return true;
}

// The lines are views into contents; emplace copies each text into a string of its own, so the
// file outlives the buffer it was parsed from.
void parseMessageFile(std::string_view contents, MessageFile* file) {
  while (!contents.empty()) {
    size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    // A '\r' is dropped only before a '\n'; at the end of an unterminated last line it stays part
    // of the text.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    uint32_t number = 0;
    std::string_view text;
    // The first line with a number wins.
    if (parseMessageLine(line, &number, &text)) file->texts.emplace(number, text);
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
  }
}

bool readWholeFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  *contents = std::move(text).str();
  return true;
}

// The file's parsed form, read when not cached or changed since. The caller holds
// the cache lock.
VtxRc loadMessageFile(MessageCache& cache, const std::string& path, const struct stat& status,
                      const MessageFile** file) {
  // This identity comes from a stat made before the read. If the file changes in between, the
  // entry keeps the older identity, no longer matches at the next call and is read again.
  FileIdentity identity = identityOf(status);
  auto cached = cache.files.find(path);
  if (cached != cache.files.end() && sameIdentity(cached->second.identity, identity)) {
    *file = &cached->second;
    return VTX_RC_OK;
  }
  std::string contents;
  if (!readWholeFile(path, &contents)) return VTX_RC_MESSAGE_FILE_UNREADABLE;
  // Parsed in full before the cache is touched, so running out of memory midway leaves no
  // half-filled entry behind.
  MessageFile parsed{identity, {}};
  parseMessageFile(contents, &parsed);
  // Map nodes stay in place when others are added, but a later reload of the same path overwrites
  // this one, so the returned pointer is good only while the lock is held.
  MessageFile& stored = cache.files[path];
  stored = std::move(parsed);
  *file = &stored;
  return VTX_RC_OK;
}

VtxRc lookUpMessage(const std::string& path, const struct stat& status, uint32_t number,
                    std::string* text) {
  MessageCache& cache = messageCache();
  // Covers the copy into text too: once the lock is released, another thread may replace the entry
  // that found points into.
  std::lock_guard<std::mutex> guard(cache.lock);
  const MessageFile* file = nullptr;
  VtxRc rc = loadMessageFile(cache, path, status, &file);
  if (rc != VTX_RC_OK) return rc;
  auto found = file->texts.find(number);
  if (found == file->texts.end()) return VTX_RC_NO_SUCH_MESSAGE;
  *text = found->second;
  return VTX_RC_OK;
}

// "%1" to "%9" become their inserts; a marker past the last insert, and any other
// '%', stays as it is.
std::string fillInserts(std::string_view text, const char* const* inserts, uint32_t count) {
  std::string filled;
  for (size_t i = 0; i < text.size(); ++i) {
    // The length test comes first, so a '%' at the very end is never read past. "%0" is no marker,
    // and "%12" is marker 1 followed by a plain '2'.
    bool marker = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9';
    uint32_t index = marker ? static_cast<uint32_t>(text[i + 1] - '0') : 0;
    if (!marker || index > count) {
      // Copies just the '%'; the digit follows in the next round. With one insert, "%2" has index
      // 2 > 1 and comes out unchanged.
      filled += text[i];
      continue;
    }
    const char* insert = inserts[index - 1];
    // A null insert makes its marker vanish. Inserts go straight to the output and are not scanned
    // again, so an insert "%2" stays literal.
    if (insert != nullptr) filled += insert;
    ++i;
  }
  return filled;
}

// The limit counts bytes and no terminating null is added, so the caller must go by length. A text
// of 10 bytes fits a buffer of 10; with 5, the first 5 are stored and the return code reports the
// cut.
VtxRc copyToBuffer(const std::string& text, char* buffer, uint32_t bufferSize, uint32_t* length) {
  size_t copied = text.size() < bufferSize ? text.size() : bufferSize;
  // With a bufferSize of 0 the buffer may be null, which memcpy must not be given.
  if (copied > 0) std::memcpy(buffer, text.data(), copied);
  *length = static_cast<uint32_t>(copied);
  return copied < text.size() ? VTX_RC_MESSAGE_TOO_LONG : VTX_RC_OK;
}

}  // namespace

VtxRc vtxGetMessage(const char* const* inserts, uint32_t insertCount, char* buffer,
                    uint32_t bufferSize, uint32_t messageNumber, const char* fileName,
                    uint32_t* length) {
  // Set before any check, so that every failure ahead of the copy reports an empty text.
  if (length != nullptr) *length = 0;
  if (insertCount > kMaxInserts) return VTX_RC_TOO_MANY_INSERTS;
  if (fileName == nullptr || length == nullptr || (buffer == nullptr && bufferSize > 0) ||
      (inserts == nullptr && insertCount > 0)) {
    return VTX_RC_INVALID_PARAMETER;
  }
  try {
    std::string path;
    // Filled by the search and handed on to the lookup, which needs no second stat to judge its
    // cached entry.
    struct stat status {};
    if (!findMessageFile(fileName, &path, &status)) return VTX_RC_FILE_NOT_FOUND;
    std::string text;
    VtxRc rc = lookUpMessage(path, status, messageNumber, &text);
    if (rc != VTX_RC_OK) return rc;
    return copyToBuffer(fillInserts(text, inserts, insertCount), buffer, bufferSize, length);
  } catch (const std::bad_alloc&) {
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
}
