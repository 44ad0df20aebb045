/* signal and raise: a handler runs with its signal number, an ignored signal
   does nothing, and signal gives the previous handler back. */
#include <signal.h>

static volatile int seen;

static void onSignal(int sig) {
  if (sig == SIGINT) seen += 5;
}

int main(void) {
  int code = 0;
  if (signal(SIGINT, onSignal) == SIG_DFL) code += 1;
  if (raise(SIGINT) == 0) code += 2;
  code += seen;
  if (signal(SIGTERM, SIG_IGN) == SIG_DFL) code += 10;
  if (raise(SIGTERM) == 0) code += 20;
  if (signal(SIGTERM, SIG_DFL) == SIG_IGN) code += 40;
  return code;
}
