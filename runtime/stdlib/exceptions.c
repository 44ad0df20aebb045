/* The library's exception handlers: system exceptions become C signals, the
   math functions' floating-point faults go to the math error fixup, and what
   no handler takes is reported (exception_report.c). */
#include <signal.h>

#include "crt_internal.h"

/* Takes a system exception through up to three stages: a repair by the math trap, a C signal, and
   the final report. Both registered handlers share exceptToSignal, which looks most codes up in a
   table and treats three resumable ones apart. The handler for the executable also gives back the
   signal focus that _exception_procinit took. */
int (*_CrtMatherrHook)(void*) = _matherr;
/* _Lib_excpt tests this pointer before the call, so a null here means that no fault is repaired. */
uint32_t (*_CrtMathTrap)(uint32_t functionId, VtxExceptionReport* report, VtxContext* context) = _MathTrap;

/* Whether _exception_procinit switched the signal focus on. */
static int signalFocusOn;

/* How each exception becomes a signal: the system's code, whether the math
   error fixup may take it, the signal (0 none), its sub-code, and whether the
   exception is reported even after a handler returned. */
typedef struct {
  uint32_t code;
  uint8_t fixup, signal, subCode, report;
} ExceptionSignal;

/* The last row ends the search in signalOf, so new rows go before it. Inexact result, integer
   overflow and signal exceptions have no row because exceptToSignal handles them before the
   lookup. */
static const ExceptionSignal exceptionSignals[] = {
    {VTX_EXC_ACCESS_VIOLATION, 1, SIGSEGV, 0, 1},
    {VTX_EXC_ARRAY_BOUNDS_EXCEEDED, 1, SIGFPE, 0x93, 1},
    {VTX_EXC_ASYNC_PROCESS_TERMINATE, 1, 0, 0, 0},
    {VTX_EXC_BAD_STACK, 0, 0, 0, 1},
    {VTX_EXC_DATA_MISALIGNMENT, 1, SIGSEGV, 0, 1},
    {VTX_EXC_FLOAT_DENORMAL_OPERAND, 1, SIGFPE, 0x82, 1},
    {VTX_EXC_FLOAT_DIVIDE_BY_ZERO, 1, SIGFPE, 0x83, 1},
    {VTX_EXC_FLOAT_INVALID_OPERATION, 1, SIGFPE, 0x81, 1},
    {VTX_EXC_FLOAT_OVERFLOW, 1, SIGFPE, 0x84, 1},
    {VTX_EXC_FLOAT_STACK_CHECK, 1, SIGFPE, 0x8B, 1},
    {VTX_EXC_FLOAT_UNDERFLOW, 1, SIGFPE, 0x85, 1},
    {VTX_EXC_ILLEGAL_INSTRUCTION, 1, SIGILL, 0, 1},
    {VTX_EXC_INTEGER_DIVIDE_BY_ZERO, 1, SIGFPE, 0x91, 1},
    {VTX_EXC_INVALID_DISPOSITION, 0, 0, 0, 1},
    {VTX_EXC_INVALID_LOCK_SEQUENCE, 1, SIGILL, 0, 1},
    {VTX_EXC_INVALID_UNWIND_TARGET, 0, 0, 0, 1},
    {VTX_EXC_IN_PAGE_ERROR, 0, 0, 0, 1},
    {VTX_EXC_NONCONTINUABLE, 0, 0, 0, 1},
    {VTX_EXC_PRIVILEGED_INSTRUCTION, 1, SIGILL, 0, 1},
    {VTX_EXC_STACK_CANNOT_GROW, 0, 0, 0, 1},
    {0xFFFFFFFFu, 0, 0, 0, 0},
};

enum { SUB_FLOAT_STACK_OVERFLOW = 0x8A, SUB_INEXACT = 0x86, SUB_INTEGER_OVERFLOW = 0x92 };
enum { STATUS_C1 = 0x0200, EFLAGS_OVERFLOW = 0x0800 };

static const ExceptionSignal* signalOf(uint32_t code) {
  for (const ExceptionSignal* e = exceptionSignals; e->code != 0xFFFFFFFFu; ++e)
    if (e->code == code) return e;
  return 0;
}

/* Joins two bytes of the saved x87 state, low byte first; at is a byte offset, 4 for the status
   word and 12 for the instruction pointer. */
static uint16_t floatWord(const VtxContext* context, int at) {
  return (uint16_t)(context->floatState[at] | context->floatState[at + 1] << 8);
}

/* A code not listed here is declined by _Lib_excpt whatever its fixup column says, as with an
   access violation. */
static int isMathFault(uint32_t code) {
  switch (code) {
    case VTX_EXC_ILLEGAL_INSTRUCTION:
    case VTX_EXC_FLOAT_DENORMAL_OPERAND:
    case VTX_EXC_FLOAT_DIVIDE_BY_ZERO:
    case VTX_EXC_FLOAT_INEXACT_RESULT:
    case VTX_EXC_FLOAT_INVALID_OPERATION:
    case VTX_EXC_FLOAT_OVERFLOW:
    case VTX_EXC_FLOAT_STACK_CHECK:
    case VTX_EXC_FLOAT_UNDERFLOW:
      return 1;
    default:
      return 0;
  }
}

/* Passes a fault to the math trap only if both the reported address and the x87 instruction
   pointer lie in the same marked code range. Returns 0 when it declines, otherwise the trap's own
   result, of which fixedUp takes only -1 as repaired. */
