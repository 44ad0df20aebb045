/* C signals: the handler table of each thread (of the process in the
   single-thread build), signal, raise and the dispatch of a signal to its
   handler. */
#include <errno.h>
#include <signal.h>

#include "crt_internal.h"

enum { HANDLER_DEFAULT = 0, HANDLER_IGNORE = 1, SIGNAL_TABLE_SIZE = 64, CRT_EINVAL = 36 };

static int validSignal(int sig) { return sig >= SIGILL && sig <= SIGBREAK; }

/* The record of the handler that acknowledges a signal to the system when the
   call of a signal handler is left by an unwind (a longjmp out of it). */
typedef struct {
  VtxRegistration record;
  uint32_t signal;
} AcknowledgingRecord;

static uint32_t acknowledgeOnUnwind(VtxExceptionReport* report, VtxRegistration* registration, VtxContext* context,
                                    void* dispatcher) {
  (void)context, (void)dispatcher;
  if (report->flags & VTX_EH_UNWINDING) vtxAcknowledgeSignal(((AcknowledgingRecord*)registration)->signal);
  return VTX_EXC_CONTINUE_SEARCH;
}

/* The system's signal of a keyboard or kill signal; 0 for the others. */
static uint32_t systemSignalOf(int sig) {
  return sig == SIGINT ? VTX_SIGNAL_CTRL_C : sig == SIGBREAK ? VTX_SIGNAL_CTRL_BREAK : sig == SIGTERM ? VTX_SIGNAL_KILL : 0;
}

static int onThreadOne(void) {
  VtxThreadInfo* thread = 0;
  vtxGetInfoBlocks(&thread, 0);
  return thread != 0 && thread->threadId == 1;
}

int _DispatchSignal(int sig, int subCode, int fromException) {
  uint32_t* table = *_CrtSignalTableSlot();
  if (table == 0) return 1;
  uint32_t acknowledged = fromException && onThreadOne() ? systemSignalOf(sig) : 0;
  uint32_t handler = table[sig];
  if (handler == HANDLER_DEFAULT) return 1;
  if (handler == HANDLER_IGNORE) return 0;
  table[sig] = HANDLER_DEFAULT;
  VtxRegistration guard = {0, _Exception};
  AcknowledgingRecord acknowledging = {{0, acknowledgeOnUnwind}, acknowledged};
  vtxSetExceptionHandler(&guard);
  if (acknowledged != 0) vtxSetExceptionHandler(&acknowledging.record);
  _CrtCallProgram3((void*)handler, (uint32_t)sig, (uint32_t)subCode, 0);
  vtxUnsetExceptionHandler(&guard);
  return 0;
}

void (*signal(int sig, void (*handler)(int)))(int) {
  if (!validSignal(sig)) {
    errno = CRT_EINVAL;
    return SIG_ERR;
  }
  uint32_t** slot = _CrtSignalTableSlot();
  if (*slot == 0) {
    if (handler == SIG_DFL) return SIG_DFL;
    uint32_t* table = malloc(SIGNAL_TABLE_SIZE);
    if (table == 0) _internal_err("signal", 133);
    for (int i = 0; i < SIGNAL_TABLE_SIZE / 4; ++i) table[i] = HANDLER_DEFAULT;
    *slot = table;
  }
  void (*previous)(int) = (void (*)(int))(*slot)[sig];
  (*slot)[sig] = (uint32_t)handler;
  return previous;
}

enum { SUB_RAISED_FLOAT = 140 };

int raise(int sig) {
  if (!validSignal(sig)) return -1;
  if (!_DispatchSignal(sig, sig == SIGFPE ? SUB_RAISED_FLOAT : 0, 0)) return 0;
  switch (sig) {
    case SIGUSR1:
    case SIGUSR2:
    case SIGUSR3:
      return 0;
    case SIGABRT:
      __sync_fetch_and_or(&_CrtGlobal.libraryFlags, LIBRARY_TERMINATING);
      _terminate(3);
    default:
      _terminate(99);
  }
}
