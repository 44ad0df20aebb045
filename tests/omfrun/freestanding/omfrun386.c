/* omfrun386: runs the image that omfrun linked (run_image.h, on descriptor 3)
   over the libraries. It loads each library that the objects' default-library
   records name (mqz7sbs.lib as MQZ7SBS, the system's VTX386.LIB as the
   substitute itself), binds every import to the first library that exports its
   name, and enters the program through the start-up, with the standard
   library's entries. Its own command line is the program's. What cannot be run
   is refused with a line on standard error and exit code 2 before the program
   starts. */
#include "run_image.h"
#include "startup.h"
#include "vtx386.h"

enum { REFUSED = 2, MAX_LIBRARIES = 16, NAME_LIMIT = 64, PAGE = 4096 };

static void say(const char* text) {
  uint32_t length = 0, written;
  while (text[length] != 0) ++length;
  vtxWrite(2, text, length, &written);
}

/* "omfrun: " and the parts that are there, then the end. */
__attribute__((noreturn)) static void refuseWith(const char* first, const char* second, const char* third) {
  const char* parts[3] = {first, second, third};
  say("omfrun: ");
  for (int i = 0; i < 3; ++i)
    if (parts[i] != 0) say(parts[i]);
  say("\n");
  vtxExitProcess(REFUSED);
}

__attribute__((noreturn)) static void refuse(const char* what, const char* name) { refuseWith(what, name, 0); }

static void readAll(uint8_t* into, uint32_t size) {
  for (uint32_t done = 0; done < size;) {
    uint32_t got = 0;
    if (vtxRead(RUN_IMAGE_DESCRIPTOR, into + done, size - done, &got) != VTX_RC_OK || got == 0)
      refuse("the image ends too early", 0);
    done += got;
  }
}

static void* allocate(uint32_t size) {
  void* memory = 0;
  if (size == 0) size = 1;
  if (vtxAllocMem(&memory, size) != VTX_RC_OK) refuse("no memory for the image", 0);
  return memory;
}

/* The module of a default library: the name before its '.', in capitals, and
   the import library of a library (a trailing I) is the library; the system's
   library is the substitute. */
static void moduleName(const char* library, char* module) {
  uint32_t n = 0;
  for (; library[n] != 0 && library[n] != '.' && n < NAME_LIMIT - 1; ++n)
    module[n] = library[n] >= 'a' && library[n] <= 'z' ? (char)(library[n] - 'a' + 'A') : library[n];
  module[n] = 0;
  if (n == 8 && module[0] == 'M' && module[7] == 'I') module[7] = 0;
  static const char system[] = "VTX386", substitute[] = "VTXSYS";
  int isSystem = 1;
  for (uint32_t i = 0; i < sizeof system; ++i) isSystem &= module[i] == system[i];
  if (isSystem)
    for (uint32_t i = 0; i < sizeof substitute; ++i) module[i] = substitute[i];
}

static uint32_t handles[MAX_LIBRARIES];
static uint32_t handleCount;

static void* exported(const char* name) {
  for (uint32_t i = 0; i < handleCount; ++i) {
    void* address = 0;
    if (vtxQueryProcAddr(handles[i], name, &address) == VTX_RC_OK) return address;
  }
  return 0;
}

static void* standardEntry(uint32_t handle, const char* name) {
  void* address = 0;
  if (vtxQueryProcAddr(handle, name, &address) != VTX_RC_OK) refuse("the standard library does not export ", name);
  return address;
}

static CrtStartupLinks links;

/* The standard library among the loaded ones: the first that exports _CRT_init. */
static void findStandardLibrary(void) {
  for (uint32_t i = 0; i < handleCount; ++i) {
    void* address = 0;
    if (vtxQueryProcAddr(handles[i], "_CRT_init", &address) != VTX_RC_OK) continue;
    links.crtInit = address;
    links.exceptionProcinit = standardEntry(handles[i], "_exception_procinit");
    links.exeException = (VtxExceptionHandler*)standardEntry(handles[i], "_EXE_Exception");
    links.exit = standardEntry(handles[i], "exit");
    links.malloc = standardEntry(handles[i], "malloc");
    links.printErrMsg = standardEntry(handles[i], "_PrintErrMsg");
    links.terminate = standardEntry(handles[i], "_terminate");
    links.libraryMatherr = standardEntry(handles[i], "_matherr");
    links.environ = (char***)standardEntry(handles[i], "_environ");
    return;
  }
  refuse("no default library is the standard library", 0);
}

static uint32_t word(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static void addTo(uint8_t* field, uint32_t amount) {
  uint32_t value = word(field) + amount;
  for (int i = 0; i < 4; ++i) field[i] = (uint8_t)(value >> (8 * i));
}

/* The program entry, where the start code of the start-up library goes. */
__attribute__((noreturn)) void _exeentry(void) {
  RunImageHeader header;
  readAll((uint8_t*)&header, sizeof header);
  if (header.magic != RUN_IMAGE_MAGIC || header.initialised > header.size) refuse("the image is not omfrun's", 0);
  uint32_t tableWords = header.relocations + 4 * header.imports + header.libraries;
  if (tableWords > 0x1000000u || header.namesSize > 0x1000000u) refuse("the image's tables are too large", 0);
  uint8_t* tables = allocate(4 * tableWords + header.namesSize + 1);
  readAll(tables, 4 * tableWords + header.namesSize);
  const char* names = (const char*)tables + 4 * tableWords;
  ((uint8_t*)names)[header.namesSize] = 0;
  uint32_t size = (header.size + PAGE - 1) & ~(uint32_t)(PAGE - 1);
  uint8_t* image = allocate(size);
  readAll(image, header.initialised);
  vtxClose(RUN_IMAGE_DESCRIPTOR);

  const uint8_t* at = tables + 4 * (header.relocations + 4 * header.imports);
  for (uint32_t i = 0; i < header.libraries; ++i, at += 4) {
    char module[NAME_LIMIT];
    moduleName(names + word(at), module);
    if (handleCount == MAX_LIBRARIES) refuse("too many default libraries", 0);
    if (vtxLoadModule(module, &handles[handleCount]) != VTX_RC_OK) refuse("cannot load the library ", module);
    ++handleCount;
  }
  const uint8_t* import = tables + 4 * header.relocations;
  for (uint32_t i = 0; i < header.imports; ++i, import += 16) {
    if (word(import) + 4 > header.size || word(import + 8) >= header.namesSize) refuse("a bad import", 0);
    if (exported(names + word(import + 8)) == 0)
      refuseWith(names + word(import + 12), ": unresolved external ", names + word(import + 8));
  }
  uint32_t base = (uint32_t)image;
  for (uint32_t i = 0; i < header.relocations; ++i) {
    uint32_t field = word(tables + 4 * i);
    if (field + 4 > header.size) refuse("a bad relocation", 0);
    addTo(image + field, base);
  }
  import = tables + 4 * header.relocations;
  for (uint32_t i = 0; i < header.imports; ++i, import += 16)
    addTo(image + word(import), (uint32_t)exported(names + word(import + 8)) - (word(import + 4) ? base : 0));
  if (vtxSetMem(image, size, VTX_PAGE_READ | VTX_PAGE_WRITE | VTX_PAGE_EXECUTE) != VTX_RC_OK)
    refuse("the image cannot be made executable", 0);
  findStandardLibrary();
  if (header.entry >= header.size) refuse("main lies outside the image", 0);
  void* matherr = header.matherr != RUN_IMAGE_NONE && header.matherr < header.size ? image + header.matherr : 0;
  _CrtStartProgram(&links, image + header.entry, matherr);
}
