/* Starting a program and waiting for its end. The child is a fork that runs
   execve with the environment block as its environment, the argument string in
   VTX_ARGUMENTS (where the loader of a program on the libraries takes it as its
   own, so that such a child gets the argument block unchanged) and, for any
   other program, argv split from the argument string as the start-up splits it.
   A pipe that closes on exec tells the parent whether the start failed.

   Every child is noted in the table of children until it is waited for, so
   that a wait for any child takes neither a synchronous child, which only the
   start that made it waits for, nor an orphan that the process adopted. An
   asynchronous child leads a process group of its own and makes this process
   the subreaper of its descendants, so that a wait for the child and its
   descendants can wait until no process of its group is left. */
#include "command_line.h"
#include "substitute.h"

enum { MAX_PATH = 4096, MAX_CHILDREN = 64 };

static const char argumentsVariable[] = "VTX_ARGUMENTS=";

/* The children not yet waited for; under the substitute's lock. */
static struct {
  int32_t ids[MAX_CHILDREN];
  uint8_t async[MAX_CHILDREN];
  uint32_t count;
  int subreaper;
} children;

/* The strings of a block ended by an empty one, as a vector in fresh pages with
   room for one more entry in front; its size in *bytes. */
static char** vectorOf(const char* block, uint32_t extra, uint32_t* bytes) {
  uint32_t count = 0;
  for (const char* s = block; *s != 0; s += _vtxStrLen(s) + 1) ++count;
  *bytes = (count + extra + 1) * (uint32_t)sizeof(char*);
  char** vector = _vtxPages(*bytes);
  if (vector == 0) return 0;
  uint32_t at = extra;
  for (const char* s = block; *s != 0; s += _vtxStrLen(s) + 1) vector[at++] = (char*)s;
  vector[at] = 0;
  return vector;
}

/* The program name and the split argument string, ended by a null entry, in
   fresh pages; their size in *bytes. */
static char** argumentVector(const char* name, const char* argumentString, uint32_t* bytes) {
  VtxSplit count = {0, 0, 1, 0};
  _vtxSplitArguments(argumentString, &count);
  uint32_t pointers = (count.arguments + 1) * (uint32_t)sizeof(char*);
  *bytes = pointers + count.characters + count.arguments;
  char** vector = _vtxPages(*bytes);
  if (vector == 0) return 0;
  vector[0] = (char*)name;
  VtxSplit fill = {(char*)vector + pointers, vector, 1, 0};
  _vtxSplitArguments(argumentString, &fill);
  vector[fill.arguments] = 0;
  return vector;
}

static void failName(char* buffer, uint32_t size, const char* program) {
  if (buffer == 0 || size == 0) return;
  uint32_t n = (uint32_t)_vtxStrLen(program);
  if (n >= size) n = size - 1;
  _vtxCopy(buffer, program, n);
  buffer[n] = 0;
}

/* The result pair of a wait status: termination 0 and the exit code, or the
   number of the signal that ended the child and 0. */
static void resultOf(int32_t status, VtxResultCodes* result) {
  uint32_t number = (uint32_t)status & 0x7F;
  result->termination = number;
  result->result = number == 0 ? ((uint32_t)status >> 8) & 0xFF : 0;
}

static int32_t waitFor(int32_t id, int32_t* status, int32_t options) {
  int32_t waited;
  do waited = _vtxSyscall(LX_WAIT4, (uint32_t)id, (uint32_t)status, (uint32_t)options, 0, 0, 0);
  while (waited == -LX_EINTR);
  return waited;
}

static void closePipe(const int32_t report[2]) {
  _vtxSyscall(LX_CLOSE, (uint32_t)report[0], 0, 0, 0, 0, 0);
  _vtxSyscall(LX_CLOSE, (uint32_t)report[1], 0, 0, 0, 0, 0);
}

/* The child's side: the signal mask cleared, an asynchronous child's own
   process group, execve, and the error through the pipe. */
__attribute__((noreturn)) static void runChild(const char* path, char** argv, char** variables, int async,
                                               int32_t reportTo) {
  uint32_t none[2] = {0, 0};
  _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_SETMASK, (uint32_t)none, 0, 8, 0, 0);
  if (async) _vtxSyscall(LX_SETPGID, 0, 0, 0, 0, 0, 0);
  int32_t error = -_vtxSyscall(LX_EXECVE, (uint32_t)path, (uint32_t)argv, (uint32_t)variables, 0, 0, 0);
  _vtxSyscall(LX_WRITE, (uint32_t)reportTo, (uint32_t)&error, sizeof error, 0, 0, 0);
  for (;;) _vtxSyscall(LX_EXIT_GROUP, 127, 0, 0, 0, 0, 0);
}

