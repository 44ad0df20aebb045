/* The report of an exception that ends the process: the exception and where
   it happened, the place in the caller's code from which the library was
   entered, the registers and the floating-point state, on standard error. One
   report at a time: _ExceptSem (a system mutex in the single-thread build). */
#include <stdarg.h>

#include "crt_internal.h"
#include "mqz7_messages.h"

#if CRT_MULTITHREAD
static RamSem _ExceptSem;
#else
static uint32_t _ExceptSem;
#endif
static int exceptSemMade;

void _exception_dllinit(int (*matherrHook)(void*)) {
  if (matherrHook != 0 && matherrHook != _matherr) _CrtMatherrHook = matherrHook;
  if (__sync_lock_test_and_set(&exceptSemMade, 1) != 0) return;
#if CRT_MULTITHREAD
  _CreateSem(&_ExceptSem, 0);
#else
  vtxCreateMutexSem(&_ExceptSem, 0);
#endif
}

static void lockReports(void) {
#if CRT_MULTITHREAD
  if (exceptSemMade) _RequestSem(&_ExceptSem);
#else
  if (exceptSemMade) vtxRequestMutexSem(_ExceptSem, VTX_WAIT_FOREVER);
#endif
}

static void unlockReports(void) {
#if CRT_MULTITHREAD
  if (exceptSemMade) _ReleaseSem(&_ExceptSem);
#else
  if (exceptSemMade) vtxReleaseMutexSem(_ExceptSem);
#endif
}

/* The report's message by exception. */
static const struct {
  uint32_t code;
  uint32_t message;
} exceptionMessages[] = {
    {VTX_EXC_INTEGER_DIVIDE_BY_ZERO, RTL0102},  {VTX_EXC_ILLEGAL_INSTRUCTION, RTL0103},
    {VTX_EXC_ACCESS_VIOLATION, RTL0104},        {VTX_EXC_PRIVILEGED_INSTRUCTION, RTL0131},
    {VTX_EXC_STACK_CANNOT_GROW, RTL0106},       {VTX_EXC_INTEGER_OVERFLOW, RTL0110},
    {VTX_EXC_ARRAY_BOUNDS_EXCEEDED, RTL0111},   {VTX_EXC_DATA_MISALIGNMENT, RTL0132},
    {VTX_EXC_FLOAT_DENORMAL_OPERAND, RTL0133},  {VTX_EXC_FLOAT_DIVIDE_BY_ZERO, RTL0134},
    {VTX_EXC_FLOAT_INEXACT_RESULT, RTL0135},    {VTX_EXC_FLOAT_INVALID_OPERATION, RTL0136},
    {VTX_EXC_FLOAT_OVERFLOW, RTL0137},          {VTX_EXC_FLOAT_STACK_CHECK, RTL0138},
    {VTX_EXC_FLOAT_UNDERFLOW, RTL0139},         {VTX_EXC_IN_PAGE_ERROR, RTL0140},
    {VTX_EXC_NONCONTINUABLE, RTL0141},          {VTX_EXC_INVALID_DISPOSITION, RTL0142},
    {VTX_EXC_INVALID_LOCK_SEQUENCE, RTL0143},   {VTX_EXC_BAD_STACK, RTL0144},
    {VTX_EXC_INVALID_UNWIND_TARGET, RTL0145},
};

enum { MAX_INSERTS = 5, INSERT_SIZE = 12 };

/* Each pair (width, value) is one insert: a negative width gives the last
   -width characters of "????????", width 0 the value as a string, a positive
   width the value in upper-case hexadecimal with leading zeros. */
void _PrintExceptMsg(uint32_t messageNumber, int count, ...) {
  static const char unknown[] = "????????";
  char texts[MAX_INSERTS][INSERT_SIZE];
  const char* inserts[MAX_INSERTS] = {0};
  va_list pairs;
  va_start(pairs, count);
  if (count > MAX_INSERTS) count = MAX_INSERTS;
  for (int i = 0; i < count; ++i) {
    int width = va_arg(pairs, int);
    uint32_t value = va_arg(pairs, uint32_t);
    if (width < -8) width = -8;
    if (width > 8) width = 8;
    if (width < 0) {
      inserts[i] = unknown + 8 + width;
    } else if (width == 0) {
      inserts[i] = (const char*)value;
    } else {
      for (int d = width - 1; d >= 0; --d, value >>= 4) texts[i][d] = "0123456789ABCDEF"[value & 15];
      texts[i][width] = 0;
      inserts[i] = texts[i];
    }
  }
  va_end(pairs);
  _PrintErrMsg(messageNumber, inserts, (uint32_t)count);
}

/* The limit of a selector; 0 when it is not valid. */
static uint32_t selectorLimit(uint32_t selector) {
  uint32_t limit = 0;
  __asm__("lsll %1, %0\n\tjz 1f\n\txorl %0, %0\n1:" : "+r"(limit) : "rm"(selector) : "cc");
  return limit;
}

static int inLibrary(uint32_t address) {
  const CodeRange* range = _FindCodeRange(address);
  return range != 0 && (range->flags & 0x8000);
}

enum { FRAME_WALK_LIMIT = 256 };

/* The return address through which the library was entered: from the frame at
   the context's frame pointer outwards while the return addresses lie in
   library code. */
static uint32_t callerOfLibrary(uint32_t frame) {
  uint32_t returnAddress = 0;
  for (int walked = 0; frame != 0 && (frame & 3) == 0 && walked < FRAME_WALK_LIMIT; ++walked) {
    const uint32_t* words = (const uint32_t*)frame;
    returnAddress = words[1];
    if (!inLibrary(returnAddress) || words[0] <= frame) break;
    frame = words[0];
  }
  return returnAddress;
}

