/* The console: the teletype write, the key read, the key peek and the line read
   over the process's terminal (/dev/tty). Keys are read in raw mode and the
   terminal's key sequences become the keyboard's (0 or 0xE0, scan code) keys.
   For tests, VTX_KEYS names a file of key records that stands for the keyboard
   and VTX_CONSOLE_LOG a file that takes every teletype write in place of the
   terminal. Both paths are only ever opened as files. */
#include "substitute.h"

enum {
  LX_IOCTL = 54,
  LX_POLL = 168,
  LX_O_NOCTTY = 0400,
  LX_TCGETS = 0x5401,
  LX_TCSETS = 0x5402,
  LX_ISIG = 0x1,
  LX_ICANON = 0x2,
  LX_ECHO = 0x8,
  LX_IEXTEN = 0x8000,
  LX_ICRNL = 0x100,
  LX_IXON = 0x400,
  LX_VTIME = 5,
  LX_VMIN = 6,
  LX_POLLIN = 1,
  ESCAPE = 0x1B,
  SEQUENCE_WAIT_MS = 50, /* how long the rest of a key sequence may take */
  MAX_SEQUENCE = 16,
  STATUS_EXTENDED = 0x02,
  STATUS_WAITING = 0x40,
};

typedef struct {
  uint32_t iflag, oflag, cflag, lflag;
  uint8_t line;
  uint8_t cc[19];
} LxTermios;

static struct {
  int32_t terminal; /* the descriptor of /dev/tty; -1 before the first use */
  int terminalOpened;
  VtxKey pending; /* a key that a peek has read from the terminal */
  int hasPending;
  const char* script; /* the key records of VTX_KEYS, zero-terminated */
  uint32_t scriptAt;
  int scriptLoaded;
} console = {-1, 0, {0, 0, 0}, 0, 0, 0, 0};

/* The terminal's descriptor, or -1 when the process has none. */
static int32_t terminal(void) {
  _vtxLock();
  if (!console.terminalOpened) {
    int32_t fd = _vtxSyscall(LX_OPEN, (uint32_t)"/dev/tty", LX_O_RDWR | LX_O_NOCTTY | LX_O_CLOEXEC, 0, 0, 0, 0);
    console.terminal = _vtxFailed(fd) ? -1 : fd;
    console.terminalOpened = 1;
  }
  _vtxUnlock();
  return console.terminal;
}

static VtxRc writeAll(int32_t fd, const uint8_t* bytes, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    int32_t n = _vtxSyscall(LX_WRITE, (uint32_t)fd, (uint32_t)(bytes + done), length - done, 0, 0, 0);
    if (n == -LX_EINTR) continue;
    if (_vtxFailed(n)) return _vtxRcFromLinux(-n);
    if (n == 0) return VTX_RC_WRITE_FAULT;
    done += (uint32_t)n;
  }
  return VTX_RC_OK;
}

/* ---- The capture log -------------------------------------------------------
   One line a write: its length, a blank, and its bytes, those outside the
   printable ASCII range and '\' as \xHH. */
static VtxRc logWrite(const char* path, const uint8_t* text, uint32_t length) {
  int32_t fd = _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_WRONLY | LX_O_CREAT | LX_O_APPEND | LX_O_NOCTTY | LX_O_CLOEXEC,
                           0666, 0, 0, 0);
  if (_vtxFailed(fd)) return _vtxRcFromLinux(-fd);
  static const char hex[] = "0123456789ABCDEF";
  uint8_t line[256];
  uint32_t at = 0;
  char digits[12];
  int n = 0;
  uint32_t x = length;
  do digits[n++] = (char)('0' + x % 10), x /= 10;
  while (x != 0);
  while (n > 0) line[at++] = (uint8_t)digits[--n];
  line[at++] = ' ';
  VtxRc rc = VTX_RC_OK;
  for (uint32_t i = 0; i <= length && rc == VTX_RC_OK; ++i) {
    if (at > sizeof line - 4 || i == length) {
      if (i == length) line[at++] = '\n';
      rc = writeAll(fd, line, at);
      at = 0;
    }
    if (i == length) break;
    uint8_t b = text[i];
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      line[at++] = b;
    } else {
      line[at++] = '\\', line[at++] = 'x', line[at++] = (uint8_t)hex[b >> 4], line[at++] = (uint8_t)hex[b & 15];
    }
  }
  _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
  return rc;
}

