/* Signals and exceptions: signals [numbers|raise N|ctrlc|break|kill|deferred|
   divide|divide_handler|jump|registers|x87|library_fault]. */
#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>

#include "runtime_internals.h"
#include "test_output.h"

/* The library calls a handler with the signal and a sub-code. */
#define HANDLER(f) ((void (*)(int))(void (*)(void))(f))

static void sayHandler(int sig, int subCode) {
  sayNumber(sig);
  say(" ");
  sayNumber(subCode);
  say("\n");
}

static void onSignal(int sig, int subCode) {
  say("handler ");
  sayHandler(sig, subCode);
}

/* Numbers outside 1 to 10, and raise without a handler. */
static void numbers(void) {
  errno = 0;
  sayValue("signal 0 is SIG_ERR", signal(0, SIG_IGN) == SIG_ERR);
  sayValue("errno", errno);
  errno = 0;
  sayValue("signal 11 is SIG_ERR", signal(11, SIG_IGN) == SIG_ERR);
  sayValue("errno", errno);
  sayValue("raise 11", raise(11));
  sayValue("raise 0", raise(0));
  sayValue("raise 7", raise(7));
  sayValue("first signal", signal(SIGUSR2, HANDLER(onSignal)) == SIG_DFL);
  sayValue("raise 8", raise(SIGUSR2));
  sayValue("reset to the default", signal(SIGUSR2, SIG_IGN) == SIG_DFL);
  sayValue("ignored", raise(SIGUSR2));
  signal(SIGFPE, HANDLER(onSignal));
  sayValue("raise SIGFPE", raise(SIGFPE));
}

/* A Ctrl-C while a service runs. */
static void interrupt(uint32_t signal) {
  vtxHookSignal("vtxQueryHType", 1, signal);
  uint32_t type;
  vtxQueryHType(0, &type);
}

/* The handler runs once: it is reset to the default before it runs. */
static void ctrlC(void) {
  signal(SIGINT, HANDLER(onSignal));
  interrupt(VTX_SIGNAL_CTRL_C);
  say("after the first\n");
  interrupt(VTX_SIGNAL_CTRL_C);
  say("not reached\n");
}

static volatile int libraryFrameSeen = -1;

/* Whether the library's frame handler stands in the chain, and whether the heap
   takes a request, where the handler runs. */
static void onDeferred(int sig, int subCode) {
  VtxRegistration* r;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(r));
  libraryFrameSeen = 0;
  for (; r != VTX_CHAIN_END; r = r->previous)
    if (r->handler == _critlib_except) libraryFrameSeen = 1;
  free(malloc(16));
  say("handler ");
  sayHandler(sig, subCode);
}

/* A Ctrl-C while malloc is inside the system's memory service is delivered
   when malloc returns, with malloc's result intact. */
static void deferred(void) {
  signal(SIGINT, HANDLER(onDeferred));
  vtxHookSignal("vtxAllocMem", 1, VTX_SIGNAL_CTRL_C);
  char* p = malloc(2000000);
  sayValue("library frame in the chain", libraryFrameSeen);
  const HeapHeader* header = (const HeapHeader*)p - 1;
  sayValue("block of the size asked", header->linkOrSize == 2000000 && header->magic == 0xA5D5);
  p[1999999] = 1;
  free(p);
}

/* An integer division by zero (in assembly: the checks of the test build would
   trap before it). */
static int divide(void) {
  int quotient, zero = 0;
  __asm__ volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(1), "r"(zero) : "edx");
  return quotient;
}

static jmp_buf jump;

static void leave(int sig, int subCode) {
  say("leaving ");
  sayHandler(sig, subCode);
  longjmp(jump, sig);
}

/* A handler that leaves by longjmp; the next fault finds its handler again. */
static void jumpOut(void) {
  for (int round = 0; round < 2; ++round) {
    signal(SIGFPE, HANDLER(leave));
    int value = setjmp(jump);
    if (value == 0) {
      divide();
      say("not reached\n");
    }
    sayValue("setjmp again", value);
  }
}

int checkJumpRegisters(int* buffer);

static double x87Divide(double a) {
  double result, nothing = 0.0;
  unsigned short control = 0x037B;
  __asm__ volatile("fldcw %1\n\tfldl %2\n\tfdivl %3\n\tfwait\n\tfstpl %0"
                   : "=m"(result)
                   : "m"(control), "m"(a), "m"(nothing));
  return result;
}

int main(int argc, char** argv) {
  const char* test = argc > 1 ? argv[1] : "";
  if (sameText(test, "numbers")) numbers();
  if (sameText(test, "raise")) sayValue("raise", raise(numberOf(argv[2])));
  if (sameText(test, "ctrlc")) ctrlC();
  if (sameText(test, "break")) interrupt(VTX_SIGNAL_CTRL_BREAK);
  if (sameText(test, "kill")) interrupt(VTX_SIGNAL_KILL);
  if (sameText(test, "deferred")) deferred();
  if (sameText(test, "divide")) divide();
  if (sameText(test, "divide_handler")) {
    signal(SIGFPE, HANDLER(onSignal));
    divide();
  }
  if (sameText(test, "jump")) jumpOut();
  if (sameText(test, "registers")) {
    jmp_buf buffer;
    sayValue("registers and control word kept, setjmp 1", checkJumpRegisters(buffer));
  }
  if (sameText(test, "x87")) x87Divide(1.0);
  if (sameText(test, "library_fault")) {
    /* reported at once, without the signal: the place is the caller's */
    signal(SIGSEGV, HANDLER(onSignal));
    getenv((const char*)64);
  }
  return 0;
}