static void printRegisters(const VtxContext* context) {
  int integer = (context->flags & VTX_CONTEXT_INTEGER) ? 8 : -8;
  int control = (context->flags & VTX_CONTEXT_CONTROL) ? 8 : -8;
  int segments = (context->flags & VTX_CONTEXT_SEGMENTS) ? 4 : -4;
  int controlSelector = control > 0 ? 4 : -4, segmentLimit = segments > 0 ? 8 : -8;
  _PrintExceptMsg(RTL0116, 0);
  _PrintExceptMsg(RTL0117, 4, integer, context->eax, integer, context->ebx, integer, context->ecx, integer,
                  context->edx);
  _PrintExceptMsg(RTL0118, 4, control, context->ebp, integer, context->edi, integer, context->esi, control,
                  context->esp);
  _PrintExceptMsg(RTL0119, 4, controlSelector, context->cs, control, selectorLimit(context->cs), segments,
                  context->ds, segmentLimit, selectorLimit(context->ds));
  _PrintExceptMsg(RTL0120, 4, segments, context->es, segmentLimit, selectorLimit(context->es), segments,
                  context->fs, segmentLimit, selectorLimit(context->fs));
  _PrintExceptMsg(RTL0121, 4, segments, context->gs, segmentLimit, selectorLimit(context->gs), controlSelector,
                  context->ss, control, selectorLimit(context->ss));
}

static uint32_t dword(const uint8_t* bytes) {
  return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* The FNSAVE area: control, status and tag words, the instruction pointer and
   its selector (the last opcode in the upper half), the operand pointer and its
   selector, then ST(0) to ST(7), ten bytes each. */
static void printFloatingState(const VtxContext* context) {
  const uint8_t* state = context->floatState;
  uint32_t control = dword(state) & 0xFFFF, status = dword(state + 4) & 0xFFFF, tags = dword(state + 8) & 0xFFFF;
  uint32_t selectorWord = dword(state + 16);
  _PrintExceptMsg(RTL0124, 0);
  _PrintExceptMsg(RTL0125, 4, 4, control, 4, tags, 8, dword(state + 12), 4, selectorWord & 0xFFFF);
  _PrintExceptMsg(RTL0126, 4, 4, status, 4, (selectorWord >> 16) & 0x7FF, 8, dword(state + 20), 4,
                  dword(state + 24) & 0xFFFF);
  _PrintExceptMsg(RTL0127, 0);
  if (tags == 0xFFFF) {
    _PrintExceptMsg(RTL0130, 0);
    return;
  }
  uint32_t top = (status >> 11) & 7;
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t physical = (top + i) & 7;
    if (((tags >> (2 * physical)) & 3) == 3) continue;
    const uint8_t* value = state + 28 + 10 * i;
    uint32_t signAndExponent = (uint32_t)value[8] | (uint32_t)value[9] << 8;
    _PrintExceptMsg(RTL0128, 5, 1, i, 0, (uint32_t)((signAndExponent & 0x8000) ? "-" : "+"), 4,
                    signAndExponent & 0x7FFF, 8, dword(value + 4), 8, dword(value));
  }
}

static uint32_t signalMessage(uint32_t parameter) {
  return parameter == VTX_SIGNAL_CTRL_BREAK ? RTL0107 : parameter == VTX_SIGNAL_CTRL_C ? RTL0108 : RTL0109;
}

void _ExceptionAbort(VtxExceptionReport* report, VtxContext* context, uint32_t libraryReturn) {
  lockReports();
  __sync_fetch_and_or(&_CrtGlobal.libraryFlags, LIBRARY_TERMINATING);
  VtxThreadInfo* thread = 0;
  vtxGetInfoBlocks(&thread, 0);
  uint32_t threadId = thread != 0 ? thread->threadId : 0;
  int isSignal = report->code == VTX_EXC_SIGNAL;
  if (isSignal) {
    _PrintExceptMsg(signalMessage(report->parameters[0]), 0);
  } else {
    uint32_t message = RTL0112;
    for (size_t i = 0; i < sizeof exceptionMessages / sizeof exceptionMessages[0]; ++i)
      if (exceptionMessages[i].code == report->code) message = exceptionMessages[i].message;
    _PrintExceptMsg(message, 3, 8, (uint32_t)report->address, 4, threadId, 8, report->code);
  }
  if (report->flags & VTX_EH_NONCONTINUABLE) _PrintExceptMsg(RTL0113, 0);
  if (!isSignal) {
    uint32_t place = libraryReturn != 0 ? libraryReturn : (uint32_t)report->address;
    if ((context->flags & VTX_CONTEXT_CONTROL) && inLibrary(place))
      _PrintExceptMsg(RTL0129, 1, 8, callerOfLibrary(context->ebp));
    else if (libraryReturn != 0)
      _PrintExceptMsg(RTL0129, 1, 8, libraryReturn);
    printRegisters(context);
    if (context->flags & VTX_CONTEXT_FLOATING_POINT) printFloatingState(context);
    if (report->flags & VTX_EH_NESTED_CALL) _PrintExceptMsg(RTL0114, 0);
    _PrintExceptMsg(RTL0115, 0);
  }
  unlockReports();
  if (report->flags & VTX_EH_NONCONTINUABLE) return;
  _terminate(99);
}

