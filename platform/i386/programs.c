/* Starting a program and waiting for its end: fork, then execve in the child
   with the environment block as its environment and the argument string in
   VTX_ARGUMENTS, where the child's loader takes it as its own. A pipe that
   closes on exec tells the parent whether the start failed. */
#include "substitute.h"

enum { MAX_PATH = 4096 };

static const char argumentsVariable[] = "VTX_ARGUMENTS=";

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

static void failName(char* buffer, uint32_t size, const char* program) {
  if (buffer == 0 || size == 0) return;
  uint32_t n = (uint32_t)_vtxStrLen(program);
  if (n >= size) n = size - 1;
  _vtxCopy(buffer, program, n);
  buffer[n] = 0;
}

static int isFault(int number) {
  return number == LX_SIGSEGV || number == LX_SIGBUS || number == LX_SIGILL || number == LX_SIGFPE;
}

VTX_EXPORT VtxRc vtxExecProgram(char* failureName, uint32_t failureSize, const char* arguments,
                                const char* environment, VtxResultCodes* result, const char* program) {
  VtxRc rc;
  if (_vtxHookEnter(VTX_SVC_ExecProgram, &rc)) return rc;
  if (arguments == 0 || environment == 0 || result == 0 || program == 0) return VTX_RC_INVALID_PARAMETER;
  char path[MAX_PATH];
  if (!_vtxJoinPath(path, sizeof path, "", 0, program)) return VTX_RC_FILENAME_TOO_LONG;
  const char* argumentString = arguments + _vtxStrLen(arguments) + 1;
  uint32_t variableSize = (uint32_t)(sizeof argumentsVariable + _vtxStrLen(argumentString));
  char* variable = _vtxPages(variableSize);
  uint32_t vectorBytes = 0;
  char** variables = variable != 0 ? vectorOf(environment, 1, &vectorBytes) : 0;
  if (variables == 0) {
    if (variable != 0) _vtxUnpages(variable, variableSize);
    return VTX_RC_NOT_ENOUGH_MEMORY;
  }
  _vtxCopy(variable, argumentsVariable, sizeof argumentsVariable - 1);
  _vtxCopy(variable + sizeof argumentsVariable - 1, argumentString, _vtxStrLen(argumentString) + 1);
  variables[0] = variable;
  char* argv[3] = {(char*)arguments, (char*)argumentString, 0};
  int32_t report[2];
  int32_t r = _vtxSyscall(LX_PIPE2, (uint32_t)report, LX_O_CLOEXEC, 0, 0, 0, 0);
  int32_t child = _vtxFailed(r) ? r : _vtxSyscall(LX_FORK, 0, 0, 0, 0, 0, 0);
  if (child == 0) {
    uint32_t none[2] = {0, 0};
    _vtxSyscall(LX_RT_SIGPROCMASK, LX_SIG_SETMASK, (uint32_t)none, 0, 8, 0, 0);
    int32_t error = -_vtxSyscall(LX_EXECVE, (uint32_t)path, (uint32_t)argv, (uint32_t)variables, 0, 0, 0);
    _vtxSyscall(LX_WRITE, (uint32_t)report[1], (uint32_t)&error, sizeof error, 0, 0, 0);
    _vtxSyscall(LX_EXIT_GROUP, 127, 0, 0, 0, 0, 0);
  }
  _vtxUnpages(variables, vectorBytes);
  _vtxUnpages(variable, variableSize);
  if (_vtxFailed(r)) return _vtxRcFromLinux(-r);
  if (_vtxFailed(child)) {
    _vtxSyscall(LX_CLOSE, (uint32_t)report[0], 0, 0, 0, 0, 0);
    _vtxSyscall(LX_CLOSE, (uint32_t)report[1], 0, 0, 0, 0, 0);
    return _vtxRcFromLinux(-child);
  }
  _vtxSyscall(LX_CLOSE, (uint32_t)report[1], 0, 0, 0, 0, 0);
  int32_t error = 0, got;
  do got = _vtxSyscall(LX_READ, (uint32_t)report[0], (uint32_t)&error, sizeof error, 0, 0, 0);
  while (got == -LX_EINTR);
  _vtxSyscall(LX_CLOSE, (uint32_t)report[0], 0, 0, 0, 0, 0);
  int32_t status = 0, waited;
  do waited = _vtxSyscall(LX_WAIT4, (uint32_t)child, (uint32_t)&status, 0, 0, 0, 0);
  while (waited == -LX_EINTR);
  if (got == (int32_t)sizeof error) {
    failName(failureName, failureSize, program);
    return error == LX_ENOEXEC ? VTX_RC_BAD_EXE_FORMAT : _vtxRcFromLinux(error);
  }
  int number = status & 0x7F;
  if (number == 0) {
    result->termination = VTX_END_NORMAL;
    result->result = (uint32_t)(status >> 8) & 0xFF;
  } else {
    result->termination = isFault(number) ? VTX_END_TRAP : VTX_END_KILLED;
    result->result = (uint32_t)number;
  }
  return VTX_RC_OK;
}
