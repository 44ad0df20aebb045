// Exception handlers over host signals. The host handler runs on an alternate
// stack, so that a stack overflow is reported too, and must stay async-signal-safe:
// no allocation, no locks, no buffered output.
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "vtx.h"

namespace {

constexpr size_t kAltStackSize = size_t{1} << 20;

struct SignalMapping {
  int signal;
  uint32_t number;
  uint32_t signalKind;  // info[0] of VTX_XCPT_SIGNAL
  bool faultAddress;    // si_addr is the address that was accessed
};

// SIGFPE is refined by its code (exceptionNumberOf).
constexpr SignalMapping kSignalMappings[] = {
    {SIGINT, VTX_XCPT_SIGNAL, VTX_SIGNAL_INTR, false},
    {SIGTERM, VTX_XCPT_SIGNAL, VTX_SIGNAL_KILLPROC, false},
    {SIGHUP, VTX_XCPT_SIGNAL, VTX_SIGNAL_BREAK, false},
    {SIGSEGV, VTX_XCPT_ACCESS_VIOLATION, 0, true},
    {SIGBUS, VTX_XCPT_ACCESS_VIOLATION, 0, true},
    {SIGILL, VTX_XCPT_ILLEGAL_INSTRUCTION, 0, false},
    {SIGFPE, VTX_XCPT_FLOAT_INVALID_OPERATION, 0, false},
};

// Registration takes the lock; the host handler only reads `chain`.
struct ExceptionState {
  std::mutex lock;
  std::atomic<VtxRegistrationRecord*> chain{nullptr};
  bool installed = false;
  uintptr_t altStackBase = 0;
  std::atomic<int> runningHandlers{0};
};

ExceptionState exceptionState;

const SignalMapping* mappingOf(int signal) {
  for (const SignalMapping& mapping : kSignalMappings) {
    if (mapping.signal == signal) return &mapping;
  }
  return nullptr;
}

// si_code above 0: raised by the processor rather than sent.
bool raisedByFault(const siginfo_t* info) { return info != nullptr && info->si_code > 0; }

uint32_t exceptionNumberOf(const SignalMapping& mapping, const siginfo_t* info) {
  bool integerFault =
      info != nullptr && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF);
  if (mapping.signal == SIGFPE && raisedByFault(info) && integerFault) {
    return VTX_XCPT_INTEGER_DIVIDE_BY_ZERO;
  }
  return mapping.number;
}

// A running host handler is on the alternate stack; one that was left by a jump
// no longer is, so the stack pointer tells better than a count.
bool interruptsHandler(const void* hostContext) {
#if defined(__x86_64__)
  const auto* context = static_cast<const ucontext_t*>(hostContext);
  auto stackPointer = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
  return stackPointer - exceptionState.altStackBase < kAltStackSize;
#else
  (void)hostContext;
  return exceptionState.runningHandlers.load() > 0;
#endif
}

VtxContextRecord contextRecordOf(const void* hostContext) {
  VtxContextRecord record{};
#if defined(__x86_64__)
  const auto* context = static_cast<const ucontext_t*>(hostContext);
  record.flags = VTX_CONTEXT_CONTROL;
  record.instructionAddress = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#else
  (void)hostContext;
#endif
  return record;
}

VtxExceptionReport reportOf(const SignalMapping& mapping, const siginfo_t* info,
                            const void* hostContext) {
  VtxExceptionReport report{};
  report.number = exceptionNumberOf(mapping, info);
  report.info[0] = mapping.signalKind;
  if (mapping.faultAddress && raisedByFault(info)) {
    report.address = reinterpret_cast<uintptr_t>(info->si_addr);
  }
  if (interruptsHandler(hostContext)) report.flags |= VTX_EH_NESTED_CALL;
  return report;
}

// True when a handler took the exception.
bool callHandlers(VtxExceptionReport* report, VtxContextRecord* context) {
  VtxRegistrationRecord* record = exceptionState.chain.load(std::memory_order_acquire);
  while (record != nullptr) {
    // Read first: the handler may remove its own record.
    VtxRegistrationRecord* next = record->previous;
    if (record->handler(report, record, context) != 0) return true;
    record = next;
  }
  return false;
}

