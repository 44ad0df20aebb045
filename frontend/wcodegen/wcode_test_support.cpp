#include "wcodegen/wcode_test_support.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "driver/wcode_outputs.h"
#include "driver/wcode_streams.h"

std::vector<uint8_t> bytesOf(const WcodeListNode* node) {
  RecordBytes r;
  const char* tag = nullptr;
  if (!recordBytes(*node, r, tag)) return {};
  std::vector<uint8_t> out(r.fixed, r.fixed + r.fixedSize);
  if (r.tailSize) out.insert(out.end(), r.tail, r.tail + r.tailSize);
  return out;
}

std::vector<uint8_t> hexBytes(const char* hex) {
  std::vector<uint8_t> out;
  for (const char* p = hex; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    p += 2;
  }
  return out;
}

FileStreams::FileStreams() {
  char pattern[] = "/tmp/mqz7-streams-XXXXXX";
  directory_ = mkdtemp(pattern);
  if (const char* tmp = std::getenv("TMP")) {
    savedTmp_ = tmp;
    hadTmp_ = true;
  }
  setenv("TMP", directory_.c_str(), 1);
  const char* extensions[3] = {"t.w", "t.wh", "t.wi"};
  for (int i = 0; i < 3; ++i) {
    names_[i] = extensions[i];
    wcodeStreamTable.streams[i] = openOutputStream(names_[i].c_str(), false, 0);
    wcodeStreamTable.recordCounts[i] = 0;
  }
}

FileStreams::~FileStreams() {
  for (auto& stream : wcodeStreamTable.streams) {
    if (stream) closeOutputStream(stream);
    stream = nullptr;
  }
  std::filesystem::remove_all(directory_);
  if (hadTmp_) setenv("TMP", savedTmp_.c_str(), 1);
  else unsetenv("TMP");
}

std::vector<uint8_t> FileStreams::closeAndRead(int stream) {
  if (wcodeStreamTable.streams[stream]) closeOutputStream(wcodeStreamTable.streams[stream]);
  wcodeStreamTable.streams[stream] = nullptr;
  std::ifstream in(directory_ + "/" + names_[stream], std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
