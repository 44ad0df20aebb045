/* Exceptions over POSIX signals. Each signal that stands for a fault, a key of
   the keyboard, a kill request or the end of a thread becomes an exception
   report with the context that the kernel saved; the handlers of the thread's
   chain see it in turn, and the context they leave is the one that execution
   goes on from. The handlers run on the thread's alternate stack. */
#include "substitute.h"

/* The signal frame's return: the kernel restores what the handler left. */
void _vtxSignalReturn(void);
/* The unwind of vtxUnwindException (exceptions.S), after its hook. */
VtxRc _vtxUnwind(VtxRegistration* target, VtxExceptionReport* given);

static const int handledSignals[] = {LX_SIGSEGV, LX_SIGBUS, LX_SIGILL, LX_SIGFPE,
                                     LX_SIGINT,  LX_SIGHUP, LX_SIGTERM, LX_SIGTHREADEND};

/* The POSIX signal of each Veltix signal, and back. */
static const struct {
  uint32_t signal;
  int linuxNumber;
} signalNumbers[] = {{VTX_SIGNAL_CTRL_C, LX_SIGINT}, {VTX_SIGNAL_CTRL_BREAK, LX_SIGHUP}, {VTX_SIGNAL_KILL, LX_SIGTERM}};

static int linuxSignalOf(uint32_t signal) {
  for (size_t i = 0; i < sizeof signalNumbers / sizeof signalNumbers[0]; ++i)
    if (signalNumbers[i].signal == signal) return signalNumbers[i].linuxNumber;
  return 0;
}

static uint32_t veltixSignalOf(int number) {
  for (size_t i = 0; i < sizeof signalNumbers / sizeof signalNumbers[0]; ++i)
    if (signalNumbers[i].linuxNumber == number) return signalNumbers[i].signal;
  return 0;
}

/* ---- The dispatcher ----------------------------------------------------------- */

/* The dispatcher's own record, linked while a handler runs: a dispatch that
   meets it is a nested one. */
static uint32_t nestedMark(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                           void* dispatcher) {
  (void)report, (void)registration, (void)context, (void)dispatcher;
  return VTX_EXC_CONTINUE_SEARCH;
}

enum { CHAIN_LIMIT = 100000 };

/* 1 when a handler continued execution. */
static int dispatch(VtxExceptionReport* report, VtxContext* context) {
  VtxThreadInfo* thread = _vtxCurrentThread();
  VtxRegistration* record = thread->exceptionChain;
  for (uint32_t walked = 0; record != VTX_CHAIN_END && record != 0 && walked < CHAIN_LIMIT; ++walked) {
    if (record->handler == nestedMark) {
      report->flags |= VTX_EH_NESTED_CALL;
      record = record->previous;
      continue;
    }
    VtxRegistration mark = {thread->exceptionChain, nestedMark};
    thread->exceptionChain = &mark;
    uint32_t answer = record->handler(report, record, context, 0);
    thread->exceptionChain = mark.previous;
    if (answer == VTX_EXC_CONTINUE_EXECUTION) {
      if ((report->flags & VTX_EH_NONCONTINUABLE) == 0) return 1;
      VtxExceptionReport refused = {VTX_EXC_NONCONTINUABLE, VTX_EH_NONCONTINUABLE, report, report->address, 0, {0}};
      dispatch(&refused, context);
      return 0;
    }
    record = record->previous;
  }
  return 0;
}

/* What the system does with an exception that no handler took: the end of a
   thread ends the thread, a signal ends the process as that signal does, any
   other exception ends the process after a line on standard error. */