/* The identifier's place in the table, or -1. */
static int32_t childIndex(int32_t id) {
  for (uint32_t i = 0; i < children.count; ++i)
    if (children.ids[i] == id) return (int32_t)i;
  return -1;
}

static void forgetChild(int32_t id) {
  _vtxLock();
  int32_t at = childIndex(id);
  if (at >= 0) {
    --children.count;
    children.ids[at] = children.ids[children.count];
    children.async[at] = children.async[children.count];
  }
  _vtxUnlock();
}

/* The child is forked and noted under the lock, so that no wait meets it
   before it is in the table; an asynchronous one first makes the process a
   subreaper and then gets its own group. Its identifier (0 in the child),
   -LX_EAGAIN when the table is full, or a negative Linux error. */
static int32_t forkNoted(int async) {
  _vtxLock();
  int32_t child = -LX_EAGAIN;
  if (children.count < MAX_CHILDREN) {
    if (async && !children.subreaper)
      children.subreaper = !_vtxFailed(_vtxSyscall(LX_PRCTL, LX_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0, 0));
    child = _vtxSyscall(LX_FORK, 0, 0, 0, 0, 0, 0);
    if (child > 0) {
      children.ids[children.count] = child;
      children.async[children.count++] = (uint8_t)async;
      if (async) _vtxSyscall(LX_SETPGID, (uint32_t)child, (uint32_t)child, 0, 0, 0, 0);
    }
  }
  if (child != 0) _vtxUnlock();
  return child;
}

/* Forks the child: its identifier (the start's error number read from the
   pipe in *error, 0 when it runs), or a negative Linux error. */
static int32_t startChild(const char* path, char** argv, char** variables, int async, int32_t* error) {
  int32_t report[2];
  int32_t r = _vtxSyscall(LX_PIPE2, (uint32_t)report, LX_O_CLOEXEC, 0, 0, 0, 0);
  if (_vtxFailed(r)) return r;
  int32_t child = forkNoted(async);
  if (child == 0) runChild(path, argv, variables, async, report[1]);
  if (_vtxFailed(child)) {
    closePipe(report);
    return child;
  }
  _vtxSyscall(LX_CLOSE, (uint32_t)report[1], 0, 0, 0, 0, 0);
  int32_t got;
  *error = 0;
  do got = _vtxSyscall(LX_READ, (uint32_t)report[0], (uint32_t)error, sizeof *error, 0, 0, 0);
  while (got == -LX_EINTR);
  _vtxSyscall(LX_CLOSE, (uint32_t)report[0], 0, 0, 0, 0, 0);
  if (got != (int32_t)sizeof *error) *error = 0;
  return child;
}

/* Starts the child and takes its outcome: a synchronous one's result pair, an
   asynchronous one's identifier. */
static VtxRc run(char* failureName, uint32_t failureSize, int async, const char* path, char** argv,
                 char** variables, VtxResultCodes* result, const char* program) {
  int32_t error = 0;
  int32_t child = startChild(path, argv, variables, async, &error);
  if (_vtxFailed(child)) return -child == LX_EAGAIN ? VTX_RC_NO_PROC_SLOTS : _vtxRcFromLinux(-child);
  int32_t status = 0;
  if (error != 0) {
    waitFor(child, &status, 0);
    forgetChild(child);
    failName(failureName, failureSize, program);
    return error == LX_ENOEXEC ? VTX_RC_BAD_FORMAT : _vtxRcFromLinux(error);
  }
  if (async) {
    result->termination = (uint32_t)child;
    result->result = 0;
    return VTX_RC_OK;
  }
  waitFor(child, &status, 0);
  forgetChild(child);
  resultOf(status, result);
  return VTX_RC_OK;
}

