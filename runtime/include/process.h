/* Starting programs and waiting for them. The mode of a spawn function: 0 waits
   for the program and gives its exit code, 1 gives its process identifier for
   cwait, 2 starts it and ends the caller. The list forms end their arguments
   with a null pointer; the e forms take the environment after it (the vector
   forms as a parameter of their own); the p forms search PATH. */
#ifndef _PROCESS_H
#define _PROCESS_H

int spawnl(int mode, const char* name, const char* argument0, ...);
int spawnle(int mode, const char* name, const char* argument0, ...);
int spawnlp(int mode, const char* name, const char* argument0, ...);
int spawnlpe(int mode, const char* name, const char* argument0, ...);
int spawnv(int mode, const char* name, char* const* arguments);
int spawnve(int mode, const char* name, char* const* arguments, char* const* environment);
int spawnvp(int mode, const char* name, char* const* arguments);
int spawnvpe(int mode, const char* name, char* const* arguments, char* const* environment);
int execl(const char* name, const char* argument0, ...);
int execle(const char* name, const char* argument0, ...);
int execlp(const char* name, const char* argument0, ...);
int execlpe(const char* name, const char* argument0, ...);
int execv(const char* name, char* const* arguments);
int execve(const char* name, char* const* arguments, char* const* environment);
int execvp(const char* name, char* const* arguments);
int execvpe(const char* name, char* const* arguments, char* const* environment);

/* Waits for the child (action 0), or for it and its descendants (1). */
int cwait(int* status, int processId, int action);
int wait(int* status);
int getpid(void);
void _exit(int code);

#endif