uint32_t _Lib_excpt(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                    void* dispatcher) {
  (void)registration, (void)dispatcher;
  if (_CrtTerminating() || !isMathFault(report->code)) return 0;
  const CodeRange* range = _FindCodeRange((uint32_t)report->address);
  if (range == 0 || (range->flags & 0xC000) != 0xC000) return 0;
  if ((context->flags & VTX_CONTEXT_FLOATING_POINT) == 0) return 0;
  /* The x87 reports a fault at a later floating-point instruction, so the reported address may be
     in the library while the faulting instruction was in the caller's code. The saved pointer
     tells them apart; range->end is exclusive. */
  uint32_t floatIp = floatWord(context, 12) | (uint32_t)floatWord(context, 14) << 16;
  if (floatIp < range->start || floatIp >= range->end || _CrtMathTrap == 0) return 0;
  return _CrtMathTrap(range->functionId, report, context);
}

static int fixedUp(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context) {
  return _Lib_excpt(report, registration, context, 0) == (uint32_t)-1;
}

/* The signal of a signal exception by its parameter. */
static int signalOfParameter(uint32_t parameter) {
  return parameter == VTX_SIGNAL_CTRL_C ? SIGINT : parameter == VTX_SIGNAL_CTRL_BREAK ? SIGBREAK : SIGTERM;
}

static uint32_t exceptToSignal(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context) {
  /* During an unwind the handler is called for cleanup, not to resolve the exception. */
  if (report->flags & (VTX_EH_UNWINDING | VTX_EH_EXIT_UNWIND)) return VTX_EXC_CONTINUE_SEARCH;
  if ((report->flags & VTX_EH_NESTED_CALL) && _CrtTerminating()) return VTX_EXC_CONTINUE_SEARCH;
  /* These three resume the program once a signal handler has returned, unlike the reported faults
     in the table. */
  switch (report->code) {
    case VTX_EXC_FLOAT_INEXACT_RESULT:
      if (fixedUp(report, registration, context)) return VTX_EXC_CONTINUE_EXECUTION;
      if (_DispatchSignal(SIGFPE, SUB_INEXACT, 1)) _ExceptionAbort(report, context, 0);
      /* Clears the exception flags in the low byte of the saved status word, so the same fault is
         not pending again on resumption. The stack top and most condition codes are in the high
         byte and stay. */
      context->floatState[4] = 0;
      return VTX_EXC_CONTINUE_EXECUTION;
    case VTX_EXC_INTEGER_OVERFLOW:
      if (fixedUp(report, registration, context)) return VTX_EXC_CONTINUE_EXECUTION;
      if (_DispatchSignal(SIGFPE, SUB_INTEGER_OVERFLOW, 1)) _ExceptionAbort(report, context, 0);
      /* With the overflow flag still set, a following INTO would trap again. */
      context->eflags &= ~(uint32_t)EFLAGS_OVERFLOW;
      return VTX_EXC_CONTINUE_EXECUTION;
    case VTX_EXC_SIGNAL:
      if (fixedUp(report, registration, context)) return VTX_EXC_CONTINUE_EXECUTION;
      if (_DispatchSignal(signalOfParameter(report->parameters[0]), 0, 1)) _ExceptionAbort(report, context, 0);
      return VTX_EXC_CONTINUE_EXECUTION;
    default:
      break;
  }
  const ExceptionSignal* entry = signalOf(report->code);
  if (entry == 0) return VTX_EXC_CONTINUE_SEARCH;
  if (entry->fixup && fixedUp(report, registration, context)) return VTX_EXC_CONTINUE_EXECUTION;
  if (entry->signal != 0) {
    int subCode = entry->subCode;
    /* On a stack fault C1 set means overflow and clear means underflow, so the sub-code becomes
       0x8A instead of the table's 0x8B. The context flag comes first because the status word is
       valid only if floating-point state was saved. */
    if (report->code == VTX_EXC_FLOAT_STACK_CHECK && (context->flags & VTX_CONTEXT_FLOATING_POINT) &&
        (floatWord(context, 4) & STATUS_C1))
      subCode = SUB_FLOAT_STACK_OVERFLOW;
    if (_DispatchSignal(entry->signal, subCode, 1)) _ExceptionAbort(report, context, 0);
  }
  /* A fault cannot be continued, even after its handler returned. */
  if (entry->report) _ExceptionAbort(report, context, 0);
  return VTX_EXC_CONTINUE_SEARCH;
}

uint32_t _EXE_Exception(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                        void* dispatcher) {
  (void)dispatcher;
  if (report->flags & VTX_EH_EXIT_UNWIND) {
    if (signalFocusOn) vtxSetSignalFocus(0);
    /* Reset so that a second exit unwind does not switch the focus off again. */
    signalFocusOn = 0;
    return VTX_EXC_CONTINUE_SEARCH;
  }
  return exceptToSignal(report, registration, context);
}

uint32_t _Exception(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                    void* dispatcher) {
  (void)dispatcher;
  return exceptToSignal(report, registration, context);
}

void _exception_procinit(int (*matherrHook)(void*)) {
  /* Recorded only on success, so the exit unwind undoes only what was done here. */
  if (vtxSetSignalFocus(1) == VTX_RC_OK) signalFocusOn = 1;
  _exception_dllinit(matherrHook);
}
