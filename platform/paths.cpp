// Veltix path names for the host.
#include "vtx.h"

std::string vtxHostPath(const char* veltixPath) {
  std::string host = veltixPath != nullptr ? veltixPath : "";
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}
