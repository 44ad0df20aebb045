/* setjmp and longjmp: a jump out of nested calls, longjmp(env, 0) giving 1,
   and a jump out of a signal handler. */
#include <setjmp.h>
#include <signal.h>

static jmp_buf env;
static volatile int depth;

static void deeper(int n, int value) {
  depth = n;
  if (n == 5) longjmp(env, value);
  deeper(n + 1, value);
}

static void onSignal(int sig) {
  (void)sig;
  longjmp(env, 7);
}

int main(void) {
  volatile int code = 0;
  int value = setjmp(env);
  if (value == 0) deeper(0, 3);
  if (value == 3 && depth == 5) code += 1;
  value = setjmp(env);
  if (value == 0) longjmp(env, 0);
  if (value == 1) code += 2;
  signal(SIGFPE, onSignal);
  value = setjmp(env);
  if (value == 0) raise(SIGFPE);
  if (value == 7) code += 4;
  return code + 100;
}
