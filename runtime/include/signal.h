/* Signals. */
#ifndef _SIGNAL_H
#define _SIGNAL_H

typedef int sig_atomic_t;

/* Use the names, not numbers known from elsewhere: SIGINT is 6 here, not 2. */
#define SIGILL 1
#define SIGSEGV 2
#define SIGFPE 3
#define SIGTERM 4
#define SIGABRT 5
#define SIGINT 6
#define SIGUSR1 7
#define SIGUSR2 8
#define SIGUSR3 9
#define SIGBREAK 10

/* Marks in a handler's place, to be compared and never called. */
#define SIG_DFL ((void (*)(int))0)
#define SIG_IGN ((void (*)(int))1)
#define SIG_ERR ((void (*)(int)) - 1)

void (*signal(int sig, void (*handler)(int)))(int);
int raise(int sig);

#endif