__attribute__((noreturn)) static void unhandled(const VtxExceptionReport* report) {
  if (report->code == VTX_EXC_ASYNC_PROCESS_TERMINATE) _vtxEndThread(0);
  uint32_t process = (uint32_t)_vtxSyscall(LX_GETPID, 0, 0, 0, 0, 0, 0);
  int number = LX_SIGKILL;
  if (report->code == VTX_EXC_SIGNAL && report->parameterCount > 0 && linuxSignalOf(report->parameters[0]) != 0) {
    number = linuxSignalOf(report->parameters[0]);
    LxSigAction standard = {LX_SIG_DFL, 0, 0, {0, 0}};
    _vtxSyscall(LX_RT_SIGACTION, (uint32_t)number, (uint32_t)&standard, 0, 8, 0, 0);
    uint32_t mask[2] = {1u << (number - 1), 0};
    _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_UNBLOCK, (uint32_t)mask, 0, 8, 0, 0);
  } else {
    _vtxSay("VTXSYS: exception ");
    _vtxSayHex(report->code, 8);
    _vtxSay(" at ");
    _vtxSayHex((uint32_t)report->address, 8);
    _vtxSay(" not handled\n");
  }
  for (;;) _vtxSyscall(LX_TGKILL, process, _vtxLinuxThread(), (uint32_t)number, 0, 0, 0);
}

/* ---- Signals as exceptions ------------------------------------------------------- */

static void contextFromSignal(VtxContext* context, const LxSigContext* s) {
  _vtxFill(context, 0, sizeof *context);
  context->flags = VTX_CONTEXT_CONTROL | VTX_CONTEXT_INTEGER | VTX_CONTEXT_SEGMENTS;
  context->gs = s->gs & 0xFFFF;
  context->fs = s->fs & 0xFFFF;
  context->es = s->es & 0xFFFF;
  context->ds = s->ds & 0xFFFF;
  context->edi = s->edi;
  context->esi = s->esi;
  context->eax = s->eax;
  context->ebx = s->ebx;
  context->ecx = s->ecx;
  context->edx = s->edx;
  context->ebp = s->ebp;
  context->eip = s->eip;
  context->cs = s->cs & 0xFFFF;
  context->eflags = s->eflags;
  context->esp = s->esp;
  context->ss = s->ss & 0xFFFF;
  if (s->fpstate != 0) {
    _vtxCopy(context->floatState, (const void*)s->fpstate, sizeof context->floatState);
    context->flags |= VTX_CONTEXT_FLOATING_POINT;
  }
}

/* What the handlers changed goes back into the frame; the segment registers
   stay as the kernel saved them. */
static void contextToSignal(const VtxContext* context, LxSigContext* s) {
  if (context->flags & VTX_CONTEXT_INTEGER) {
    s->edi = context->edi;
    s->esi = context->esi;
    s->eax = context->eax;
    s->ebx = context->ebx;
    s->ecx = context->ecx;
    s->edx = context->edx;
  }
  if (context->flags & VTX_CONTEXT_CONTROL) {
    s->ebp = context->ebp;
    s->eip = context->eip;
    s->eflags = context->eflags;
    s->esp = context->esp;
  }
  if ((context->flags & VTX_CONTEXT_FLOATING_POINT) && s->fpstate != 0)
    _vtxCopy((void*)s->fpstate, context->floatState, sizeof context->floatState);
}

static uint16_t word16(const uint8_t* bytes) { return (uint16_t)(bytes[0] | bytes[1] << 8); }

/* The x87 exception that the saved status word shows, the first in the order
   the processor reports them. */
static uint32_t x87Exception(const VtxContext* context) {
  if ((context->flags & VTX_CONTEXT_FLOATING_POINT) == 0) return VTX_EXC_FLOAT_INVALID_OPERATION;
  uint16_t control = word16(context->floatState), status = word16(context->floatState + 4);
  uint16_t raised = (uint16_t)(status & ~control & 0x3F);
  if (raised & 0x01) return (status & 0x40) ? VTX_EXC_FLOAT_STACK_CHECK : VTX_EXC_FLOAT_INVALID_OPERATION;
  if (raised & 0x02) return VTX_EXC_FLOAT_DENORMAL_OPERAND;
  if (raised & 0x04) return VTX_EXC_FLOAT_DIVIDE_BY_ZERO;
  if (raised & 0x08) return VTX_EXC_FLOAT_OVERFLOW;
  if (raised & 0x10) return VTX_EXC_FLOAT_UNDERFLOW;
  if (raised & 0x20) return VTX_EXC_FLOAT_INEXACT_RESULT;
  return VTX_EXC_FLOAT_INVALID_OPERATION;
}