VTX_EXPORT VtxRc vtxConsoleWrite(const char* text, uint32_t length, uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ConsoleWrite, &rc)) return rc;
  if (handle != 0) return VTX_RC_INVALID_HANDLE;
  const char* log = _vtxEnv("VTX_CONSOLE_LOG");
  if (log != 0) return logWrite(log, (const uint8_t*)text, length);
  int32_t fd = terminal();
  if (fd < 0) return VTX_RC_INVALID_HANDLE;
  return writeAll(fd, (const uint8_t*)text, length);
}

/* ---- The scripted keyboard -----------------------------------------------------
   VTX_KEYS names a file of key records, one a line: character, scan code and
   status as hexadecimal bytes ("E0 48 02"). The file is read at the first key
   call; at its end a key read fails with VTX_RC_READ_FAULT. A file that cannot
   be read or a malformed record ends the process: a test must get its keys. */
static void loadScript(const char* path) {
  int32_t fd = _vtxSyscall(LX_OPEN, (uint32_t)path, LX_O_RDONLY | LX_O_NOCTTY | LX_O_CLOEXEC, 0, 0, 0, 0);
  uint32_t status[LX_STAT64_SIZE / 4];
  if (_vtxFailed(fd) || _vtxFailed(_vtxSyscall(LX_FSTAT64, (uint32_t)fd, (uint32_t)status, 0, 0, 0, 0)) ||
      (status[LX_STAT64_MODE / 4] & LX_S_IFMT) != LX_S_IFREG)
    _vtxDie("VTX_KEYS is not a readable file", path, 127);
  uint32_t size = status[LX_STAT64_SIZE_LOW / 4];
  char* text = _vtxPages(size + 1);
  uint32_t got = 0;
  while (text != 0 && got < size) {
    int32_t n = _vtxSyscall(LX_READ, (uint32_t)fd, (uint32_t)(text + got), size - got, 0, 0, 0);
    if (n == -LX_EINTR) continue;
    if (_vtxFailed(n) || n == 0) break;
    got += (uint32_t)n;
  }
  _vtxSyscall(LX_CLOSE, (uint32_t)fd, 0, 0, 0, 0, 0);
  if (text == 0 || got != size) _vtxDie("VTX_KEYS is not a readable file", path, 127);
  text[size] = 0;
  console.script = text;
}

static int hexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* The record at *at into key, *at moved behind it; 0 at the end of the file. */
static int scriptRecord(uint32_t* at, VtxKey* key) {
  const char* s = console.script;
  while (s[*at] == '\n' || s[*at] == '\r') ++*at;
  if (s[*at] == 0) return 0;
  uint8_t bytes[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && s[(*at)++] != ' ') _vtxDie("bad key record in VTX_KEYS", s + *at - 1, 127);
    int high = hexDigit(s[*at]), low = high < 0 ? -1 : hexDigit(s[*at + 1]);
    if (low < 0) _vtxDie("bad key record in VTX_KEYS", s + *at, 127);
    bytes[i] = (uint8_t)(high * 16 + low);
    *at += 2;
  }
  if (s[*at] != 0 && s[*at] != '\n' && s[*at] != '\r') _vtxDie("bad key record in VTX_KEYS", s + *at, 127);
  key->character = bytes[0], key->scanCode = bytes[1], key->status = bytes[2];
  return 1;
}

/* Whether the keyboard is scripted; the file is loaded on the first call. */
static int scripted(void) {
  const char* path = _vtxEnv("VTX_KEYS");
  if (path == 0) return 0;
  _vtxLock();
  if (!console.scriptLoaded) loadScript(path), console.scriptLoaded = 1;
  _vtxUnlock();
  return 1;
}

/* The next scripted key, consumed when take is set: 0 at the end. */
static int scriptKey(VtxKey* key, int take) {
  _vtxLock();
  uint32_t at = console.scriptAt;
  int found = scriptRecord(&at, key);
  if (take) console.scriptAt = at;
  _vtxUnlock();
  return found;
}

/* ---- Keys of the terminal ------------------------------------------------------
   The terminal's sequences after ESC, with modifier parameters (";5") removed,
   as the keyboard's keys. */
