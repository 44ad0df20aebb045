// Output that exception handlers may use: write(2) only, no buffers.
#include <unistd.h>

#include <cerrno>

#include "vtx.h"

void vtxWriteSafe(int fd, const char* text, size_t length) {
  if (text == nullptr) return;
  while (length > 0) {
    ssize_t written = write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}