enum { STACK_REACH = 65536 };

/* The report of a signal. SIGSEGV and SIGBUS are access violations, except
   the overflow and bound traps, and a fault just below the stack pointer,
   where the stack could not grow. */
static void classify(VtxExceptionReport* report, int number, const LxSigInfo* info, const LxSigContext* s,
                     const VtxContext* context) {
  report->address = (void*)s->eip;
  switch (number) {
    case LX_SIGSEGV:
    case LX_SIGBUS: {
      uint32_t address = number == LX_SIGSEGV ? s->cr2 : info->address;
      if (s->trapno == LX_TRAP_OVERFLOW) report->code = VTX_EXC_INTEGER_OVERFLOW;
      else if (s->trapno == LX_TRAP_BOUNDS) report->code = VTX_EXC_ARRAY_BOUNDS_EXCEEDED;
      else if (address < s->esp + 64 && s->esp - address <= STACK_REACH) report->code = VTX_EXC_STACK_CANNOT_GROW;
      else {
        report->code = VTX_EXC_ACCESS_VIOLATION;
        report->parameterCount = 2;
        report->parameters[0] = (s->err & 2) ? 1 : 0;
        report->parameters[1] = address;
      }
      return;
    }
    case LX_SIGILL:
      report->code = VTX_EXC_ILLEGAL_INSTRUCTION;
      return;
    case LX_SIGFPE:
      report->code = s->trapno == LX_TRAP_DIVIDE ? VTX_EXC_INTEGER_DIVIDE_BY_ZERO
                     : s->trapno == LX_TRAP_X87  ? x87Exception(context)
                     : info->code == 2 /* FPE_INTOVF */ ? VTX_EXC_INTEGER_OVERFLOW
                                                         : VTX_EXC_FLOAT_INVALID_OPERATION;
      return;
    case LX_SIGTHREADEND:
      report->code = VTX_EXC_ASYNC_PROCESS_TERMINATE;
      return;
    default:
      report->code = VTX_EXC_SIGNAL;
      report->parameterCount = 1;
      report->parameters[0] = veltixSignalOf(number);
      return;
  }
}

static void onSignal(int number, LxSigInfo* info, LxUContext* frame) {
  VtxExceptionReport report;
  VtxContext context;
  _vtxFill(&report, 0, sizeof report);
  contextFromSignal(&context, &frame->mcontext);
  classify(&report, number, info, &frame->mcontext, &context);
  if (!dispatch(&report, &context)) unhandled(&report);
  contextToSignal(&context, &frame->mcontext);
}

void _vtxExceptionsInit(void) {
  LxSigAction action = {(uint32_t)onSignal,
                        LX_SA_SIGINFO | LX_SA_ONSTACK | LX_SA_NODEFER | LX_SA_RESTART | LX_SA_RESTORER,
                        (uint32_t)_vtxSignalReturn,
                        {0, 0}};
  for (size_t i = 0; i < sizeof handledSignals / sizeof handledSignals[0]; ++i)
    if (_vtxFailed(_vtxSyscall(LX_RT_SIGACTION, (uint32_t)handledSignals[i], (uint32_t)&action, 0, 8, 0, 0)))
      _vtxDie("cannot install the exception handlers", 0, 127);
}

void _vtxRaiseSignal(uint32_t signal) {
  int number = linuxSignalOf(signal);
  if (number == 0) return;
  uint32_t process = (uint32_t)_vtxSyscall(LX_GETPID, 0, 0, 0, 0, 0, 0);
  _vtxSyscall(LX_TGKILL, process, _vtxLinuxThread(), (uint32_t)number, 0, 0, 0);
}

