/* The handler of library frames: asynchronous signals that arrive while a
   library function runs are held back until it returns. The function's entry
   links the record {previous, _critlib_except} directly below its saved frame
   pointer and its return address, so that the return address lies 12 bytes
   above the record; the handler points it at _DeferredSignalReturn, which raises
   the held-back signals once the function has unlinked its record. */
#include "crt_internal.h"

/* The pending bits in the order they are raised. */
static const struct {
  uint32_t bit;
  uint32_t code;
  uint32_t parameter;
} pendingOrder[] = {
    {0x10, VTX_EXC_ASYNC_PROCESS_TERMINATE, 0},
    {0x04, VTX_EXC_SIGNAL, VTX_SIGNAL_CTRL_C},
    {0x02, VTX_EXC_SIGNAL, VTX_SIGNAL_CTRL_BREAK},
    {0x08, VTX_EXC_SIGNAL, VTX_SIGNAL_KILL},
};
enum { PENDING_KINDS = sizeof pendingOrder / sizeof pendingOrder[0] };

static uint32_t pendingBitOf(const VtxExceptionReport* report) {
  for (int i = 0; i < PENDING_KINDS; ++i)
    if (pendingOrder[i].code == report->code &&
        (report->code != VTX_EXC_SIGNAL || pendingOrder[i].parameter == report->parameters[0]))
      return pendingOrder[i].bit;
  return 0;
}

static uint32_t* returnAddressOf(VtxRegistration* registration) { return (uint32_t*)registration + 3; }

uint32_t _critlib_except(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                         void* dispatcher) {
  (void)dispatcher;
  if (report->flags & (VTX_EH_UNWINDING | VTX_EH_EXIT_UNWIND)) return VTX_EXC_CONTINUE_SEARCH;
  if (_CrtTerminating()) {
    report->flags |= VTX_EH_NONCONTINUABLE;
    return VTX_EXC_CONTINUE_SEARCH;
  }
  switch (report->code) {
    case VTX_EXC_GUARD_PAGE:
    case VTX_EXC_BREAKPOINT:
    case VTX_EXC_SINGLE_STEP:
    case VTX_EXC_PROCESS_TERMINATE:
      return VTX_EXC_CONTINUE_SEARCH;
    case VTX_EXC_ASYNC_PROCESS_TERMINATE:
    case VTX_EXC_SIGNAL: {
      CrtLocalData* data = _CrtGetLocalData();
      if (data->pendingSignals == 0) {
        data->deferredReturn = *returnAddressOf(registration);
        *returnAddressOf(registration) = (uint32_t)_DeferredSignalReturn;
      }
      data->pendingSignals |= pendingBitOf(report);
      return VTX_EXC_CONTINUE_EXECUTION;
    }
    default:
      _ExceptionAbort(report, context, *returnAddressOf(registration));
      return VTX_EXC_CONTINUE_SEARCH;
  }
}

/* Raises the held-back signals, so that they reach the caller's handlers; one
   that an enclosing library function holds back again is left to that
   function's return. */
uint32_t _RaiseDeferredSignal(void) {
  CrtLocalData* data = _CrtGetLocalData();
  uint32_t displaced = data->deferredReturn;
  while (data->pendingSignals != 0) {
    int kind = 0;
    while ((data->pendingSignals & pendingOrder[kind].bit) == 0) ++kind;
    uint32_t bit = pendingOrder[kind].bit;
    __sync_fetch_and_and(&data->pendingSignals, ~bit);
    VtxExceptionReport report = {pendingOrder[kind].code, 0, 0, 0, 0, {0}};
    if (report.code == VTX_EXC_SIGNAL) {
      report.parameterCount = 1;
      report.parameters[0] = pendingOrder[kind].parameter;
    }
    vtxRaiseException(&report);
    if (data->pendingSignals & bit) break;
  }
  return displaced;
}
