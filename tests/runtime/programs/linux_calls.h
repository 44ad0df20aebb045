/* Linux's own calls, for what the process tests need beyond the system's
   services: fork, kill, getpid, mkdir, exit_group and symlink by their i386
   numbers. */
#ifndef LINUX_CALLS_H
#define LINUX_CALLS_H

enum { LINUX_FORK = 2, LINUX_GETPID = 20, LINUX_KILL = 37, LINUX_MKDIR = 39, LINUX_SYMLINK = 83, LINUX_EXIT_GROUP = 252 };

/* The call's result: a negative error number on failure. */
int linuxCall(int number, int first, int second);

#endif
