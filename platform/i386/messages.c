/* Message retrieval from text message files: one message a line, "NNNN text",
   markers %1 to %9 filled from the inserts. */
#include "substitute.h"

/* Finds a message file, reads it whole, looks for the line with the wanted number and copies its
   text to the caller with the inserts put in. The text found is a pointer into the file's pages,
   so these are released only after the copy is made. The result is counted, not ended by a zero
   byte. */
enum { MAX_INSERTS = 9, MAX_PATH = 4096, MAX_FILE = 1 << 22 };

static int32_t openFile(const char* path) {
  return _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_RDONLY | LX_O_CLOEXEC, 0, 0, 0, 0);
}

/* Each directory of DPATH, then the program's own directory. */
static int32_t findMessageFile(const char* name, char* path) {
  /* A name with a separator in it is a path already and is opened as it stands, without a search. */
  for (const char* c = name; *c != 0; ++c) {
    if (*c == '/' || *c == '\\') {
      _vtxJoinPath(path, MAX_PATH, "", 0, name);
      return openFile(path);
    }
  }
  const char* dpath = _vtxEnv("DPATH");
  while (dpath != 0 && *dpath != 0) {
    const char* end = dpath;
    while (*end != 0 && *end != ';') ++end;
    if (end > dpath && _vtxJoinPath(path, MAX_PATH, dpath, (size_t)(end - dpath), name)) {
      int32_t fd = openFile(path);
      if (!_vtxFailed(fd)) return fd;
    }
    dpath = *end == ';' ? end + 1 : end;
  }
  const char* program = _vtxProcess.programPath;
  size_t dirLength = _vtxStrLen(program);
  while (dirLength > 0 && program[dirLength - 1] != '/') --dirLength;
  /* With no directory known for the program the search ends as not found; it does not fall back on
     the current directory. */
  if (dirLength == 0 || !_vtxJoinPath(path, MAX_PATH, program, dirLength, name)) return -LX_ENOENT;
  return openFile(path);
}

/* The whole file into fresh pages; its size in *size. */
static VtxRc readWhole(int32_t fd, char** text, uint32_t* size) {
  /* stat64 fills this as raw words, so the byte offsets of its fields are divided by 4. */
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)status, 0, 0, 0, 0)))
    return VTX_RC_MESSAGE_FILE_UNREADABLE;
  /* Directories, pipes and devices are refused, as their size does not tell how much can be read. */
  if ((status[LX_STAT64_MODE / 4] & LX_S_IFMT) != LX_S_IFREG) return VTX_RC_MESSAGE_FILE_UNREADABLE;
  uint32_t length = status[LX_STAT64_SIZE_LOW / 4];
  if (length > MAX_FILE) return VTX_RC_MESSAGE_FILE_INVALID;
  /* The extra byte keeps the request above 0 for an empty file. Whoever releases the pages must
     pass the same length + 1. */
  char* buffer = _vtxPages(length + 1);
  if (buffer == 0) return VTX_RC_NOT_ENOUGH_MEMORY;
  uint32_t done = 0;
  /* A read may bring less than asked, so it goes on until all is there; one broken off by a signal
     is repeated. */
  while (done < length) {
    int32_t n = _vtxSyscall(LX_READ, (uint32_t)fd, (uint32_t)(buffer + done), length - done, 0, 0, 0);
    if (n == -LX_EINTR) continue;
    if (_vtxFailed(n) || n == 0) break;
    done += (uint32_t)n;
  }
  /* Fewer bytes than the status gave, as when the file shrinks meanwhile, count as unreadable. */
  if (done != length) {
    _vtxUnpages(buffer, length + 1);
    return VTX_RC_MESSAGE_FILE_UNREADABLE;
  }
  *text = buffer;
  *size = length;
  return VTX_RC_OK;
}

static int isDigit(char c) { return c >= '0' && c <= '9'; }

/* The text of message number, by its line; the first line with the number wins.
   A file without a single message line is not a message file. */
