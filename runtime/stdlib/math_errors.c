/* The math error fixup: the result, errno and the call of the matherr hook when a
   math function meets an argument it cannot handle, reached from the math
   trap (an x87 exception inside a math function's code range) and from the
   functions that find their errors in code. */
#include <string.h>

#include "crt_internal.h"

/* The record that the matherr hook receives. */
typedef struct {
  int32_t type;
  const char* name;
  double arg1;
  double arg2;
  double retval;
} MathRecord;

enum { TYPE_DOMAIN = 1, TYPE_SINGULARITY = 2, TYPE_OVERFLOW = 3, TYPE_UNDERFLOW = 4, TYPE_TOTAL_LOSS = 5, TYPE_OTHER = 7 };
enum {
  KIND_GAMMA_DOMAIN = 2005,
  KIND_POW_ZERO = 2006,
  KIND_ATAN2_ZEROS = 2014,
  KIND_TOTAL_LOSS = 2017,
  KIND_UNDERFLOW = 3001,
  KIND_OVERFLOW = 3002,
  KIND_DIVIDE_BY_ZERO = 3004,
  KIND_OTHER = 3006,
};
enum { CLASS_FINITE = 1, CLASS_INFINITE = 2, CLASS_SIGNALLING_NAN = 3, CLASS_QUIET_NAN = 4 };
enum { SECOND_NONE = 0, SECOND_DOUBLE = 1, SECOND_DOUBLE_POINTER = 2, SECOND_INT = 3, SECOND_INT_POINTER = 4 };
enum {
  ID_LOG = 0, ID_LOG10 = 1, ID_EXP = 3, ID_POW = 5, ID_ASIN = 6, ID_ACOS = 7, ID_ATAN2 = 9, ID_SIN = 10,
  ID_COS = 11, ID_TAN = 12, ID_SINH = 14, ID_COSH = 15, ID_SQRT = 18, ID_ERF = 19, ID_ERFC = 20, ID_GAMMA = 22,
  ID_FMOD = 24, ID_CEIL = 25, ID_FLOOR = 26, ID_FREXP = 27, ID_LDEXP = 28, ID_MODF = 29, ID_HYPOT = 30,
  MATH_FUNCTIONS = 31
};
enum { ERRNO_UNCHANGED = 0, ERRNO_NO_MATH_RESULT = 46 };

static const char* const mathNames[MATH_FUNCTIONS] = {
    "log",  "log10", "",     "exp",  "",     "pow",  "asin", "acos",  "atan",  "atan2", "sin",
    "cos",  "tan",   "",     "sinh", "cosh", "tanh", "",     "sqrt",  "erf",   "erfc",  "",
    "gamma", "fabs", "fmod", "ceil", "floor", "frexp", "ldexp", "modf", "hypot",
};

static const uint8_t secondArguments[MATH_FUNCTIONS] = {
    [4] = SECOND_DOUBLE,        [ID_POW] = SECOND_DOUBLE, [ID_ATAN2] = SECOND_DOUBLE, [ID_FMOD] = SECOND_DOUBLE,
    [ID_HYPOT] = SECOND_DOUBLE, [ID_MODF] = SECOND_DOUBLE_POINTER, [ID_LDEXP] = SECOND_INT,
    [ID_FREXP] = SECOND_INT_POINTER,
};

/* The constant area (x87_control.c). */
extern const double _CrtDoubleNegInfinity, _CrtDoubleIndefinite;
extern const double _infinity, _dposqnan;