static const struct {
  const char* sequence;
  uint8_t character, scanCode;
} keySequences[] = {
    {"[A", 0xE0, 0x48},  {"[B", 0xE0, 0x50},  {"[C", 0xE0, 0x4D},  {"[D", 0xE0, 0x4B},  {"OA", 0xE0, 0x48},
    {"OB", 0xE0, 0x50},  {"OC", 0xE0, 0x4D},  {"OD", 0xE0, 0x4B},  {"[H", 0xE0, 0x47},  {"[F", 0xE0, 0x4F},
    {"OH", 0xE0, 0x47},  {"OF", 0xE0, 0x4F},  {"[1~", 0xE0, 0x47}, {"[7~", 0xE0, 0x47}, {"[4~", 0xE0, 0x4F},
    {"[8~", 0xE0, 0x4F}, {"[5~", 0xE0, 0x49}, {"[6~", 0xE0, 0x51}, {"[2~", 0xE0, 0x52}, {"[3~", 0xE0, 0x53},
    {"OP", 0, 0x3B},     {"OQ", 0, 0x3C},     {"OR", 0, 0x3D},     {"OS", 0, 0x3E},     {"[11~", 0, 0x3B},
    {"[12~", 0, 0x3C},   {"[13~", 0, 0x3D},   {"[14~", 0, 0x3E},   {"[15~", 0, 0x3F},   {"[[A", 0, 0x3B},
    {"[[B", 0, 0x3C},    {"[[C", 0, 0x3D},    {"[[D", 0, 0x3E},    {"[[E", 0, 0x3F},    {"[17~", 0, 0x40},
    {"[18~", 0, 0x41},   {"[19~", 0, 0x42},   {"[20~", 0, 0x43},   {"[21~", 0, 0x44},
};

/* Whether a byte arrives within the time (milliseconds; -1 waits). */
static int byteWaits(int32_t fd, int32_t milliseconds) {
  for (;;) {
    struct {
      int32_t fd;
      int16_t events, revents;
    } poll = {fd, LX_POLLIN, 0};
    int32_t n = _vtxSyscall(LX_POLL, (uint32_t)&poll, 1, (uint32_t)milliseconds, 0, 0, 0);
    if (n != -LX_EINTR) return n > 0;
  }
}

/* One byte of the terminal: 1, 0 at its end, or a negated Linux error. */
static int32_t readByte(int32_t fd, uint8_t* byte) {
  int32_t n;
  do n = _vtxSyscall(LX_READ, (uint32_t)fd, (uint32_t)byte, 1, 0, 0, 0);
  while (n == -LX_EINTR);
  return n;
}

/* The sequence after an ESC up to its final byte, its parameters from the
   first ';' left out, and a lone "1" parameter before a letter dropped. */
static void readSequence(int32_t fd, char* sequence) {
  uint32_t n = 0;
  int skipping = 0;
  uint8_t b;
  while (n < MAX_SEQUENCE - 1 && byteWaits(fd, SEQUENCE_WAIT_MS) && readByte(fd, &b) == 1) {
    if (b == ';') skipping = 1;
    if (!skipping || b >= 0x40) sequence[n++] = (char)b;
    if (n == 1 && b != '[' && b != 'O') break;
    if (n >= 2 && b >= 0x40 && b <= 0x7E && !(n == 2 && b == '[' && sequence[0] == '[')) break;
  }
  sequence[n] = 0;
  if (n == 3 && sequence[1] == '1' && sequence[2] >= 'A' && sequence[2] <= 'Z') sequence[1] = sequence[2], sequence[2] = 0;
}