// As without handlers: the default action of the signal. A fault that was not
// sent comes back at once when the handler returns to the instruction.
void takeDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void hostSignalHandler(int signal, siginfo_t* info, void* hostContext) {
  int savedErrno = errno;
  const SignalMapping* mapping = mappingOf(signal);
  if (mapping == nullptr) return;
  VtxExceptionReport report = reportOf(*mapping, info, hostContext);
  VtxContextRecord context = contextRecordOf(hostContext);
  exceptionState.runningHandlers.fetch_add(1);
  bool handled = callHandlers(&report, &context);
  exceptionState.runningHandlers.fetch_sub(1);
  if (!handled) takeDefaultAction(signal);
  errno = savedErrno;
}

sigset_t handledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const SignalMapping& mapping : kSignalMappings) sigaddset(&set, mapping.signal);
  return set;
}

// With a guard page below it, an overflow of the alternate stack itself ends the
// process instead of overwriting other memory.
VtxRc setUpAltStack() {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* area = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (area == MAP_FAILED) return VTX_RC_NOT_ENOUGH_MEMORY;
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(area) + page;
  stack.ss_size = kAltStackSize;
  if (mprotect(area, page, PROT_NONE) != 0 || sigaltstack(&stack, nullptr) != 0) {
    munmap(area, kAltStackSize + page);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  exceptionState.altStackBase = reinterpret_cast<uintptr_t>(stack.ss_sp);
  return VTX_RC_OK;
}

// A termination signal that the process was started with ignored (nohup) stays ignored.
bool keptIgnored(const SignalMapping& mapping) {
  struct sigaction before {};
  return mapping.number == VTX_XCPT_SIGNAL && sigaction(mapping.signal, nullptr, &before) == 0 &&
         before.sa_handler == SIG_IGN;
}

// Faults may nest (SA_NODEFER): a fault inside a handler is reported again with
// VTX_EH_NESTED_CALL. The termination signals wait until the handler is done.
VtxRc installHostHandlers() {
  VtxRc rc = setUpAltStack();
  if (rc != VTX_RC_OK) return rc;
  // A write to a pipe without a reader fails with its error, as the system's writes do,
  // so that the program reports it and ends through its exit path, which removes its
  // temporary files; the pipe's signal would end it where it stands.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_sigaction = hostSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const SignalMapping& mapping : kSignalMappings) {
    if (keptIgnored(mapping)) continue;
    if (sigaction(mapping.signal, &action, nullptr) != 0) return VTX_RC_INVALID_PARAMETER;
  }
  return VTX_RC_OK;
}

bool onChain(const VtxRegistrationRecord* record) {
  for (const VtxRegistrationRecord* r = exceptionState.chain.load(); r != nullptr;
       r = r->previous) {
    if (r == record) return true;
  }
  return false;
}

}  // namespace

VtxRc vtxSetExceptionHandler(VtxRegistrationRecord* record) {
  if (record == nullptr || record->handler == nullptr) return VTX_RC_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> guard(exceptionState.lock);
    // Linking a record twice would close the chain into a loop.
    if (onChain(record)) return VTX_RC_INVALID_PARAMETER;
    if (!exceptionState.installed) {
      VtxRc rc = installHostHandlers();
      if (rc != VTX_RC_OK) return rc;
      exceptionState.installed = true;
    }
    record->previous = exceptionState.chain.load();
    exceptionState.chain.store(record, std::memory_order_release);
  }
  // Outside the lock: a pending signal is delivered here, and its handler may
  // register or remove records.
  sigset_t signals = handledSignals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
  return VTX_RC_OK;
}

VtxRc vtxUnsetExceptionHandler(VtxRegistrationRecord* record) {
  if (record == nullptr) return VTX_RC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(exceptionState.lock);
  VtxRegistrationRecord* head = exceptionState.chain.load();
  if (head == record) {
    exceptionState.chain.store(record->previous, std::memory_order_release);
    return VTX_RC_OK;
  }
  for (VtxRegistrationRecord* r = head; r != nullptr; r = r->previous) {
    if (r->previous == record) {
      r->previous = record->previous;
      return VTX_RC_OK;
    }
  }
  return VTX_RC_INVALID_PARAMETER;
}
