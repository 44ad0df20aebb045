/* A switch-driven stack machine running a counting loop of 5,000,000 turns. */
int printf(const char *format, ...);

enum { PUSH, LOAD, STORE, ADD, SUB, MUL, AND, JNZ, HALT };

/* The operand of JNZ is an index into this array: 8 is the LOAD 1 that opens the loop, just after
   the eight ints that set n and sum. */
static const int program[] = {
    PUSH, 5000000, STORE, 0,           /* n = 5000000 */
    PUSH, 0, STORE, 1,                 /* sum = 0 */
    LOAD, 1, LOAD, 0, PUSH, 3, MUL, ADD, PUSH, 0xFFFFFF, AND, STORE, 1, /* sum = (sum + 3n) & mask */
    LOAD, 0, PUSH, 1, SUB, STORE, 0,   /* n = n - 1 */
    LOAD, 0, JNZ, 8,                   /* while n */
    LOAD, 1, HALT,
};

static long run(const int *code)
{
    /* At most three values are stacked at once: sum, n and 3, just before MUL. The mask keeps sum
       + 3n below 32 million, so it fits a 32-bit long. */
    long stack[16], memory[4];
    int sp = 0, pc = 0;
    for (;;) {
        switch (code[pc++]) {
        case PUSH: stack[sp++] = code[pc++]; break;
        case LOAD: stack[sp++] = memory[code[pc++]]; break;
        case STORE: memory[code[pc++]] = stack[--sp]; break;
        case ADD: sp--; stack[sp - 1] += stack[sp]; break;
        /* The right operand is on top: LOAD 0, PUSH 1, SUB leaves n - 1. */
        case SUB: sp--; stack[sp - 1] -= stack[sp]; break;
        case MUL: sp--; stack[sp - 1] *= stack[sp]; break;
        case AND: sp--; stack[sp - 1] &= stack[sp]; break;
        /* pc stands on the operand here; a zero has to step over it, or the jump target would run
           as an opcode. */
        case JNZ: if (stack[--sp]) pc = code[pc]; else pc++; break;
        case HALT: return stack[sp - 1];
        default: return -1;
        }
    }
}

int main(void)
{
    printf("%ld\n", run(program));
    return 0;
}