/* A key of the terminal in raw mode. */
static VtxRc terminalKey(int32_t fd, VtxKey* key) {
  LxTermios saved, raw;
  if (_vtxFailed(_vtxSyscall(LX_IOCTL, (uint32_t)fd, LX_TCGETS, (uint32_t)&saved, 0, 0, 0)))
    return VTX_RC_INVALID_HANDLE;
  raw = saved;
  raw.lflag &= ~(uint32_t)(LX_ICANON | LX_ECHO | LX_IEXTEN);
  raw.lflag |= LX_ISIG;
  raw.iflag &= ~(uint32_t)(LX_ICRNL | LX_IXON);
  raw.cc[LX_VMIN] = 1, raw.cc[LX_VTIME] = 0;
  _vtxSyscall(LX_IOCTL, (uint32_t)fd, LX_TCSETS, (uint32_t)&raw, 0, 0, 0);
  uint8_t b = 0;
  int32_t n = readByte(fd, &b);
  key->character = b, key->scanCode = 0, key->status = 0;
  if (n == 1 && b == ESCAPE) {
    char sequence[MAX_SEQUENCE];
    readSequence(fd, sequence);
    key->scanCode = 0x01;
    for (size_t i = 0; i < sizeof keySequences / sizeof keySequences[0]; ++i) {
      if (!_vtxStrEq(sequence, keySequences[i].sequence)) continue;
      key->character = keySequences[i].character, key->scanCode = keySequences[i].scanCode;
      key->status = STATUS_EXTENDED;
    }
  }
  _vtxSyscall(LX_IOCTL, (uint32_t)fd, LX_TCSETS, (uint32_t)&saved, 0, 0, 0);
  if (n == 0) return VTX_RC_READ_FAULT;
  return n < 0 ? _vtxRcFromLinux(-n) : VTX_RC_OK;
}

/* The next key, consumed when take is set; with wait clear, found tells whether
   one was there (a key of the terminal that is looked at waits in pending). */
static VtxRc nextKey(VtxKey* key, int take, int wait, int* found) {
  *found = 0;
  if (scripted()) {
    *found = scriptKey(key, take);
    return *found || !wait ? VTX_RC_OK : VTX_RC_READ_FAULT;
  }
  int32_t fd = terminal();
  if (fd < 0) return VTX_RC_INVALID_HANDLE;
  if (!console.hasPending) {
    if (!wait && !byteWaits(fd, 0)) return VTX_RC_OK;
    VtxRc rc = terminalKey(fd, &console.pending);
    if (rc != VTX_RC_OK) return rc;
    console.hasPending = 1;
  }
  *key = console.pending;
  console.hasPending = !take;
  *found = 1;
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxKeyRead(VtxKey* key, uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_KeyRead, &rc)) return rc;
  if (handle != 0) return VTX_RC_INVALID_HANDLE;
  int found;
  return nextKey(key, 1, 1, &found);
}

VTX_EXPORT VtxRc vtxKeyPeek(VtxKey* key, uint32_t handle) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_KeyPeek, &rc)) return rc;
  if (handle != 0) return VTX_RC_INVALID_HANDLE;
  int found;
  rc = nextKey(key, 0, 0, &found);
  if (rc == VTX_RC_OK && found) key->status |= STATUS_WAITING;
  if (rc == VTX_RC_OK && !found) key->character = 0, key->scanCode = 0, key->status = 0;
  return rc;
}

/* A line of the terminal as the terminal's own line editing gives it. */
static VtxRc terminalLine(int32_t fd, char* buffer, uint32_t maximum, uint32_t* length) {
  if (console.hasPending) {
    console.hasPending = 0;
    if (console.pending.status == 0 && console.pending.character == '\r') return VTX_RC_OK;
    if (console.pending.status == 0 && maximum > 0) buffer[(*length)++] = (char)console.pending.character;
  }
  for (;;) {
    uint8_t b;
    int32_t n = readByte(fd, &b);
    if (n < 0) return _vtxRcFromLinux(-n);
    if (n == 0 || b == '\n' || b == '\r') return VTX_RC_OK;
    if (*length < maximum) buffer[(*length)++] = (char)b;
  }
}

VTX_EXPORT VtxRc vtxLineRead(char* buffer, uint32_t maximum, uint32_t* length, uint32_t handle) {
  VtxRc rc;
  *length = 0;
  if (_vtxHookEnter(VTX_SVC_LineRead, &rc)) return rc;
  if (handle != 0) return VTX_RC_INVALID_HANDLE;
  if (!scripted()) {
    int32_t fd = terminal();
    return fd < 0 ? VTX_RC_INVALID_HANDLE : terminalLine(fd, buffer, maximum, length);
  }
  VtxKey key;
  while (scriptKey(&key, 1)) {
    if (key.status & STATUS_EXTENDED) continue;
    if (key.character == '\r') return VTX_RC_OK;
    if (*length < maximum) buffer[(*length)++] = (char)key.character;
  }
  return VTX_RC_READ_FAULT;
}
