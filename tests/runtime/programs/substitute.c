/* The substitute's own services as a program sees them:
   substitute [handle|process|files|modules|exit]. */
#include "test_output.h"
#include "vtx386.h"

static int same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

/* What standard input is: a file, a pipe or a device. */
static void handle(void) {
  uint32_t type = 9;
  sayValue("rc", (long)vtxQueryHType(0, &type));
  sayValue("type", (long)type);
  char buffer[64];
  uint32_t got = 0;
  vtxRead(0, buffer, sizeof buffer, &got);
  sayValue("read", (long)got);
}

/* The process block (VTX_PID), the thread block at FS, the fixed clock. */
static void process(void) {
  VtxThreadInfo* thread = 0;
  VtxProcessInfo* info = 0;
  vtxGetInfoBlocks(&thread, &info);
  sayValue("process", (long)info->processId);
  sayValue("thread", (long)thread->threadId);
  sayValue("block is self", thread->self == thread);
  VtxThreadInfo* viaFs;
  __asm__("movl %%fs:12, %0" : "=r"(viaFs));
  sayValue("fs block", viaFs == thread);
  VtxDateTime now;
  vtxGetDateTime(&now);
  sayValue("year", now.year);
  sayValue("month", now.month);
  sayValue("day", now.day);
  sayValue("hours", now.hours);
  sayValue("weekday", now.weekday);
  sayValue("seconds since 1970", (long)vtxQueryTime());
  sayValue("environment TEST_X", vtxScanEnv("TEST_X") != 0 && same(vtxScanEnv("TEST_X"), "yes"));
}

/* Files by handle, and the codes of failures. */
static void files(void) {
  uint32_t h = 0, n = 0, position = 0;
  sayValue("create", (long)vtxOpen("made.txt", VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h));
  sayValue("write", (long)vtxWrite(h, "hello, file\n", 12, &n));
  sayValue("written", (long)n);
  sayValue("seek", (long)vtxSetFilePtr(h, 7, VTX_SEEK_BEGIN, &position));
  sayValue("position", (long)position);
  sayValue("write", (long)vtxWrite(h, "FILE", 4, &n));
  sayValue("seek before the start", (long)vtxSetFilePtr(h, -5, VTX_SEEK_BEGIN, &position));
  sayValue("close", (long)vtxClose(h));
  sayValue("open missing", (long)vtxOpen("missing.txt", VTX_OPEN_READ, &h));
  sayValue("read bad handle", (long)vtxRead(77, &n, 4, &n));
  void* pages = 0;
  long before = (long)vtxQueryCommittedPages();
  sayValue("alloc", (long)vtxAllocMem(&pages, 5000));
  sayValue("aligned and zero", ((unsigned long)pages & 4095) == 0 && ((char*)pages)[4999] == 0);
  sayValue("pages", (long)vtxQueryCommittedPages() - before);
  sayValue("free", (long)vtxFreeMem(pages));
  sayValue("free again", (long)vtxFreeMem(pages));
}

/* A library loaded by name at run time. */
static void modules(void) {
  uint32_t handle = 0;
  sayValue("load missing", (long)vtxLoadModule("NOSUCHLIB", &handle));
  sayValue("load", (long)vtxLoadModule("MQZ7TST", &handle));
  int (*function)(void) = 0;
  sayValue("query", (long)vtxQueryProcAddr(handle, "_TestInts0", (void**)&function));
  sayValue("call", function());
  sayValue("query missing", (long)vtxQueryProcAddr(handle, "_NoSuchEntry", (void**)&function));
  sayValue("free", (long)vtxFreeModule(handle));
  sayValue("free again", (long)vtxFreeModule(handle));
}

static void first(uint32_t code) {
  sayValue("exit list, first added", (long)code);
}

static void second(uint32_t code) {
  sayValue("exit list, second added", (long)code);
}

/* The exit list runs last added first, then the unload entries. */
static void exitList(void) {
  vtxExitList(VTX_EXITLIST_ADD, first);
  vtxExitList(VTX_EXITLIST_ADD, second);
  uint32_t handle;
  vtxLoadModule("MQZ7TST", &handle);
  vtxExitProcess(7);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (same(test, "handle")) handle();
  if (same(test, "process")) process();
  if (same(test, "files")) files();
  if (same(test, "modules")) modules();
  if (same(test, "exit")) exitList();
  return 0;
}
