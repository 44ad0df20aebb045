// Veltix path names for the host.
#include <string_view>

#include "vtx.h"

std::string vtxHostPath(const char* veltixPath) {
  std::string host = veltixPath != nullptr ? veltixPath : "";
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

VtxRc vtxTempFilePath(const char* name, size_t limit, std::string* path) {
  const char* tmp = nullptr;
  std::string directory;
  if (vtxScanEnv("TMP", &tmp) == VTX_RC_OK && tmp) {
    std::string_view value = tmp;
    if (!value.empty() && value[0] == '"') {
      size_t close = value.find('"', 1);
      if (close == std::string_view::npos) return VTX_RC_INVALID_NAME;
      // For "q;d";x the closing quote is at index 4, so three characters from index 1 give q;d,
      // and its semicolon does not split the list.
      directory = value.substr(1, close - 1);
    } else {
      directory = value.substr(0, value.find(';'));
    }
  }
  std::string_view file = name ? name : "";
  // The extra one is counted even when no backslash gets added below, and a sum equal to the limit
  // is already refused.
  if (directory.size() + file.size() + 1 >= limit) return VTX_RC_FILENAME_TOO_LONG;
  if (!directory.empty() && directory.back() != '\\') directory += '\\';
  *path = directory;
  *path += file;
  return VTX_RC_OK;
}
