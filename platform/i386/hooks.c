/* The test hooks: a service's n-th call fails with a chosen code (VTX_FAIL) or
   waits a number of milliseconds first (VTX_DELAY), every call is counted,
   writes are traced (VTX_TRACE_WRITES), and a program can ask for a signal
   while a later call of a service runs (vtxHookSignal). VTX_PID is read where
   the process block is made. */
#include "substitute.h"

static const char* const serviceNames[VTX_SERVICE_COUNT] = {
#define VTX_SERVICE(name) "vtx" #name,
#include "services.def"
#undef VTX_SERVICE
};

enum { MAX_FAULTS = 16, MAX_SIGNALS = 8 };

static struct {
  volatile uint32_t calls[VTX_SERVICE_COUNT];
  struct {
    int service;
    uint32_t call;
    uint32_t value;
    int delay; /* wait value milliseconds; else fail with value */
  } faults[MAX_FAULTS];
  int faultCount;
  struct {
    int service;
    uint32_t call;
    uint32_t signal;
  } signals[MAX_SIGNALS];
  int signalCount;
  const char* tracePath;
} hooks;

static int serviceByName(const char* name, size_t length) {
  for (int i = 0; i < VTX_SERVICE_COUNT; ++i)
    if (_vtxStrLen(serviceNames[i]) == length && _vtxStrNEq(serviceNames[i], name, length)) return i;
  return -1;
}

static uint32_t readNumber(const char** text) {
  uint32_t value = 0;
  while (**text >= '0' && **text <= '9') value = value * 10 + (uint32_t)(*(*text)++ - '0');
  return value;
}

/* service:n:value, entries separated by ','. A malformed list ends the
   process: a test that asks for a fault must get it. */
static void readFaults(const char* list, int delay) {
  while (*list != 0) {
    const char* name = list;
    while (*list != 0 && *list != ':') ++list;
    int service = serviceByName(name, (size_t)(list - name));
    if (service < 0 || *list != ':' || hooks.faultCount == MAX_FAULTS) _vtxDie("bad VTX_FAIL or VTX_DELAY", name, 127);
    ++list;
    uint32_t call = readNumber(&list);
    if (*list++ != ':') _vtxDie("bad VTX_FAIL or VTX_DELAY", name, 127);
    uint32_t value = readNumber(&list);
    if (*list == ',') ++list;
    else if (*list != 0) _vtxDie("bad VTX_FAIL or VTX_DELAY", name, 127);
    hooks.faults[hooks.faultCount].service = service;
    hooks.faults[hooks.faultCount].call = call;
    hooks.faults[hooks.faultCount].value = value;
    hooks.faults[hooks.faultCount].delay = delay;
    ++hooks.faultCount;
  }
}

void _vtxHooksInit(void) {
  const char* faults = _vtxEnv("VTX_FAIL");
  if (faults != 0) readFaults(faults, 0);
  const char* delays = _vtxEnv("VTX_DELAY");
  if (delays != 0) readFaults(delays, 1);
  hooks.tracePath = _vtxEnv("VTX_TRACE_WRITES");
}

const char* _vtxTracePath(void) { return hooks.tracePath; }

int _vtxHookEnter(int service, VtxRc* rc) {
  uint32_t call = __sync_add_and_fetch(&hooks.calls[service], 1);
  for (int i = 0; i < hooks.signalCount; ++i)
    if (hooks.signals[i].service == service && hooks.signals[i].call == call) _vtxRaiseSignal(hooks.signals[i].signal);
  for (int i = 0; i < hooks.faultCount; ++i) {
    if (hooks.faults[i].service != service || hooks.faults[i].call != call) continue;
    if (hooks.faults[i].delay) {
      vtxSleep(hooks.faults[i].value);
      continue;
    }
    *rc = hooks.faults[i].value;
    return 1;
  }
  return 0;
}

VTX_EXPORT VtxRc vtxHookSignal(const char* service, uint32_t calls, uint32_t signal) {
  int i = service != 0 ? serviceByName(service, _vtxStrLen(service)) : -1;
  if (i < 0 || calls == 0) return VTX_RC_INVALID_PARAMETER;
  _vtxLock();
  int slot = hooks.signalCount < MAX_SIGNALS ? hooks.signalCount++ : -1;
  if (slot >= 0) {
    hooks.signals[slot].service = i;
    hooks.signals[slot].call = hooks.calls[i] + calls;
    hooks.signals[slot].signal = signal;
  }
  _vtxUnlock();
  return slot >= 0 ? VTX_RC_OK : VTX_RC_NOT_ENOUGH_MEMORY;
}

VTX_EXPORT uint32_t vtxHookCount(const char* service) {
  int i = serviceByName(service, _vtxStrLen(service));
  return i < 0 ? 0 : hooks.calls[i];
}