VTX_EXPORT VtxRc vtxExecProgram(char* failureName, uint32_t failureSize, uint32_t flags, const char* arguments,
                                const char* environment, VtxResultCodes* result, const char* program) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ExecProgram, &rc)) return rc;
  if (arguments == 0 || environment == 0 || result == 0 || program == 0) return VTX_RC_INVALID_PARAMETER;
  if (flags != VTX_EXEC_SYNC && flags != VTX_EXEC_ASYNC) return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, program)) return VTX_RC_FILENAME_TOO_LONG;
  const char* argumentString = arguments + _vtxStrLen(arguments) + 1;
  uint32_t variableSize = (uint32_t)(sizeof argumentsVariable + _vtxStrLen(argumentString));
  char* variable = _vtxPages(variableSize);
  uint32_t vectorBytes = 0, argvBytes = 0;
  char** variables = variable != 0 ? vectorOf(environment, 1, &vectorBytes) : 0;
  char** argv = variables != 0 ? argumentVector(arguments, argumentString, &argvBytes) : 0;
  if (argv != 0) {
    _vtxCopy(variable, argumentsVariable, sizeof argumentsVariable - 1);
    _vtxCopy(variable + sizeof argumentsVariable - 1, argumentString, _vtxStrLen(argumentString) + 1);
    variables[0] = variable;
    rc = run(failureName, failureSize, flags == VTX_EXEC_ASYNC, path, argv, variables, result, program);
  } else {
    rc = VTX_RC_NOT_ENOUGH_MEMORY;
  }
  if (argv != 0) _vtxUnpages(argv, argvBytes);
  if (variables != 0) _vtxUnpages(variables, vectorBytes);
  if (variable != 0) _vtxUnpages(variable, variableSize);
  return rc;
}

/* What the table says of an identifier: not there, a synchronous child or an
   asynchronous one; with 0, whether there is an asynchronous child at all. */
enum { NOT_A_CHILD, SYNC_CHILD, ASYNC_CHILD };
static int childKind(int32_t id) {
  _vtxLock();
  int kind = NOT_A_CHILD;
  for (uint32_t i = 0; i < children.count && kind != ASYNC_CHILD; ++i)
    if (id == 0 || children.ids[i] == id) kind = children.async[i] ? ASYNC_CHILD : SYNC_CHILD;
  _vtxUnlock();
  return kind;
}

/* Waits until some child has ended without taking it: its identifier, or a
   negative Linux error. */
static int32_t peekEnded(void) {
  LxWaitInfo info;
  int32_t r;
  do {
    _vtxFill(&info, 0, sizeof info);
    r = _vtxSyscall(LX_WAITID, LX_P_ALL, 0, (uint32_t)&info, LX_WEXITED | LX_WNOWAIT, 0, 0);
  } while (r == -LX_EINTR);
  return _vtxFailed(r) ? r : info.pid;
}

/* Waits for the asynchronous child (0: any of them). Of the others that end
   meanwhile, an orphan is taken, a synchronous child left to its start. */
static VtxRc waitChild(int32_t id, int32_t* ended, int32_t* status) {
  if (childKind(id) != ASYNC_CHILD) return id == 0 ? VTX_RC_WAIT_NO_CHILDREN : VTX_RC_INVALID_PROCID;
  for (;;) {
    int32_t next = id != 0 ? id : peekEnded();
    if (next == -LX_ECHILD) return VTX_RC_WAIT_NO_CHILDREN;
    if (_vtxFailed(next)) return _vtxRcFromLinux(-next);
    int kind = id != 0 ? ASYNC_CHILD : childKind(next);
    if (kind == SYNC_CHILD) {
      vtxSleep(1);
      continue;
    }
    int32_t waited = waitFor(next, status, 0);
    if (kind == ASYNC_CHILD && waited == next) {
      forgetChild(next);
      *ended = next;
      return VTX_RC_OK;
    }
    if (id != 0) return VTX_RC_INVALID_PROCID;
  }
}

VTX_EXPORT VtxRc vtxWaitChild(uint32_t action, VtxResultCodes* result, uint32_t* ended, uint32_t processId) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_WaitChild, &rc)) return rc;
  if (result == 0 || ended == 0 || (action != VTX_WAIT_CHILD && action != VTX_WAIT_DESCENDANTS))
    return VTX_RC_INVALID_PARAMETER;
  if ((int32_t)processId < 0) return VTX_RC_INVALID_PROCID;
  int32_t child = 0, status = 0;
  rc = waitChild((int32_t)processId, &child, &status);
  if (rc != VTX_RC_OK) return rc;
  if (action == VTX_WAIT_DESCENDANTS) {
    int32_t other;
    while (!_vtxFailed(waitFor(-child, &other, 0))) {
    }
  }
  *ended = (uint32_t)child;
  resultOf(status, result);
  return VTX_RC_OK;
}
