/* The substitute's own services as a program sees them:
   substitute [handle|process|files|requests|status|set_status|directories|
   duplicate|modules|exit|exceptions|unwind|stack]. */
#include <string.h>

#include "test_output.h"
#include "vtx386.h"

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
  sayValue("environment TEST_X", vtxScanEnv("TEST_X") != 0 && sameText(vtxScanEnv("TEST_X"), "yes"));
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

/* A raw Linux call, for what the test sets up outside the services. */
static long linuxCall(long number, long a, long b, long c, long d) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
  return result;
}

/* "label yyyy-mm-dd hh:mm:ss" of a packed date and time. */
static void sayPacked(const char* label, unsigned date, unsigned time) {
  say(label);
  say(" ");
  sayNumber(1980 + (date >> 9));
  say("-");
  sayNumber(date >> 5 & 15);
  say("-");
  sayNumber(date & 31);
  say(" ");
  sayNumber(time >> 11);
  say(":");
  sayNumber(time >> 5 & 63);
  say(":");
  sayNumber((time & 31) * 2);
  say("\n");
}

/* The file-status record: times on the local clock (VTX_CLOCK_OFFSET=3600),
   two-second steps, 1980 for what lies before; the attributes. */
static void status(void) {
  uint32_t h = 0, n = 0;
  vtxOpen("status.txt", VTX_OPEN_READ | VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
  vtxWrite(h, "12345", 5, &n);
  /* access 1975-06-01 00:00:00 UTC, modification 1993-03-05 12:34:57 UTC */
  long times[4] = {170812800, 0, 731334897, 0};
  sayValue("set times", linuxCall(320, -100, (long)"status.txt", (long)times, 0));
  VtxFileStatus record;
  sayValue("size of the record", (long)sizeof record);
  sayValue("query", (long)vtxQueryFileInfo(h, &record));
  sayPacked("written", record.writeDate, record.writeTime);
  sayPacked("accessed", record.accessDate, record.accessTime);
  sayValue("creation zero or from 2020", (record.creationDate == 0 && record.creationTime == 0) ||
                                             (record.creationDate >> 9) >= 40);
  sayValue("size", (long)record.size);
  sayValue("attributes", (long)record.attributes);
  sayValue("no write permission", linuxCall(94, (long)h, 0444, 0, 0));
  vtxQueryFileInfo(h, &record);
  sayValue("attributes", (long)record.attributes);
  vtxClose(h);
  vtxOpen(".", VTX_OPEN_READ, &h);
  vtxQueryFileInfo(h, &record);
  sayValue("directory attributes", (long)record.attributes);
  vtxClose(h);
  sayValue("bad handle", (long)vtxQueryFileInfo(77, &record));
}

/* Setting the times and the read-only attribute by name and by handle, on
   the local clock (VTX_CLOCK_OFFSET=3600); zero pairs keep their times, a
   pair that is no date and time is refused. */
static void setStatus(void) {
  uint32_t h = 0;
  VtxFileStatus record;
  vtxOpen("set.txt", VTX_OPEN_READ | VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
  vtxClose(h);
  vtxQueryPathStatus("set.txt", &record);
  record.writeDate = 5 | 3 << 5 | 13 << 9, record.writeTime = 17 | 34 << 5 | 13 << 11;
  record.accessDate = 1 | 1 << 5 | 20 << 9, record.accessTime = 0;
  record.attributes |= VTX_FILE_READ_ONLY;
  sayValue("set by name", (long)vtxSetPathInfo("set.txt", &record));
  sayValue("query by name", (long)vtxQueryPathStatus("set.txt", &record));
  sayPacked("written", record.writeDate, record.writeTime);
  sayPacked("accessed", record.accessDate, record.accessTime);
  sayValue("attributes", (long)record.attributes);
  record.writeDate = record.writeTime = record.accessDate = record.accessTime = 0;
  record.attributes = 0;
  sayValue("zero pairs, writable", (long)vtxSetPathInfo("set.txt", &record));
  vtxQueryPathStatus("set.txt", &record);
  sayPacked("written", record.writeDate, record.writeTime);
  sayValue("attributes", (long)record.attributes);
  vtxOpen("set.txt", VTX_OPEN_WRITE, &h);
  record.writeDate = 1 | 13 << 5 | 13 << 9;
  sayValue("month 13", (long)vtxSetFileInfo(h, &record));
  record.writeDate = 28 | 2 << 5 | 40 << 9, record.writeTime = 59 << 5 | 23 << 11;
  sayValue("set by handle", (long)vtxSetFileInfo(h, &record));
  vtxQueryFileInfo(h, &record);
  sayPacked("written", record.writeDate, record.writeTime);
  vtxClose(h);
  sayValue("missing", (long)vtxQueryPathStatus("none.txt", &record));
  sayValue("set missing", (long)vtxSetPathInfo("none.txt", &record));
}

/* The directory search, the current directory and the drives. */
static void directories(void) {
  char name[300], buffer[8];
  uint32_t length = sizeof buffer, drive = 0, map = 0;
  VtxPathInfo found;
  uint32_t h = 0, n = 0;
  vtxCreateDir("sub");
  vtxOpen("sub\\f.txt", VTX_OPEN_WRITE | VTX_OPEN_CREATE, &h);
  vtxWrite(h, "abc", 3, &n);
  vtxClose(h);
  sayValue("find a file", (long)vtxFindFirst("sub\\f.txt", VTX_FIND_NORMAL, &found));
  sayValue("its size", (long)found.size);
  sayValue("find a directory", (long)vtxFindFirst("sub", VTX_FIND_NORMAL, &found));
  sayValue("find a missing file", (long)vtxFindFirst("sub\\g.txt", VTX_FIND_NORMAL, &found));
  sayValue("find in a missing directory", (long)vtxFindFirst("none\\f.txt", VTX_FIND_NORMAL, &found));
  sayValue("find below a file", (long)vtxFindFirst("sub\\f.txt\\x", VTX_FIND_NORMAL, &found));
  memset(name, 'n', 299), name[299] = 0;
  sayValue("find a name too long", (long)vtxFindFirst(name, VTX_FIND_NORMAL, &found));
  sayValue("find directories too", (long)vtxFindFirst("sub", 0x10, &found));
  sayValue("create again", (long)vtxCreateDir("sub"));
  sayValue("create in a missing one", (long)vtxCreateDir("none\\sub"));
  sayValue("delete a full one", (long)vtxDeleteDir("sub"));
  sayValue("delete a missing one", (long)vtxDeleteDir("none"));
  sayValue("set current", (long)vtxSetCurrentDir("sub"));
  sayValue("too small", (long)vtxQueryCurrentDir(0, buffer, &length));
  sayValue("its length is the size needed", vtxQueryCurrentDir(0, name, &length) == 0 && strlen(name) + 1 == length);
  sayValue("ends in sub", strlen(name) > 4 && strcmp(name + strlen(name) - 4, "\\sub") == 0);
  sayValue("drive 27", (long)vtxQueryCurrentDir(27, name, &length));
  sayValue("set current missing", (long)vtxSetCurrentDir("none"));
  sayValue("current disk", (long)vtxQueryCurrentDisk(&drive, &map));
  sayValue("drive", (long)drive);
  sayHex(map), say("\n");
  sayValue("default 1", (long)vtxSetDefaultDisk(1));
  sayValue("default 26", (long)vtxSetDefaultDisk(26));
  sayValue("default 0", (long)vtxSetDefaultDisk(0));
  sayValue("default 27", (long)vtxSetDefaultDisk(27));
  vtxQueryCurrentDisk(&drive, &map);
  sayValue("still", (long)drive);
}

/* Duplicated handles share the file position; a target that can be no handle
   gives 114, a bad handle 6. */
static void duplicate(void) {
  uint32_t h = 0, copy = VTX_NEW_HANDLE, n = 0, position = 0;
  vtxOpen("dup.txt", VTX_OPEN_READ | VTX_OPEN_WRITE | VTX_OPEN_CREATE | VTX_OPEN_TRUNCATE, &h);
  sayValue("new", (long)vtxDupHandle(h, &copy));
  sayValue("another handle", copy != h && copy != VTX_NEW_HANDLE);
  vtxWrite(copy, "abc", 3, &n);
  vtxSetFilePtr(h, 0, VTX_SEEK_CURRENT, &position);
  sayValue("shared position", (long)position);
  uint32_t target = 40;
  sayValue("to 40", (long)vtxDupHandle(h, &target));
  sayValue("target", (long)target);
  sayValue("write through 40", (long)vtxWrite(40, "d", 1, &n));
  target = 39;
  vtxDupHandle(copy, &target);
  sayValue("over an open target", (long)vtxDupHandle(h, &target));
  target = h;
  sayValue("onto itself", (long)vtxDupHandle(h, &target));
  sayValue("itself", target == h);
  target = 0x7FFFFFF0u;
  sayValue("bad target", (long)vtxDupHandle(h, &target));
  target = VTX_NEW_HANDLE;
  sayValue("bad handle", (long)vtxDupHandle(77, &target));
  uint32_t writer = 0, action = 0, mode = 0;
  vtxOpenRequest("dup.txt", &writer, &action, 0, 0, VTX_EXISTING_OPEN, VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_NONE);
  target = VTX_NEW_HANDLE;
  vtxDupHandle(writer, &target);
  vtxQueryOpenMode(target, &mode);
  say("open mode of a writer's duplicate "), sayHex(mode), say("\n");
  vtxClose(target);
  vtxClose(writer);
  vtxClose(40);
  vtxClose(39);
  vtxClose(copy);
  vtxSetFilePtr(h, 0, VTX_SEEK_END, &position);
  sayValue("file size", (long)position);
  vtxClose(h);
}

/* The open request: each row opens one of two files (the first exists) and
   prints the code, the action, and the open mode that the handle reports. */
static const struct {
  const char* name;
  uint32_t attribute, actions, mode;
} requests[] = {
    {"missing.txt", 0, VTX_EXISTING_OPEN | VTX_MISSING_FAIL, VTX_MODE_READ_WRITE | VTX_MODE_DENY_WRITE},
    {"missing.txt", 0, VTX_EXISTING_REPLACE | VTX_MISSING_FAIL, VTX_MODE_READ_WRITE | VTX_MODE_DENY_WRITE},
    {"exists.txt", 0, VTX_EXISTING_FAIL | VTX_MISSING_CREATE, VTX_MODE_READ_WRITE | VTX_MODE_DENY_WRITE},
    {"exists.txt", 0, VTX_EXISTING_OPEN | VTX_MISSING_FAIL, VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_READ},
    {"exists.txt", 0, VTX_EXISTING_OPEN | VTX_MISSING_CREATE, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE},
    {"exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_WRITE | VTX_MODE_DENY_READ_WRITE | VTX_MODE_NO_INHERIT},
    {"exists.txt", 0, VTX_EXISTING_FAIL | VTX_MISSING_FAIL, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE},
    {"exists.txt", 0, 0x03, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE},
    {"exists.txt", 0, VTX_EXISTING_OPEN | 0x20, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE},
    {"exists.txt", 0, VTX_EXISTING_OPEN, 3 | VTX_MODE_DENY_NONE},
    {"exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_ONLY},
    {"exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_ONLY | 0x50},
    {"exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE | 0x100},
    {"made.txt", VTX_ATTRIBUTE_READ_ONLY, VTX_EXISTING_FAIL | VTX_MISSING_CREATE, VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_WRITE},
};

/* Makes the request, prints what it gave and returns the handle (0 when
   it failed). */
static uint32_t request(const char* label, const char* name, uint32_t attribute, uint32_t actions, uint32_t mode) {
  uint32_t handle = 0, action = 9, openMode = 0;
  uint32_t rc = vtxOpenRequest(name, &handle, &action, 0, attribute, actions, mode);
  say(label), say("rc "), sayNumber((long)rc);
  if (rc == VTX_RC_OK) {
    say(" action "), sayNumber((long)action);
    say(" mode "), sayHex(vtxQueryOpenMode(handle, &openMode) == VTX_RC_OK ? openMode : 0xFFFF);
  }
  say("\n");
  return rc == VTX_RC_OK ? handle : 0;
}

static void openRequests(void) {
  uint32_t h = 0, n = 0, i, mode = 0;
  vtxOpen("exists.txt", VTX_OPEN_WRITE | VTX_OPEN_CREATE, &h);
  vtxWrite(h, "abc", 3, &n);
  vtxClose(h);
  for (i = 0; i < sizeof requests / sizeof requests[0]; ++i) {
    h = request("", requests[i].name, requests[i].attribute, requests[i].actions, requests[i].mode);
    if (h != 0 && i + 1 < sizeof requests / sizeof requests[0]) vtxClose(h);
  }
  /* The read-only file: its creator writes, nobody opens it to write, also
     as root; reading it is allowed. */
  sayValue("creator writes", (long)vtxWrite(h, "xy", 2, &n));
  vtxClose(h);
  request("write again: ", "made.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_WRITE | VTX_MODE_DENY_NONE);
  request("replace: ", "made.txt", 0, VTX_EXISTING_REPLACE, VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_NONE);
  vtxClose(request("read: ", "made.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_ONLY | VTX_MODE_DENY_NONE));
  /* Sharing: a writer that denies writing keeps a second writer out. */
  h = request("first writer: ", "exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_READ_WRITE | VTX_MODE_DENY_WRITE);
  request("second writer: ", "exists.txt", 0, VTX_EXISTING_OPEN, VTX_MODE_WRITE_ONLY | VTX_MODE_DENY_NONE);
  vtxClose(h);
  /* A replaced file gets the initial size. */
  vtxOpenRequest("exists.txt", &h, &n, 10, 0, VTX_EXISTING_REPLACE, VTX_MODE_READ_WRITE | VTX_MODE_DENY_WRITE);
  sayValue("size at replace", (long)(vtxSetFilePtr(h, 0, VTX_SEEK_END, &n) == VTX_RC_OK ? n : 999));
  vtxClose(h);
  /* A handle that no open made reports its host access; a closed one none. */
  say("standard output mode "), sayHex(vtxQueryOpenMode(1, &mode) == VTX_RC_OK ? mode : 0xFFFF), say("\n");
  sayValue("closed handle", (long)vtxQueryOpenMode(h, &mode));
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

static void sayRoutine(const char* name, uint32_t reason) {
  say("exit list, "), say(name), sayValue(", reason", (long)reason);
}

static void first(uint32_t reason) { sayRoutine("first added", reason); }
static void second(uint32_t reason) { sayRoutine("second added", reason); }
static void removed(uint32_t reason) { sayRoutine("removed", reason); }

/* Done goes on with the next routine and does not come back. */
static void orderHigh(uint32_t reason) {
  sayRoutine("order 255", reason);
  vtxExitList(VTX_EXITLIST_DONE, 0);
  say("back from done\n");
}

static void orderMiddle(uint32_t reason) {
  sayRoutine("order 128", reason);
  vtxExitList(VTX_EXITLIST_DONE, 0);
  say("back from done\n");
}

/* The exit list runs lowest order first, and of one order last added first,
   then the unload entries. */
static void exitList(void) {
  vtxExitList(0xFF01, orderHigh);
  vtxExitList(0x8001, orderMiddle);
  vtxExitList(VTX_EXITLIST_ADD, first);
  vtxExitList(VTX_EXITLIST_ADD, second);
  vtxExitList(VTX_EXITLIST_ADD, removed);
  sayValue("remove", (long)vtxExitList(VTX_EXITLIST_REMOVE, removed));
  sayValue("remove again", (long)vtxExitList(VTX_EXITLIST_REMOVE, removed));
  sayValue("done outside a routine", (long)vtxExitList(VTX_EXITLIST_DONE, 0));
  uint32_t handle;
  vtxLoadModule("MQZ7TST", &handle);
  vtxExitProcess(7);
}

static int loadThrough(uintptr_t address, int nested) {
  int result;
  __asm__ volatile("movl (%1), %0" : "=a"(result) : "c"(address), "d"(nested) : "memory");
  return result;
}

/* A handler that reports what it sees and goes on behind the faulting two-byte
   load with EAX 42; on a nested report it says so and declines. */
static uint32_t skipLoad(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                         void* dispatcher) {
  (void)registration, (void)dispatcher;
  if (report->flags & VTX_EH_UNWINDING) return VTX_EXC_CONTINUE_SEARCH;
  say("exception ");
  sayHex(report->code);
  if (report->flags & VTX_EH_NESTED_CALL) {
    say(" nested\n");
    return VTX_EXC_CONTINUE_SEARCH;
  }
  sayValue(" parameters", (long)report->parameterCount);
  if (report->code == VTX_EXC_SIGNAL) {
    sayValue("signal", (long)report->parameters[0]);
    return VTX_EXC_CONTINUE_EXECUTION;
  }
  if (report->code == VTX_EXC_ACCESS_VIOLATION) sayValue("address", (long)report->parameters[1]);
  sayValue("at the faulting place", report->address == (void*)context->eip);
  sayValue("context groups", (long)context->flags);
  if (context->edx == 1) loadThrough(48, 0); /* a fault inside the handler */
  context->eip += 2;
  context->eax = 42;
  return VTX_EXC_CONTINUE_EXECUTION;
}

/* Faults and signals reach the handler with their context, and execution goes
   on from the context that it changed. The library's handler that the start-up
   registered is taken out first: what no handler takes meets the substitute. */
static void exceptions(void) {
  __asm__ volatile("movl $0xFFFFFFFF, %%fs:0" : : : "memory");
  VtxRegistration record = {0, skipLoad};
  sayValue("set", (long)vtxSetExceptionHandler(&record));
  sayValue("load", loadThrough(16, 0));
  vtxHookSignal("vtxQueryHType", 1, VTX_SIGNAL_CTRL_C);
  uint32_t type;
  vtxQueryHType(0, &type);
  say("after the signal\n");
  sayValue("unset", (long)vtxUnsetExceptionHandler(&record));
  sayValue("unset again", (long)vtxUnsetExceptionHandler(&record));
  vtxSetExceptionHandler(&record);
  loadThrough(32, 1);
}

static int unwound;
static uint32_t sayUnwind(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                          void* dispatcher) {
  (void)context, (void)dispatcher;
  say("unwinding ");
  sayNumber((long)((uintptr_t*)registration)[2]);
  sayValue(" flags", (long)report->flags);
  ++unwound;
  return VTX_EXC_CONTINUE_SEARCH;
}

typedef struct {
  VtxRegistration record;
  uintptr_t number;
} NumberedRecord;

static void resumed(void);

/* An unwind calls every handler above its target and takes them out; with a
   resume address the caller goes on there. */
static void unwind(void) {
  NumberedRecord first = {{0, sayUnwind}, 1}, second = {{0, sayUnwind}, 2}, third = {{0, sayUnwind}, 3};
  vtxSetExceptionHandler(&first.record);
  vtxSetExceptionHandler(&second.record);
  vtxSetExceptionHandler(&third.record);
  NumberedRecord stranger = {{0, sayUnwind}, 9};
  sayValue("unknown target", (long)vtxUnwindException(&stranger.record, 0, 0));
  sayValue("to the first", (long)vtxUnwindException(&first.record, 0, 0));
  VtxRegistration* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  sayValue("head is the first", head == &first.record);
  VtxExceptionReport report = {0x12345678, 0, 0, 0, 0, {0}};
  vtxUnwindException(VTX_CHAIN_END, (void*)resumed, &report);
  say("not resumed\n");
}

static void resumed(void) {
  sayValue("resumed after unwinding", unwound);
  vtxExitProcess(0);
}

/* Recursion without end: the stack cannot grow, and the handler still runs. */
static uint32_t stackHandler(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                             void* dispatcher) {
  (void)registration, (void)context, (void)dispatcher;
  say("exception ");
  sayHex(report->code);
  say("\n");
  vtxExitProcess(3);
}

static volatile int depthLimit = 0x7FFFFFFF;
static int deeper(int n) {
  volatile char room[1024];
  room[0] = (char)n;
  return n < depthLimit ? deeper(n + 1) + room[0] : 0;
}

static void stack(void) {
  VtxRegistration record = {0, stackHandler};
  vtxSetExceptionHandler(&record);
  deeper(0);
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "handle")) handle();
  if (sameText(test, "process")) process();
  if (sameText(test, "files")) files();
  if (sameText(test, "requests")) openRequests();
  if (sameText(test, "status")) status();
  if (sameText(test, "set_status")) setStatus();
  if (sameText(test, "directories")) directories();
  if (sameText(test, "duplicate")) duplicate();
  if (sameText(test, "modules")) modules();
  if (sameText(test, "exit")) exitList();
  if (sameText(test, "exceptions")) exceptions();
  if (sameText(test, "unwind")) unwind();
  if (sameText(test, "stack")) stack();
  return 0;
}