/* ---- The services ------------------------------------------------------------------- */

VTX_EXPORT VtxRc vtxSetExceptionHandler(VtxRegistration* registration) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetExceptionHandler, &rc)) return rc;
  if (registration == 0 || registration->handler == 0) return VTX_RC_INVALID_PARAMETER;
  VtxThreadInfo* thread = _vtxCurrentThread();
  registration->previous = thread->exceptionChain;
  thread->exceptionChain = registration;
  return VTX_RC_OK;
}

/* Takes the record and everything above it out of the chain. */
VTX_EXPORT VtxRc vtxUnsetExceptionHandler(VtxRegistration* registration) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_UnsetExceptionHandler, &rc)) return rc;
  VtxThreadInfo* thread = _vtxCurrentThread();
  for (VtxRegistration* r = thread->exceptionChain; r != VTX_CHAIN_END && r != 0; r = r->previous) {
    if (r == registration) {
      thread->exceptionChain = registration->previous;
      return VTX_RC_OK;
    }
  }
  return VTX_RC_INVALID_PARAMETER;
}

/* The context of the caller: its frame, its return address and the x87. */
VTX_EXPORT __attribute__((noinline)) VtxRc vtxRaiseException(VtxExceptionReport* report) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_RaiseException, &rc)) return rc;
  if (report == 0) return VTX_RC_INVALID_PARAMETER;
  VtxContext context;
  _vtxFill(&context, 0, sizeof context);
  const uint32_t* frame = __builtin_frame_address(0);
  context.flags = VTX_CONTEXT_CONTROL | VTX_CONTEXT_FLOATING_POINT;
  context.ebp = frame[0];
  context.eip = frame[1];
  context.esp = (uint32_t)(frame + 2);
  __asm__ volatile("movl %%cs, %0\n\tmovl %%ss, %1\n\tpushfl\n\tpopl %2"
                   : "=r"(context.cs), "=r"(context.ss), "=r"(context.eflags));
  __asm__ volatile("fnsave %0\n\tfrstor %0" : "=m"(context.floatState));
  report->address = (void*)context.eip;
  if (!dispatch(report, &context)) unhandled(report);
  return VTX_RC_OK;
}

VtxRc _vtxUnwind(VtxRegistration* target, VtxExceptionReport* given) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_UnwindException, &rc)) return rc;
  VtxThreadInfo* thread = _vtxCurrentThread();
  if (target != 0 && target != VTX_CHAIN_END) {
    VtxRegistration* r = thread->exceptionChain;
    while (r != target && r != VTX_CHAIN_END && r != 0) r = r->previous;
    if (r != target) return VTX_RC_INVALID_PARAMETER;
  }
  VtxExceptionReport report = {VTX_EXC_UNWIND, 0, 0, 0, 0, {0}};
  if (given != 0) report = *given;
  report.flags |= VTX_EH_UNWINDING | (target == 0 ? VTX_EH_EXIT_UNWIND : 0);
  VtxContext context;
  _vtxFill(&context, 0, sizeof context);
  VtxRegistration* r = thread->exceptionChain;
  while (r != target && r != VTX_CHAIN_END && r != 0) {
    VtxRegistration* previous = r->previous;
    if (r->handler != nestedMark) r->handler(&report, r, &context, 0);
    thread->exceptionChain = previous;
    r = previous;
  }
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxSetSignalFocus(uint32_t on) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_SetSignalFocus, &rc)) return rc;
  return on <= 1 ? VTX_RC_OK : VTX_RC_INVALID_PARAMETER;
}

VTX_EXPORT VtxRc vtxAcknowledgeSignal(uint32_t signal) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_AcknowledgeSignal, &rc)) return rc;
  return linuxSignalOf(signal) != 0 ? VTX_RC_OK : VTX_RC_INVALID_PARAMETER;
}