static VtxRc findText(const char* file, uint32_t size, uint32_t number, const char** text, uint32_t* length) {
  /* Tells a missing number from a file that has no message line at all. */
  int sawMessage = 0;
  for (uint32_t at = 0; at < size;) {
    uint32_t end = at;
    while (end < size && file[end] != '\n') ++end;
    /* Drops the '\r' of a line ending "\r\n"; end > at keeps an empty line from looking at the
       byte before it. */
    uint32_t lineEnd = end > at && file[end - 1] == '\r' ? end - 1 : end;
    /* Four digits and a space are needed, so "0042 " is a message with empty text, while "42 text"
       is passed over. */
    if (lineEnd - at > 4 && isDigit(file[at]) && isDigit(file[at + 1]) && isDigit(file[at + 2]) &&
        isDigit(file[at + 3]) && file[at + 4] == ' ') {
      sawMessage = 1;
      /* "0042 Disk full" gives 42, and the text starts at the fifth byte after the line's start.
         Numbers above 9999 cannot match. */
      uint32_t n = (uint32_t)((file[at] - '0') * 1000 + (file[at + 1] - '0') * 100 + (file[at + 2] - '0') * 10 +
                              (file[at + 3] - '0'));
      if (n == number) {
        *text = file + at + 5;
        *length = lineEnd - at - 5;
        return VTX_RC_OK;
      }
    }
    at = end + 1;
  }
  return sawMessage ? VTX_RC_NO_SUCH_MESSAGE : VTX_RC_MESSAGE_FILE_INVALID;
}

/* The text with its markers filled, cut to the buffer. */
static VtxRc fill(const char* text, uint32_t textLength, const char* const* inserts, uint32_t count, char* buffer,
                  uint32_t size, uint32_t* length) {
  uint32_t at = 0;
  int cut = 0;
  for (uint32_t i = 0; i < textLength && !cut; ++i) {
    const char* piece = text + i;
    uint32_t pieceLength = 1;
    /* A marker beyond count is copied as it stands: with two inserts "%3" stays "%3". Only one
       digit is read, so "%12" is insert 1 followed by "2". */
    if (text[i] == '%' && i + 1 < textLength && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        (uint32_t)(text[i + 1] - '0') <= count) {
      piece = inserts[text[i + 1] - '1'];
      if (piece == 0) piece = "";
      pieceLength = _vtxStrLen(piece);
      /* Steps over the digit. The insert's own text is not searched for markers. */
      ++i;
    }
    for (uint32_t k = 0; k < pieceLength; ++k) {
      /* Tested before each byte, so a text that just fits is not cut. "File %1" with "AB" in 6
         bytes gives "File A", length 6 and VTX_RC_MESSAGE_TOO_LONG. */
      if (at == size) {
        cut = 1;
        break;
      }
      buffer[at++] = piece[k];
    }
  }
  *length = at;
  return cut ? VTX_RC_MESSAGE_TOO_LONG : VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxGetMessage(const char* const* inserts, uint32_t insertCount, char* buffer, uint32_t bufferSize,
                               uint32_t messageNumber, const char* fileName, uint32_t* length) {
  VtxRc rc;
  /* Cleared before the hook and the checks, so a call that fails before the text is filled in
     leaves length 0. */
  if (length != 0) *length = 0;
  if (_vtxHookEnter(VTX_SVC_GetMessage, &rc)) return rc;
  if (insertCount > MAX_INSERTS) return VTX_RC_TOO_MANY_INSERTS;
  /* A null buffer is accepted with size 0; any text that is not empty then comes back as too long. */
  if (fileName == 0 || length == 0 || (buffer == 0 && bufferSize > 0) || (inserts == 0 && insertCount > 0))
    return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  int32_t fd = findMessageFile(fileName, path);
  if (_vtxFailed(fd)) return fd == -LX_EACCES ? VTX_RC_MESSAGE_FILE_UNREADABLE : VTX_RC_FILE_NOT_FOUND;
  char* file = 0;
  uint32_t size = 0;
  rc = readWhole(fd, &file, &size);
  _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
  if (rc != VTX_RC_OK) return rc;
  const char* text = 0;
  uint32_t textLength = 0;
  rc = findText(file, size, messageNumber, &text, &textLength);
  if (rc == VTX_RC_OK) rc = fill(text, textLength, inserts, insertCount, buffer, bufferSize, length);
  _vtxUnpages(file, size + 1);
  return rc;
}