static uint64_t bitsOf(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

int _ClassifyDouble(double value) {
  uint64_t bits = bitsOf(value);
  if ((bits >> 52 & 0x7FF) != 0x7FF) return CLASS_FINITE;
  if ((bits & 0xFFFFFFFFFFFFFull) == 0) return CLASS_INFINITE;
  return (bits >> 51 & 1) ? CLASS_QUIET_NAN : CLASS_SIGNALLING_NAN;
}

static double quiet(double value) {
  uint64_t bits = bitsOf(value) | 1ull << 51;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* Whether a finite value is a whole number, and whether it is an odd one. */
static int isWhole(double value) {
  uint64_t bits = bitsOf(value);
  int exponent = (int)(bits >> 52 & 0x7FF) - 1075;
  if (exponent >= 0) return 1;
  if (exponent < -52) return (bits << 1) == 0;
  return (bits & ((1ull << -exponent) - 1)) == 0;
}

static int isOddWhole(double value) {
  uint64_t bits = bitsOf(value);
  int exponent = (int)(bits >> 52 & 0x7FF) - 1075;
  if (!isWhole(value) || exponent > 0 || exponent < -52) return 0;
  uint64_t significand = (bits & 0xFFFFFFFFFFFFFull) | 1ull << 52;
  return (significand >> -exponent & 1) != 0;
}

static int recordType(uint32_t id, uint32_t kind, double x) {
  switch (kind) {
    case KIND_GAMMA_DOMAIN:
    case KIND_POW_ZERO:
    case KIND_ATAN2_ZEROS:
      return TYPE_DOMAIN;
    case KIND_TOTAL_LOSS:
      return TYPE_TOTAL_LOSS;
    case KIND_UNDERFLOW:
      return TYPE_UNDERFLOW;
    case KIND_OVERFLOW:
      return TYPE_OVERFLOW;
    default:
      break;
  }
  if (id == ID_LOG || id == ID_LOG10) return x == 0 ? TYPE_SINGULARITY : x < 0 ? TYPE_DOMAIN : TYPE_OTHER;
  return TYPE_OTHER;
}

typedef struct {
  double value;
  int errnoValue;
} MathDefault;

static MathDefault result(double value, int errnoValue) {
  MathDefault d = {value, errnoValue};
  return d;
}

/* pow's default when neither argument is a NaN. */
static MathDefault powDefault(uint32_t kind, double x, double y) {
  if (_ClassifyDouble(y) == CLASS_INFINITE) {
    double magnitude = x < 0 ? -x : x;
    if (magnitude == 1) return result(_dposqnan, CRT_EDOM);
    if (x > 1) return y > 0 ? result(_infinity, CRT_ERANGE) : result(0.0, ERRNO_UNCHANGED);
    if (x > 0) return y > 0 ? result(0.0, ERRNO_UNCHANGED) : result(_infinity, CRT_ERANGE);
    return result(0.0, CRT_EDOM);
  }
  if (y == 0) return x == 0 || _ClassifyDouble(x) == CLASS_INFINITE ? result(0.0, CRT_EDOM) : result(1.0, 0);
  if (y == 1) return result(x, ERRNO_UNCHANGED);
  if (x == 0) return result(0.0, y < 0 ? CRT_EDOM : ERRNO_UNCHANGED);
  /* The sign of a negative x's infinity is that of x^y: negative only for an
     odd whole y. */
  double overflow = x < 0 && isOddWhole(y) ? _CrtDoubleNegInfinity : _infinity;
  if (x < 0 && y < 0) {
    if (y < -2147483647.0 || !isWhole(y)) return result(0.0, CRT_EDOM);
    return result(x < -1 ? 0.0 : overflow, CRT_ERANGE);
  }
  if (kind == KIND_UNDERFLOW) return result(0.0, CRT_ERANGE);
  if (kind == KIND_OVERFLOW) return result(overflow, CRT_ERANGE);
  if (x == _infinity) return result(_infinity, CRT_ERANGE);
  return result(0.0, CRT_EDOM);
}

/* The default result and errno of a function by its id, the arguments being
   no NaNs. */
static MathDefault defaultOf(uint32_t id, uint32_t kind, double x, double y) {
  switch (id) {
    case ID_LOG:
    case ID_LOG10:
      return x == 0 ? result(_CrtDoubleNegInfinity, CRT_ERANGE) : result(_CrtDoubleIndefinite, CRT_EDOM);
    case ID_EXP:
      return result(x < 0 ? 0.0 : _infinity, CRT_ERANGE);
    case ID_POW:
      return powDefault(kind, x, y);
    case ID_ASIN:
    case ID_ACOS:
    case ID_ATAN2:
    case ID_SQRT:
    case ID_FMOD:
      return result(0.0, CRT_EDOM);
    case ID_SIN:
    case ID_COS:
    case ID_TAN:
      return result(_dposqnan, CRT_ERANGE);
    case ID_SINH:
      return result(x < 0 ? _CrtDoubleNegInfinity : _infinity, CRT_ERANGE);
    case ID_COSH:
      return result(_infinity, CRT_ERANGE);
    case ID_GAMMA:
      return x < 0 ? result(_CrtDoubleIndefinite, CRT_EDOM) : result(_infinity, CRT_ERANGE);
    case ID_ERF:
      /* erf of a tiny argument is tiny: an underflow gives a zero of its sign. */
      if (kind == KIND_UNDERFLOW) return result(x < 0 ? -0.0 : 0.0, CRT_ERANGE);
      return result(_dposqnan, ERRNO_NO_MATH_RESULT);
    case ID_ERFC:
      if (x < 0) return result(2.0, ERRNO_UNCHANGED);
      return result(0.0, kind == KIND_UNDERFLOW ? CRT_ERANGE : ERRNO_UNCHANGED);
    case ID_LDEXP:
      if (kind == KIND_OVERFLOW) return result(x < 0 ? _CrtDoubleNegInfinity : _infinity, CRT_ERANGE);
      if (kind == KIND_UNDERFLOW) return result(0.0, CRT_ERANGE);
      return result(_dposqnan, CRT_EDOM);
    case ID_CEIL:
    case ID_FLOOR:
    case ID_FREXP:
    case ID_MODF:
      return result(_dposqnan, CRT_EDOM);
    case ID_HYPOT:
      return result(kind == KIND_OVERFLOW ? _infinity : 0.0, CRT_ERANGE);
    default:
      return result(_dposqnan, ERRNO_NO_MATH_RESULT);
  }
}

/* A NaN among the arguments becomes the result, quiet: a signalling one
   first, the first argument before the second. */
static int nanArgument(const MathRecord* r, int secondIsDouble, double* value) {
  int first = _ClassifyDouble(r->arg1), second = secondIsDouble ? _ClassifyDouble(r->arg2) : CLASS_FINITE;
  if (first == CLASS_SIGNALLING_NAN) *value = r->arg1;
  else if (second == CLASS_SIGNALLING_NAN) *value = r->arg2;
  else if (first == CLASS_QUIET_NAN) *value = r->arg1;
  else if (second == CLASS_QUIET_NAN) *value = r->arg2;
  else return 0;
  *value = quiet(*value);
  return 1;
}

/* The x87 stack registers, for the statements that reset the x87. */
#define X87_STACK "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

static void resetMasked(void) { __asm__ volatile("fninit" : : : "memory", X87_STACK); }

static void resetWith(uint16_t control) {
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(control) : "memory", X87_STACK);
}

static uint16_t controlWord(void) {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

/* The state's control word is its first; the result becomes its ST(0), with
   the exception flags clear. */
static void placeResult(uint8_t* state, double value) {
  uint16_t control = (uint16_t)(state[0] | state[1] << 8);
  __asm__ volatile("fninit\n\tfldl %1\n\tfnclex\n\tfldcw %2\n\tfnsave %0"
                   : "=m"(*(uint8_t(*)[108])state)
                   : "m"(value), "m"(control)
                   : "memory", X87_STACK);
}

static int callHook(MathRecord* r, uint32_t kind, uint32_t id, uint8_t* state) {
  resetWith((uint16_t)(state[0] | state[1] << 8));
  int taken = (int)_CrtCallProgram3((void*)_CrtMatherrHook, (uint32_t)r, kind, id);
  uint16_t control = controlWord();
  resetMasked();
  state[0] = (uint8_t)control;
  state[1] = (uint8_t)(control >> 8);
  return taken;
}

void _MathErrorFixup(uint32_t functionId, uint32_t kind, void* frame, void* x87State) {
  resetMasked();
  uint8_t* slots = (uint8_t*)frame + 8;
  uint8_t* state = x87State;
  uint32_t id = functionId < MATH_FUNCTIONS ? functionId : 2;
  int second = secondArguments[id];
  MathRecord r;
  memcpy(&r.arg1, slots, sizeof r.arg1);
  r.type = recordType(id, kind, r.arg1);
  r.name = mathNames[id];
  r.arg2 = 0.0;
  if (second != SECOND_NONE) memcpy(&r.arg2, slots + 8, sizeof r.arg2);
  r.retval = 0.0;
  double value = 0.0;
  int errnoValue = ERRNO_UNCHANGED;
  if (callHook(&r, kind, id, state) != 0) {
    value = r.retval;
  } else {
    errnoValue = CRT_EDOM;
    if (!nanArgument(&r, second == SECOND_DOUBLE, &value)) {
      MathDefault d = defaultOf(id, kind, r.arg1, r.arg2);
      value = d.value;
      errnoValue = d.errnoValue;
    }
    void* pointer;
    memcpy(&pointer, slots + 8, sizeof pointer);
    if (id == ID_MODF) memcpy(pointer, slots, sizeof(double));
    if (id == ID_FREXP) *(int*)pointer = 0;
  }
  placeResult(state, value);
  if (errnoValue != ERRNO_UNCHANGED) *_errno() = errnoValue;
}

/* The math trap behind _Lib_excpt: the fixup for the math function whose
   floating-point fault this is, then the function's return to its caller with
   the result in ST(0). */
uint32_t _MathTrap(uint32_t functionId, VtxExceptionReport* report, VtxContext* context) {
  if ((context->flags & VTX_CONTEXT_FLOATING_POINT) == 0) return 0;
  uint32_t kind = report->code == VTX_EXC_FLOAT_DIVIDE_BY_ZERO ? KIND_DIVIDE_BY_ZERO
                  : report->code == VTX_EXC_FLOAT_OVERFLOW     ? KIND_OVERFLOW
                  : report->code == VTX_EXC_FLOAT_UNDERFLOW    ? KIND_UNDERFLOW
                                                               : KIND_OTHER;
  uint32_t* frame = (uint32_t*)context->ebp;
  _MathErrorFixup(functionId, kind, frame, context->floatState);
  context->esp = (uint32_t)(frame + 2);
  context->ebp = frame[0];
  context->eip = frame[1];
  return (uint32_t)-1;
}
