// The x87 stack pass over hand-made pieces: every piece runs twice on numbers, once as
// the virtual-register program it was written as and once as the stack code the pass
// made of it, and both must store, compare, pass and return the same values, with the
// stack never above eight values and empty at the piece's end.
#include "regalloc/x87_stack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

#include "model/module_tables.h"
#include "regalloc/register_test_support.h"

namespace {

using Cell = std::pair<const SymbolEntry*, int32_t>;
using Memory = std::map<Cell, uint8_t>;

// Values compare by their 80 bits, so that NaNs and signed zeros count as themselves.
bool sameValue(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// Memory is kept byte by byte under (symbol, offset), so stores of different widths overlap as
// they do in a frame: a 4-byte store at -16 after an 8-byte one there replaces the cells -16 to
// -13 and leaves -12 to -9.
void writeBytes(Memory& memory, Cell at, const void* bytes, int size) {
  for (int i = 0; i < size; ++i) memory[{at.first, at.second + i}] = static_cast<const uint8_t*>(bytes)[i];
}
// A cell that was not written before reads as 0, and the lookup inserts it, which is why the
// memory is not const here. Such cells then take part in the comparison of the two runs.
void readBytes(Memory& memory, Cell at, void* bytes, int size) {
  for (int i = 0; i < size; ++i) static_cast<uint8_t*>(bytes)[i] = memory[{at.first, at.second + i}];
}
// The conversion to float or double does the rounding that a store of 4 or 8 bytes does, so a
// value that went through too narrow a store differs afterwards. Any other size stands for the
// 10-byte format.
void writeFloat(Memory& memory, Cell at, long double value, int size) {
  if (size == 4) {
    float f = float(value);
    writeBytes(memory, at, &f, 4);
  } else if (size == 8) {
    double d = double(value);
    writeBytes(memory, at, &d, 8);
  } else {
    // Just the 10 bytes that carry the value are stored; the padding of a long double has no
    // defined contents and would make equal values differ.
    writeBytes(memory, at, &value, 10);
  }
}
long double readFloat(Memory& memory, Cell at, int size) {
  if (size == 4) {
    float f;
    readBytes(memory, at, &f, 4);
    return f;
  }
  if (size == 8) {
    double d;
    readBytes(memory, at, &d, 8);
    return d;
  }
  long double value = 0;
  readBytes(memory, at, &value, 10);
  return value;
}
// FIST rounds to nearest; what no integer of the size holds is the integer indefinite.
void writeInteger(Memory& memory, Cell at, long double value, int size) {
  // The limits lie slightly under 2^63 (about 9.223e18) and 2^31 (2147483648), so a value in the
  // gap counts as indefinite too. Both runs convert here, so they agree on it. The test also keeps
  // the cast to int64_t within its range, outside which it is undefined.
  long double limit = size == 8 ? 9.2e18L : 2.1e9L;
  int64_t integer = std::isfinite(value) && std::fabs(value) < limit ? int64_t(std::nearbyintl(value))
                                                                     : (size == 8 ? INT64_MIN : INT32_MIN);
  if (size == 8) writeBytes(memory, at, &integer, 8);
  else {
    int32_t low = int32_t(integer);
    writeBytes(memory, at, &low, size);
  }
}
long double readInteger(Memory& memory, Cell at, int size) {
  if (size == 8) {
    int64_t integer;
    readBytes(memory, at, &integer, 8);
    return (long double)integer;
  }
  int32_t integer = 0;
  readBytes(memory, at, &integer, size);
  return integer;
}

// The popping, plain and integer-memory forms share one calculation, because fetching the operand
// and popping are left to the caller. With d = 2 and s = 5, OPC_FSUB gives -3 and OPC_FSUBR gives
// 3.
long double applyOperation(uint8_t opcode, long double d, long double s) {
  switch (opcode) {
    case OPC_FADD: case OPC_FADDP: case OPC_FIADD: return d + s;
    case OPC_FMUL: case OPC_FMULP: case OPC_FIMUL: return d * s;
    case OPC_FSUB: case OPC_FSUBP: case OPC_FISUB: return d - s;
    case OPC_FSUBR: case OPC_FSUBRP: case OPC_FISUBR: return s - d;
    case OPC_FDIV: case OPC_FDIVP: case OPC_FIDIV: return d / s;
    case OPC_FDIVR: case OPC_FDIVRP: case OPC_FIDIVR: return s / d;
    default: ADD_FAILURE() << "no operation " << int(opcode); return 0;
  }
}
// The range tests depend on the numeric order of the opcode constants: a new opcode numbered
// between two ends counts as arithmetic here, and applyOperation then fails the test in its
// default case.
bool isArithmetic(uint8_t opcode) {
  return (opcode >= OPC_FADD && opcode <= OPC_FADDP) || (opcode >= OPC_FDIV && opcode <= OPC_FDIVRP) ||
         opcode == OPC_FMUL || opcode == OPC_FMULP || (opcode >= OPC_FSUB && opcode <= OPC_FSUBRP) ||
         opcode == OPC_FIADD || opcode == OPC_FIMUL || opcode == OPC_FISUB || opcode == OPC_FISUBR ||
         opcode == OPC_FIDIV || opcode == OPC_FIDIVR;
}
// Decides how the memory operand's bytes are read: these opcodes take an integer, the other
// arithmetic opcodes a floating value.
bool isIntegerMemoryOperation(uint8_t opcode) {
  return opcode == OPC_FIADD || opcode == OPC_FIMUL || opcode == OPC_FISUB || opcode == OPC_FISUBR ||
         opcode == OPC_FIDIV || opcode == OPC_FIDIVR;
}
bool pops(uint8_t opcode) { return instructionTable[opcode].effectFlags & EFFECT_POPS; }

// What a callee does with its arguments: a result and a second result from them.
long double calleeResult(const std::vector<long double>& arguments, int which) {
  // Each argument is weighted by its position, so arguments passed in the wrong order change the
  // result: {2, 3} gives 1000 + 2 + 6 = 1008, {3, 2} gives 1007. The start value differs for the
  // second result, so exchanged results show up too.
  long double result = 1000 + which;
  for (size_t k = 0; k < arguments.size(); ++k) result += (long double)(k + 1) * arguments[k];
  return result;
}

// What a piece did that the other run must repeat.
struct Outcome {
  // The final bytes of the variables and, in the stack run, of the spill temporaries as well.
  Memory memory;
  // The operand pairs in program order, first operand first; the condition that a later flag test
  // draws from them is not recorded.
  std::vector<std::pair<long double, long double>> compares;
  // One list for each call or jump made as a call, in the order of the implicit slots from 8 on.
  std::vector<std::vector<long double>> callArguments;
  // The value of slot 6, which a return wants in ST(0), comes first, then that of slot 7.
  std::vector<long double> returned;
};

// The fixture builds a piece with its static helpers, which append to the global instruction list,
// then runPass interprets it, runs the pass over the same nodes and interprets the result, and
// expectSameOutcome compares the two records. Variables must be made before the run, since their
// initial bytes go into initialMemory_, from which both runs start.
class X87StackTest : public RegisterWalkTest {
 protected:
  // Tests that go through several cases call TearDown and SetUp between them, so everything a
  // piece leaves behind is cleared here. The entries of variables_ are handed out again from the
  // first one, and old cells in initialMemory_ would otherwise show through under the same symbol.
  void SetUp() override {
    RegisterWalkTest::SetUp();
    optionValues[OPTION_EVERY_LINE] = 0;
    for (SymbolEntry& f : callees_) f = {};
    for (SymbolEntry& x : variables_) x = {};
    variableCount_ = 0;
    initialMemory_.clear();
    initialValues_.clear();
    swapAllowed_ = true;
  }
  // The options are global and outlive the fixture, so an option that a test turned on is turned
  // off again before the next test.
  void TearDown() override {
    optionValues[OPTION_EVERY_LINE] = 0;
    RegisterWalkTest::TearDown();
  }

  // A floating variable of the frame, with its initial value.
  SymbolEntry* frameVariable() {
    // Each variable gets its own 16 bytes, the first at -16, the second at -32, so a 10-byte value
    // fits. Instructions keep pointers to these entries, and at most sixteen can be handed out
    // between two SetUp calls.
    SymbolEntry* x = &variables_[variableCount_++];
    x->storageClass = STORAGE_AUTOMATIC;
    x->related = &procedure;
    x->nestingLevel = procedure.nestingLevel;
    x->offset = -16 * variableCount_;
    return x;
  }
  // A size above 10 means a long double variable: it takes 16 bytes of the frame, and 10 of them
  // hold the value. The initial value is rounded to the size, so 1.0L / 3 in an 8-byte variable is
  // the double nearest to it.
  SymbolEntry* variable(int32_t size, long double initial) {
    SymbolEntry* x = frameVariable();
    x->size = uint32_t(size);
    x->dataType = 11;
    writeFloat(initialMemory_, {x, x->offset}, initial, size > 10 ? 10 : size);
    return x;
  }
  SymbolEntry* integerVariable(int32_t initial) {
    SymbolEntry* x = frameVariable();
    x->size = 4;
    x->dataType = 5;
    writeBytes(initialMemory_, {x, x->offset}, &initial, 4);
    return x;
  }
  static VirtualRegister* x87() { return newVirtualRegister(RC_X87); }
  // The value just loaded is an unchanged copy of the variable until it is written.
  static VirtualRegister* markCopy(VirtualRegister* v, SymbolEntry* home) {
    // The home has to hold exactly this value for as long as the flag stands, because the pass may
    // drop a flagged value and load it again from there.
    v->memorySymbol = home;
    v->registerFlags |= VR_MEMORY_VALUE;
    return v;
  }

  // Direction 0 reads the variable, 1 writes it. The displacement repeats the variable's offset,
  // and the pair of symbol and displacement is the address that both interpreters use; the frame
  // register as base plays no part in them.
  static InstructionNode* memoryOp(uint8_t opcode, uint8_t direction, VirtualRegister* v, SymbolEntry* x, int size) {
    InstructionNode* n = appendInstruction(opcode, direction, KIND1_REGISTER, FirstOperand(v), OPK_BASE_DISP, x,
                                           frameRegisterNode, x->offset);
    n->operandSize = uint8_t(size);
    return n;
  }
  static InstructionNode* load(VirtualRegister* v, SymbolEntry* x) {
    return memoryOp(OPC_FLD, 0, v, x, x->size > 10 ? 10 : int(x->size));
  }
  static InstructionNode* loadInteger(VirtualRegister* v, SymbolEntry* x) { return memoryOp(OPC_FILD, 0, v, x, 4); }
  // The cut to 10 bytes applies to OPC_FST alone; an integer store takes the size of its target as
  // it is.
  static InstructionNode* store(VirtualRegister* v, SymbolEntry* x, uint8_t opcode = OPC_FST) {
    return memoryOp(opcode, 1, v, x, opcode == OPC_FST && x->size > 10 ? 10 : int(x->size));
  }
  // For arithmetic, a is both the first operand and the destination, a := a op b. For OPC_FLD, a
  // is the new value and b the one that is copied.
  static InstructionNode* onRegisters(uint8_t opcode, VirtualRegister* a, VirtualRegister* b) {
    return appendRegisterInstruction(opcode, KIND1_REGISTER, FirstOperand(a), nullptr, b, 0);
  }
  static InstructionNode* unary(uint8_t opcode, VirtualRegister* a) {
    return appendInstruction(opcode, 0, KIND1_REGISTER, FirstOperand(a), OPK_NONE, nullptr, nullptr, 0);
  }
  // The relation travels with the FUCOM, and the status word goes into a new word register as
  // implicit operand 0 of the FSTSW. The interpreters record the operands at the FUCOM and do
  // nothing for the FSTSW.
  static void compare(VirtualRegister* a, VirtualRegister* b, uint8_t relation = OP_EQU) {
    appendRegisterInstruction(OPC_FUCOM, KIND1_REGISTER, FirstOperand(a), nullptr, b, relation);
    VirtualRegister* ax = newVirtualRegister(RC_WORD);
    InstructionNode* status = appendInstruction(OPC_FSTSW_AX, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
    setImplicitOperand(status, 0, ax);
  }
  SymbolEntry* callee(uint8_t linkage) {
    // Four entries are used in turn, so a fifth callee takes over the first entry, and its linkage
    // then holds for both calls. This stays consistent because the pass and the stack run begin
    // after the whole piece is built.
    SymbolEntry* f = &callees_[calleeCount_++ % 4];
    f->linkage = linkage;
    f->storageClass = STORAGE_EXTERNAL_REFERENCE;
    return f;
  }
  // A call with x87 arguments in slots 8.. and results in slots 6 and 7.
  static InstructionNode* call(SymbolEntry* f, std::vector<VirtualRegister*> arguments, VirtualRegister* result,
                               VirtualRegister* second = nullptr) {
    InstructionNode* n = appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS, f, nullptr, 0);
    attachImplicitOperands(n);
    // The readers stop at the first empty slot and look no further than slot 14, so the arguments
    // must fill the slots without a gap and number at most seven.
    for (size_t k = 0; k < arguments.size(); ++k) setImplicitOperand(n, 8 + int(k), arguments[k]);
    if (second) setImplicitOperand(n, 7, second);
    if (result) setImplicitOperand(n, 6, result);
    return n;
  }
  // A second result needs a first one: the stack run counts no results at all when slot 6 is
  // empty.
  static InstructionNode* ret(VirtualRegister* r1, VirtualRegister* r2 = nullptr) {
    InstructionNode* n = appendInstruction(OPC_RET, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0);
    attachImplicitOperands(n);
    if (r1) setImplicitOperand(n, 6, r1);
    if (r2) setImplicitOperand(n, 7, r2);
    return n;
  }
  // values[k] is the value that has to stand in ST(k), so the list names the stack from the top
  // down, the reverse of the order in hardwareStack.
  static InstructionNode* regasfp(std::vector<VirtualRegister*> values, int32_t subKind = 0) {
    InstructionNode* n = appendInstruction(OPC_REGASFP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, subKind);
    attachImplicitOperands(n);
    for (size_t k = 0; k < values.size(); ++k) setWrittenImplicitOperand(n, int(k), values[k]);
    return n;
  }

  // The piece as written, run on virtual registers; then the pass, and the stack code run
  // from the hardware stack given (bottom first) with the same memory.
  void runPass(const std::vector<long double>& hardwareStack = {}) {
    // The virtual run has to come first, because the pass rewrites the very instructions that it
    // reads. The final memory of this run is not passed on: the stack run starts again from
    // initialMemory_.
    expected_ = runVirtual();
    saveUseCounts();
    allocateX87Stack();
    EXPECT_EQ(x87StackDepth, x87EmptyDepth);
    actual_ = runStack(hardwareStack);
  }
  void expectSameOutcome() {
    // The loop goes over the expected cells alone, because the stack code also writes spill
    // temporaries, which the virtual program knows nothing of.
    for (const auto& [cell, byte] : expected_.memory) {
      EXPECT_EQ(actual_.memory[cell], byte) << "memory at " << cell.second << " byte";
    }
    // The sizes are asserted before the loops, since the loops index both records by the expected
    // count.
    ASSERT_EQ(actual_.compares.size(), expected_.compares.size());
    for (size_t i = 0; i < expected_.compares.size(); ++i) {
      auto [a, b] = expected_.compares[i];
      auto [x, y] = actual_.compares[i];
      bool same = sameValue(a, x) && sameValue(b, y);
      // When the pass may exchange the operands of a compare, the pair is accepted in either
      // order. That the flag test was changed to match is not seen here;
      // ARewrittenFlagTestCountsTheStatusWordsUses looks at that.
      bool exchanged = swapAllowed_ && sameValue(a, y) && sameValue(b, x);
      EXPECT_TRUE(same || exchanged) << "compare " << i;
    }
    ASSERT_EQ(actual_.callArguments.size(), expected_.callArguments.size());
    for (size_t i = 0; i < expected_.callArguments.size(); ++i) {
      ASSERT_EQ(actual_.callArguments[i].size(), expected_.callArguments[i].size());
      for (size_t k = 0; k < expected_.callArguments[i].size(); ++k)
        EXPECT_TRUE(sameValue(actual_.callArguments[i][k], expected_.callArguments[i][k])) << "call " << i << " argument " << k;
    }
    ASSERT_EQ(actual_.returned.size(), expected_.returned.size());
    for (size_t i = 0; i < expected_.returned.size(); ++i)
      EXPECT_TRUE(sameValue(actual_.returned[i], expected_.returned[i])) << "returned " << i;
  }

  // Interprets the piece in list order with one number for each virtual register; branches are not
  // followed. Popping opcodes behave like plain ones here, as there is no stack. REGASFP and FSTP
  // between registers change nothing, so values that a REGASFP declares at the entry must be given
  // in initialValues_.
  Outcome runVirtual() {
    Outcome out{initialMemory_, {}, {}, {}};
    std::map<const VirtualRegister*, long double> values = initialValues_;
    // Integer registers hold raw dwords, apart from the floating values, so that a float moved in
    // pieces keeps its bits.
    std::map<const VirtualRegister*, uint32_t> words;
    for (const InstructionNode* n : instructions()) {
      VirtualRegister* a = n->kind1 == KIND1_REGISTER ? n->operand1.reg : nullptr;
      VirtualRegister* b = n->kind2 == KIND2_REGISTER ? n->base : nullptr;
      Cell at{n->symbol, n->displacement};
      bool memory = kindFlagsOf(n->kind2) & OKF_MEMORY;
      uint8_t op = n->opcode;
      if (op == OPC_FLD) values[a] = b ? values[b] : readFloat(out.memory, at, n->operandSize);
      else if (op == OPC_FILD) values[a] = readInteger(out.memory, at, n->operandSize);
      else if (op == OPC_FLDZ) values[a] = 0;
      else if ((op == OPC_FST || op == OPC_FSTP) && memory) writeFloat(out.memory, at, values[a], n->operandSize);
      else if (op == OPC_FIST || op == OPC_FISTP) writeInteger(out.memory, at, values[a], n->operandSize);
      else if (op == OPC_FCHS) values[a] = -values[a];
      else if (op == OPC_FABS) values[a] = std::fabs(values[a]);
      else if (op == OPC_FUCOM) out.compares.push_back({values[a], values[b]});
      else if (isArithmetic(op)) {
        // A register operand comes first in the choice; otherwise the opcode decides whether the
        // bytes in memory are an integer or a floating value.
        long double s = b ? values[b] : isIntegerMemoryOperation(op) ? readInteger(out.memory, at, n->operandSize)
                                                                   : readFloat(out.memory, at, n->operandSize);
        values[a] = applyOperation(op, values[a], s);
      } else if (op == OPC_MOV && n->direction == 0) {
        readBytes(out.memory, at, &words[a], 4);
      } else if (op == OPC_MOV) {
        writeBytes(out.memory, at, &words[a], 4);
      } else if (op == OPC_CALL || (op == OPC_JMP && n->implicitOperands)) {
        // The arguments are collected before the results are set, so a register that serves as
        // both is read with its old value. A JMP to a label has no implicit operands and does not
        // come here.
        std::vector<long double> arguments;
        for (int k = 8; k <= 14 && n->implicitOperands->slots[k]; ++k) arguments.push_back(values[n->implicitOperands->slots[k]]);
        out.callArguments.push_back(arguments);
        for (int which = 0; which < 2; ++which)
          if (VirtualRegister* r = n->implicitOperands->slots[6 + which]) values[r] = calleeResult(arguments, which);
      } else if (op == OPC_RET && n->implicitOperands) {
        for (int slot = 6; slot <= 7; ++slot)
          if (VirtualRegister* r = n->implicitOperands->slots[slot]) out.returned.push_back(values[r]);
      }
    }
    return out;
  }

  // Interprets the same list as a machine with a real register stack: operands are found by their
  // distance from the top, and virtual registers serve only to tell the integer registers of dword
  // moves apart. Broken stack rules are reported as failures and the run goes on.
  Outcome runStack(const std::vector<long double>& hardwareStack) {
    Outcome out{initialMemory_, {}, {}, {}};
    std::vector<long double> st = hardwareStack;  // back() is ST(0)
    std::map<const VirtualRegister*, uint32_t> words;
    // The reference holds until the next push or pop, which may move the vector's contents. For an
    // empty register the failure is recorded and a dummy is handed out, so that the rest of the
    // piece can still be run.
    auto reg = [&](int i) -> long double& {
      static long double none = 0;
      if (i < 0 || size_t(i) >= st.size()) {
        ADD_FAILURE() << "ST(" << i << ") is empty";
        return none;
      }
      // With three values on the stack, ST(0) is st[2] and ST(2) is st[0].
      return st[st.size() - 1 - size_t(i)];
    };
    // The value comes as a copy, so that push(reg(i)) is not left with a reference into a vector
    // that grows.
    auto push = [&](long double v) {
      st.push_back(v);
      EXPECT_LE(st.size(), 8u) << "more than eight values";
    };
    auto pop = [&] {
      if (st.empty()) ADD_FAILURE() << "pop of an empty stack";
      else st.pop_back();
    };
    int step = 0;
    for (const InstructionNode* n : instructions()) {
      ++step;
      uint8_t op = n->opcode;
      Cell at{n->symbol, n->displacement};
      bool memory = kindFlagsOf(n->kind2) & OKF_MEMORY;
      // After the pass, x87 instructions must name stack registers alone. FSTSW AX is left out of
      // the check because its operand is an integer register.
      if (isX87Opcode(op) && op != OPC_FSTSW_AX) {
        EXPECT_FALSE(n->kind1 == KIND1_REGISTER && n->operand1.reg) << "step " << step << " keeps a virtual register";
        EXPECT_FALSE(n->kind2 == KIND2_REGISTER && n->base) << "step " << step << " keeps a virtual register";
      }
      // An instruction without a register as first operand means ST(0). For a missing second
      // operand the index is -1, which reg reports as an empty register when something uses it.
      int first = n->kind1 == KIND1_REGISTER ? n->register1 - REG_ST0 : 0;
      int second = n->kind2 == KIND2_REGISTER ? n->physicalBase - REG_ST0 : -1;
      if (op == OPC_FLD) push(memory ? readFloat(out.memory, at, n->operandSize) : reg(second));
      else if (op == OPC_FILD) push(readInteger(out.memory, at, n->operandSize));
      else if (op == OPC_FLDZ) push(0);
      else if (op == OPC_FST || op == OPC_FSTP) {
        // The store is made before the pop, so ST(i) counts from the old top: FSTP ST(1) with 5
        // above 3 writes 5 over the 3, and the pop leaves 5 on top. FSTP ST(0) merely discards the
        // top.
        if (memory) writeFloat(out.memory, at, reg(0), n->operandSize);
        else reg(second) = reg(0);
        if (op == OPC_FSTP) pop();
      } else if (op == OPC_FIST || op == OPC_FISTP) {
        writeInteger(out.memory, at, reg(0), n->operandSize);
        if (op == OPC_FISTP) pop();
      } else if (op == OPC_FXCH) std::swap(reg(0), reg(first));
      else if (op == OPC_FCHS) reg(0) = -reg(0);
      else if (op == OPC_FABS) reg(0) = std::fabs(reg(0));
      else if (op == OPC_FUCOM || op == OPC_FUCOMP || op == OPC_FUCOMPP) {
        // FUCOMPP names no second operand, it compares with ST(1). The pair is recorded before the
        // one or two pops, which would shift the indexes.
        out.compares.push_back({reg(0), reg(op == OPC_FUCOMPP ? 1 : second)});
        if (op != OPC_FUCOM) pop();
        if (op == OPC_FUCOMPP) pop();
      } else if (isArithmetic(op)) {
        if (memory) {
          long double s = isIntegerMemoryOperation(op) ? readInteger(out.memory, at, n->operandSize)
                                                       : readFloat(out.memory, at, n->operandSize);
          reg(0) = applyOperation(op, reg(0), s);
        } else {
          // Direction 1 makes the second operand the destination. FSUBP into ST(1) with 2 above 5
          // computes 5 - 2 = 3 in ST(1), and the pop leaves the 3 on top; popping first would make
          // ST(1) mean another value.
          int d = n->direction ? second : first, s = n->direction ? first : second;
          reg(d) = applyOperation(op, reg(d), reg(s));
          if (pops(op)) pop();
        }
      } else if (op == OPC_MOV && n->direction == 0) {
        readBytes(out.memory, at, &words[n->operand1.reg], 4);
      } else if (op == OPC_MOV) {
        writeBytes(out.memory, at, &words[n->operand1.reg], 4);
      } else if (op == OPC_CALL || (op == OPC_JMP && n->implicitOperands)) {
        std::vector<long double> arguments;
        // Popping after each read brings the next argument to ST(0), so the arguments have to
        // stand from the top down in slot order.
        for (int k = 8; k <= 14 && n->implicitOperands->slots[k]; ++k) {
          arguments.push_back(reg(0));
          pop();
        }
        out.callArguments.push_back(arguments);
        const LinkageRecord* linkage = calledLinkage(n);
        // What is left after the arguments are gone are the values kept across the call, and there
        // may be no more of them than the callee's linkage preserves. A call made as a jump may
        // leave none.
        EXPECT_LE(st.size(), op == OPC_JMP ? 0u : linkage->x87Preserved) << "step " << step << ": the callee clobbers values";
        // The second result is pushed first, so that the first one ends in ST(0). The pushes go
        // through the limit of eight, which is why a call with a result can keep no more than
        // seven values.
        for (int which = 1; which >= 0; --which)
          if (n->implicitOperands->slots[6 + which]) push(calleeResult(arguments, which));
      } else if (op == OPC_RET) {
        // The check is for an exact depth: a missing result and a left-over value both fail it.
        int results = n->implicitOperands && n->implicitOperands->slots[6] ? 1 + (n->implicitOperands->slots[7] != nullptr) : 0;
        EXPECT_EQ(st.size(), size_t(results)) << "a return leaves its results only";
        for (int i = 0; i < results && size_t(i) < st.size(); ++i) out.returned.push_back(reg(i));
        // The walk goes on with whatever is listed after the return, and that begins with an empty
        // stack.
        st.clear();
      } else if (op == OPC_REGASFP) {
        // REGASFP stands for no machine instruction; the pass has to replace it by exchanges or
        // drop it.
        ADD_FAILURE() << "a REGASFP is left";
      }
    }
    // A piece that hands a value to the piece after it fails this check, so the tests of such
    // pieces call the pass themselves and look at the opcodes.
    EXPECT_TRUE(st.empty()) << st.size() << " values left on the stack";
    return out;
  }
  // Another test by opcode number: the x87 opcodes are expected to lie together between these two.
  static bool isX87Opcode(uint8_t opcode) { return opcode >= OPC_FABS && opcode <= OPC_F2XM1; }
  static int countOf(uint8_t opcode) { return int(withOpcode(opcode).size()); }
  static void setGrouping(bool on) {
    for (bool& s : registerPassSwitches.x87Stack) s = on;
  }

  // Both runs copy it, so neither sees what the other stored.
  Memory initialMemory_;
  // Values that exist before the piece begins. The virtual run alone reads them; the stack run
  // gets the same values through the argument of runPass, bottom first.
  std::map<const VirtualRegister*, long double> initialValues_;
  Outcome expected_, actual_;
  // Whether a compare may come out with its operands exchanged. It has to follow the pass
  // switches, so a test that sets them with setGrouping sets this as well.
  bool swapAllowed_ = true;
  SymbolEntry callees_[4]{};
  int calleeCount_ = 0;
  SymbolEntry variables_[16]{};
  int variableCount_ = 0;
};

// Random pieces: loads, copies, arithmetic with register and memory operands, sign
// changes, compares, stores of every size, calls with and without x87 arguments, and a
// return; up to a dozen live values, so that the stack overflows into spills.
struct RandomPiece {
  std::mt19937 random;
  explicit RandomPiece(uint32_t seed) : random(seed) {}
  // Needs n above 0. The generator yields the same numbers for a seed with any standard library,
  // and the remainder keeps it so, which lets the seed in a failure message repeat these choices.
  int pick(int n) { return int(random() % uint32_t(n)); }
};

// The generator keeps a list of live values and takes its operands from it, so nothing is read
// before it is defined. Leaving the list means that the instruction just appended was the last
// use. At the end the remaining values are stored or returned.
TEST_F(X87StackTest, RandomPiecesComputeWhatTheirVirtualProgramsCompute) {
  constexpr uint8_t registerOps[] = {OPC_FADD, OPC_FSUB, OPC_FSUBR, OPC_FMUL, OPC_FDIV, OPC_FDIVR};
  for (uint32_t seed = 1; seed <= 1000; ++seed) {
    TearDown();
    SetUp();
    // Every third seed runs with the switches off, so both settings of the pass are covered.
    bool grouping = seed % 3 != 0;
    RandomPiece r(seed);
    // The variables have 4, 8 and 10 bytes of value. The 1/3 in long double precision differs
    // after a spill that keeps fewer than 80 bits.
    SymbolEntry* vars[5] = {variable(8, 1.25L), variable(4, 2.5L), variable(16, 1.0L / 3), variable(8, -0.75L),
                            variable(8, 3.0L)};
    SymbolEntry* integer = integerVariable(7);
    // The pieces store into these four alone. The variables that are loaded never change, so a
    // value marked as a copy of one goes on matching its home.
    SymbolEntry* out4 = variable(4, 0), *out8 = variable(8, 0), *out10 = variable(16, 0), *outInt = variable(8, 0);
    std::vector<VirtualRegister*> live;
    // Between 3 and 16 values may be live; a limit above eight lets the stack overflow.
    int maxLive = 3 + r.pick(14);
    int length = 10 + r.pick(60);
    auto anyLive = [&]() { return live[size_t(r.pick(int(live.size())))]; };
    // The value must be in the list, since erasing the end iterator is undefined. Callers that
    // picked two values therefore check that they differ before they retire the second.
    auto retire = [&](VirtualRegister* v) { live.erase(std::find(live.begin(), live.end(), v)); };
    for (int i = 0; i < length; ++i) {
      // With nothing live a load is the one possible step. At the limit the choices 0 to 3 fall
      // through to the arithmetic branch, whose test is action <= 6.
      int action = live.empty() ? 0 : r.pick(15);
      if (action <= 2 && int(live.size()) < maxLive) {
        SymbolEntry* x = vars[r.pick(5)];
        VirtualRegister* v = r.pick(8) == 0 ? newGlobalVirtualRegister(RC_X87) : x87();
        // The other branch loads in its init statement, so the load takes place whatever the pick
        // that follows decides; about half of these values are marked as copies.
        if (r.pick(6) == 0) loadInteger(v, integer);
        else if (load(v, x); r.pick(2) == 0) markCopy(v, x);
        live.push_back(v);
      } else if (action == 3 && int(live.size()) < maxLive) {
        VirtualRegister* v = x87();
        // The source is picked before v joins the list, so a value is never copied from itself.
        VirtualRegister* source = anyLive();
        onRegisters(OPC_FLD, v, source);
        if (r.pick(2) == 0) retire(source);
        live.push_back(v);
      } else if (action <= 6) {
        VirtualRegister* a = anyLive();
        uint8_t op = registerOps[r.pick(6)];
        // Just the first two variables, of 8 and 4 bytes, serve as memory operands, because x87
        // arithmetic has no form with an 80-bit one.
        SymbolEntry* x = vars[r.pick(2)];
        if (r.pick(3) == 0) memoryOp(op, 0, a, x, int(x->size));
        else onRegisters(op, a, anyLive());
        if (r.pick(3) == 0 && live.size() > 1) {  // the other operand's last use
          // The tail is the arithmetic instruction just appended. A memory operand yields no
          // register to retire, and a itself stays live because it holds the result.
          VirtualRegister* b = instructionListTail->kind2 == KIND2_REGISTER ? instructionListTail->base : nullptr;
          if (b && b != a) retire(b);
        }
      } else if (action == 7) {
        unary(r.pick(2) ? OPC_FCHS : OPC_FABS, anyLive());
      } else if (action == 8 && live.size() >= 2) {
        VirtualRegister* a = anyLive();
        VirtualRegister* b = anyLive();
        compare(a, b);
        if (r.pick(3) == 0) retire(a);
        if (b != a && r.pick(3) == 0) retire(b);
      } else if (action == 9) {
        VirtualRegister* v = anyLive();
        SymbolEntry* targets[] = {out4, out8, out10, outInt, outInt};
        int t = r.pick(5);
        store(v, targets[t], t == 3 ? OPC_FIST : t == 4 ? OPC_FIST : OPC_FST);
        // Narrows the store into the 8-byte target to 4 bytes, so both widths occur. They differ
        // for the pass: 4 bytes can be stored without a pop, 8 bytes only with FISTP.
        if (t == 3) instructionListTail->operandSize = 4;
        if (r.pick(2) == 0) retire(v);
      } else if (action == 10) {
        std::vector<VirtualRegister*> arguments;
        int count = r.pick(3);
        for (int k = 0; k < count && !live.empty(); ++k) {
          // A value that is not retired may be picked again, so one value can fill two argument
          // slots and then has to stand on the stack twice.
          VirtualRegister* v = anyLive();
          arguments.push_back(v);
          if (r.pick(3) != 0) retire(v);
        }
        VirtualRegister* result = r.pick(3) ? x87() : nullptr;
        uint8_t linkages[] = {LINKAGE_CODE_SYSTEM, LINKAGE_CODE_OPTLINK, LINKAGE_CODE_11};
        call(callee(linkages[r.pick(3)]), arguments, result);
        // A result that finds no room under the limit is stored at once, so that it has a use.
        if (result && int(live.size()) < maxLive) live.push_back(result);
        else if (result) store(result, out8);
      } else if (action == 11) {
        VirtualRegister* v = anyLive();
        store(v, out8);
        retire(v);
      } else if (action == 12) {
        std::vector<VirtualRegister*> layout = live;
        std::shuffle(layout.begin(), layout.end(), r.random);
        // Cutting the shuffled list leaves a random choice of one to eight live values in random
        // order. Those left out remain live and must still reach their later uses.
        layout.resize(size_t(1 + r.pick(std::min(int(layout.size()), 8))));
        regasfp(layout);
      } else if (action == 13) {
        VirtualRegister* v = anyLive();
        // Discards the value: the stack form is a pop, and the virtual run does nothing for it.
        onRegisters(OPC_FSTP, v, v);
        retire(v);
      } else if (action == 14 && int(live.size()) < maxLive) {
        VirtualRegister* v = x87();
        unary(OPC_FLDZ, v);
        live.push_back(v);
      }
    }
    if (!live.empty() && r.pick(2) == 0) {
      VirtualRegister* v = anyLive();
      // Takes the first live value that is not v. The others are stored before the return, because
      // a return may find nothing but its results on the stack.
      VirtualRegister* second = live.size() > 1 && r.pick(2) ? live[live[0] == v ? 1 : 0] : nullptr;
      for (VirtualRegister* other : live)
        if (other != v && other != second) store(other, out10);
      ret(v, second);
    } else {
      for (VirtualRegister* v : live) store(v, out8);
    }
    setGrouping(grouping);
    // With the switches off the pass has to leave the operand order of compares alone, so the
    // check is strict.
    swapAllowed_ = grouping;
    SCOPED_TRACE("seed " + std::to_string(seed));
    runPass();
    expectSameOutcome();
    // Later seeds would bury the first failure, whose number the trace shows.
    if (HasFailure()) break;
  }
}

// Instructions of the piece that store into a spill temporary or load from one.
int spillTraffic(uint8_t opcode) {
  int count = 0;
  // The size of 12 tells spill temporaries apart, since the variables that the tests make have 4,
  // 8 or 16 bytes.
  for (const InstructionNode* n = instructionPieceHead; n; n = n->next)
    if (n->opcode == opcode && n->operandSize == 10 && n->symbol && n->symbol->dataType == 11 && n->symbol->size == 12)
      ++count;
  return count;
}
bool isRegisterForm(const InstructionNode* n, uint8_t opcode, uint8_t stackCode) {
  return n->opcode == opcode && n->kind2 == KIND2_REGISTER && n->physicalBase == stackCode;
}

// Eight values of long double precision on the stack, each kept for a store at the end,
// and a ninth loaded: the first value, used last, leaves. As a copy of memory used 25 or
// more instructions later it is dropped and loaded again; otherwise it is spilled with
// its 80 bits.
TEST_F(X87StackTest, ANinthValueDropsAFarUsedCopyElseSpillsEightyBits) {
  for (bool isCopy : {true, false}) {
    TearDown();
    SetUp();
    SymbolEntry* x = variable(16, 1.0L / 3);
    SymbolEntry* three = variable(8, 3.0L);
    SymbolEntry* out = variable(16, 0);
    VirtualRegister* first = x87();
    load(first, x);
    if (isCopy) markCopy(first, x);
    std::vector<VirtualRegister*> ninths;
    for (int i = 0; i < 7; ++i) {
      VirtualRegister* v = x87();
      load(v, x);
      // The division makes these seven values differ from their variable, and a spill through a
      // double would lose bits of them.
      memoryOp(OPC_FDIV, 0, v, three, 8);  // 1/9, which no double holds
      ninths.push_back(v);
    }
    VirtualRegister* ninth = x87();
    load(ninth, three);
    store(ninth, out);
    for (VirtualRegister* v : ninths) store(v, out);
    // Fillers that move the next use of the first value far enough away for it to be dropped; the
    // spill case goes without them.
    for (int i = 0; isCopy && i < 25; ++i) movImmediate(value(), i);
    memoryOp(OPC_FADD, 0, first, three, 8);
    store(first, out);
    runPass();
    expectSameOutcome();
    EXPECT_EQ(spillTraffic(OPC_FSTP), isCopy ? 0 : 1);
    EXPECT_EQ(spillTraffic(OPC_FLD), isCopy ? 0 : 1);
    // One load for the first value, seven for the middle ones, one for the ninth and one for the
    // return of the first make ten.
    EXPECT_EQ(countOf(OPC_FLD), 10) << "the first value loaded again, from its home or its slot";
  }
}

// The same drop for a copy of a member: the copy names the member with its offset in
// the whole variable, and is loaded again from there.
TEST_F(X87StackTest, ADroppedCopyOfAMemberIsLoadedAgainFromTheMember) {
  SymbolEntry* whole = variable(16, 0);
  // The member takes an entry directly, without a frame place of its own: its offset of 8 counts
  // from the start of the variable that contains it.
  SymbolEntry* member = &variables_[variableCount_++];
  *member = *whole;
  member->isPart = 1;
  member->related = whole;
  member->offset = 8;
  member->size = 8;
  // The bytes lie under the containing symbol, at -16 + 8 = -8. A reload that named the member as
  // its symbol would find unwritten cells, read 0 and fail the comparison.
  writeFloat(initialMemory_, {whole, whole->offset + 8}, 1.0L / 3, 8);
  SymbolEntry* three = variable(8, 3.0L);
  SymbolEntry* out = variable(16, 0);
  auto loadMember = [&](VirtualRegister* v) {
    InstructionNode* n = appendInstruction(OPC_FLD, 0, KIND1_REGISTER, FirstOperand(v), OPK_BASE_DISP, whole,
                                           frameRegisterNode, whole->offset + 8);
    n->operandSize = 8;
  };
  VirtualRegister* first = x87();
  loadMember(first);
  // The copy's home is the member, and memoryOffset gives its place in the whole variable; the
  // reload needs both.
  markCopy(first, member)->memoryOffset = 8;
  std::vector<VirtualRegister*> ninths;
  for (int i = 0; i < 7; ++i) {
    VirtualRegister* v = x87();
    loadMember(v);
    memoryOp(OPC_FDIV, 0, v, three, 8);
    ninths.push_back(v);
  }
  VirtualRegister* ninth = x87();
  load(ninth, three);
  store(ninth, out);
  for (VirtualRegister* v : ninths) store(v, out);
  for (int i = 0; i < 25; ++i) movImmediate(value(), i);
  memoryOp(OPC_FADD, 0, first, three, 8);
  store(first, out);
  runPass();
  expectSameOutcome();
  EXPECT_EQ(spillTraffic(OPC_FSTP), 0) << "dropped, not spilled";
}

// Eight procedure-wide values are never the first victims, but a ninth value still finds
// room: the one used farthest away is spilled.
TEST_F(X87StackTest, AFullStackOfProcedureWideValuesSpillsTheFarthestUsed) {
  SymbolEntry* x = variable(16, 1.0L / 3);
  SymbolEntry* three = variable(8, 3.0L);
  SymbolEntry* out = variable(16, 0);
  std::vector<VirtualRegister*> wide;
  for (int i = 0; i < 8; ++i) {
    wide.push_back(newGlobalVirtualRegister(RC_X87));
    load(wide.back(), x);
    memoryOp(OPC_FMUL, 0, wide.back(), three, 8);
  }
  VirtualRegister* ninth = x87();
  load(ninth, x);
  store(ninth, out);
  // The stores run from the last value to the first, so wide[0], which lies at the bottom, has the
  // most distant use.
  for (int i = 7; i >= 0; --i) store(wide[size_t(i)], out);
  runPass();
  expectSameOutcome();
  EXPECT_EQ(spillTraffic(OPC_FSTP), 1);
  ASSERT_FALSE(withOpcode(OPC_FXCH).empty());
  // With eight values on the stack the bottom one is ST(7). It has to be exchanged to the top
  // before FSTP can store it.
  EXPECT_EQ(withOpcode(OPC_FXCH)[0]->register1, REG_ST7) << "the first value, stored last, goes";
}

// Four register parameters that a REGASFP declares in ST(0) to ST(3) at the entry, with
// five more values live: the ninth value is made room for by one 80-bit spill, the
// stack never holds more than eight, and every value reaches its store.
TEST_F(X87StackTest, FourDeclaredParametersAndFiveMoreValuesSpillOnce) {
  SymbolEntry* x = variable(16, 1.0L / 3);
  SymbolEntry* out = variable(16, 0);
  std::vector<VirtualRegister*> parameters;
  for (int i = 0; i < 4; ++i) {
    parameters.push_back(bindToRegister(newGlobalVirtualRegister(RC_X87), uint8_t(REG_ST0 + i)));
    // The parameters are 0.5, 1.5, 2.5 and 3.5 from ST(0) down, which is why the hardware stack
    // below, given bottom first, starts with 3.5.
    initialValues_[parameters.back()] = 0.5L + i;
  }
  regasfp(parameters);
  std::vector<VirtualRegister*> values;
  for (int i = 0; i < 5; ++i) {
    values.push_back(x87());
    load(values.back(), x);
    // Each parameter is used here and stored at the end, so all four stay live and the fifth load
    // makes nine values.
    onRegisters(OPC_FMUL, values.back(), parameters[size_t(i % 4)]);
  }
  for (VirtualRegister* v : values) store(v, out);
  for (VirtualRegister* p : parameters) store(p, out);
  runPass({3.5L, 2.5L, 1.5L, 0.5L});
  expectSameOutcome();
  EXPECT_EQ(spillTraffic(OPC_FSTP), 1);
  EXPECT_EQ(spillTraffic(OPC_FLD), 1);
}

// A spill slot goes back to its free list when its value is reloaded, so the next spill of
// the procedure takes the same temporary; the list goes back to the pool at the end.
TEST_F(X87StackTest, SpillSlotsAreReusedWithinTheProcedure) {
  SymbolEntry* x = variable(16, 1.0L / 3);
  SymbolEntry* out = variable(16, 0);
  // Each round holds nine values, one above the limit, and stores them all. The second round
  // starts with an empty stack and a free slot left by the first.
  for (int round = 0; round < 2; ++round) {
    std::vector<VirtualRegister*> values;
    for (int i = 0; i < 9; ++i) {
      values.push_back(x87());
      load(values.back(), x);
      unary(OPC_FCHS, values.back());
    }
    for (VirtualRegister* v : values) store(v, out);
  }
  runPass();
  expectSameOutcome();
  std::vector<const SymbolEntry*> temporaries;
  for (const InstructionNode* n : instructions())
    if (n->opcode == OPC_FSTP && n->symbol && n->symbol->size == 12) temporaries.push_back(n->symbol);
  // One spill for each round; equal symbols show that the slot was taken again.
  ASSERT_EQ(temporaries.size(), 2u);
  EXPECT_EQ(temporaries[0], temporaries[1]);
  EXPECT_NE(assignmentRecordLists[1], nullptr);
  releaseProcedureRegisters();
  EXPECT_EQ(assignmentRecordLists[1], nullptr);
}

// FIST of 8 bytes and a 10-byte store pop; a value used afterwards is copied on top
// first, or spilled and reloaded when no register is free.
TEST_F(X87StackTest, PoppingStoresKeepAValueStillNeeded) {
  struct Case {
    uint8_t opcode;
    int32_t size;
    bool fullStack;
  };
  const Case cases[] = {{OPC_FIST, 8, false}, {OPC_FST, 16, false}, {OPC_FIST, 8, true}, {OPC_FST, 16, true}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SymbolEntry* x = variable(8, 2.75L);
    SymbolEntry* target = variable(c.size, 0);
    SymbolEntry* later = variable(8, 0);
    VirtualRegister* v = x87();
    load(v, x);
    std::vector<VirtualRegister*> others;
    // Seven more loads on top of v fill all eight registers, so there is no room for a copy.
    for (int i = 0; c.fullStack && i < 7; ++i) {
      others.push_back(x87());
      load(others.back(), x);
    }
    InstructionNode* popping = store(v, target, c.opcode);
    store(v, later);
    for (VirtualRegister* o : others) store(o, later);
    runPass();
    expectSameOutcome();
    EXPECT_EQ(popping->opcode, c.opcode == OPC_FIST ? OPC_FISTP : OPC_FSTP);
    if (!c.fullStack) {
      EXPECT_TRUE(isRegisterForm(popping->prev, OPC_FLD, REG_ST0)) << "a copy on top before the store";
    } else {
      // The one spill serves two loads: the popping store consumes the first, and the store to
      // later needs the second.
      EXPECT_EQ(spillTraffic(OPC_FSTP), 1);
      EXPECT_EQ(spillTraffic(OPC_FLD), 2) << "reloaded before the store and for the later use";
    }
  }
}

// The copy needs no instruction when its source has no later use: the slot merely gets another
// owner. Load, add and store remain, and the result is 1.5 + 1.5 = 3.
TEST_F(X87StackTest, ALoadWhoseSourceDiesThereTakesOverItsSlot) {
  SymbolEntry* x = variable(8, 1.5L);
  SymbolEntry* out = variable(8, 0);
  VirtualRegister* v = x87();
  VirtualRegister* w = x87();
  load(v, x);
  onRegisters(OPC_FLD, w, v);
  memoryOp(OPC_FADD, 0, w, x, 8);
  store(w, out);
  runPass();
  expectSameOutcome();
  EXPECT_EQ(countOf(OPC_FLD), 1);
  EXPECT_EQ(instructions().size(), 3u);
}

// Values live across a call: a callee of convention 11 keeps them on the stack (all eight,
// or seven when its result needs a register), any other callee gets an empty stack
// (copies of memory dropped, the rest spilled); x87 arguments go in ST(0) upwards in
// argument order.
TEST_F(X87StackTest, CallsKeepWhatTheCalleeKeepsAndTakeTheirArgumentsInOrder) {
  struct Case {
    uint8_t linkage;
    int live, arguments;
    bool result;
    int spills;
    bool jump;  // a call made as a jump: nothing stays
  };
  // Of three kept values the first is an unchanged copy and is dropped, so two spills are expected
  // wherever the stack must be emptied. With eight kept values and a result, nine registers would
  // be needed, hence one spill.
  const Case cases[] = {{LINKAGE_CODE_11, 3, 0, true, 0, false},     {LINKAGE_CODE_11, 8, 0, false, 0, false},
                        {LINKAGE_CODE_11, 8, 0, true, 1, false},     {LINKAGE_CODE_SYSTEM, 3, 0, true, 2, false},
                        {LINKAGE_CODE_OPTLINK, 3, 3, true, 2, false}, {LINKAGE_CODE_11, 3, 1, false, 2, true}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SymbolEntry* x = variable(8, 1.5L);
    SymbolEntry* y = variable(8, -2.0L);
    SymbolEntry* out = variable(16, 0);
    std::vector<VirtualRegister*> kept;
    for (int i = 0; i < c.live; ++i) {
      kept.push_back(x87());
      load(kept.back(), i % 2 ? y : x);
      // The first value alone stays a copy of memory; the division changes the others, which
      // therefore have to be spilled to survive.
      if (i == 0) markCopy(kept.back(), x);
      else memoryOp(OPC_FDIV, 0, kept.back(), i % 2 ? x : y, 8);
    }
    std::vector<VirtualRegister*> arguments;
    for (int k = 0; k < c.arguments; ++k) {
      arguments.push_back(x87());
      load(arguments.back(), k % 2 ? x : y);
      memoryOp(OPC_FADD, 0, arguments.back(), x, 8);
    }
    VirtualRegister* result = c.result ? x87() : nullptr;
    // Changing the opcode afterwards gives a jump that still carries its implicit operands, by
    // which the interpreters tell it from a plain branch.
    call(callee(c.linkage), arguments, result)->opcode = c.jump ? OPC_JMP : OPC_CALL;
    if (result) store(result, out);
    for (VirtualRegister* v : kept) store(v, out);
    runPass();
    expectSameOutcome();
    EXPECT_EQ(spillTraffic(OPC_FSTP), c.spills) << int(c.linkage) << " with " << c.live;
  }
}

TEST_F(X87StackTest, ARegasfpOnAnEmptyStackDeclaresValuesAlreadyInTheRegisters) {
  SymbolEntry* out = variable(8, 0);
  VirtualRegister* a = x87();
  VirtualRegister* b = x87();
  initialValues_ = {{a, 7.0L}, {b, 0.5L}};
  regasfp({a, b});
  InstructionNode* division = onRegisters(OPC_FDIV, a, b);
  store(a, out);
  runPass({0.5L, 7.0L});  // b in ST(1), a in ST(0)
  expectSameOutcome();
  // Nothing is emitted for the REGASFP, so the division is now the head of the piece.
  EXPECT_EQ(instructionPieceHead, division);
  // b dies in ST(1) and takes the result: the reversed form computes ST(0) / ST(1) = 7 / 0.5 = 14
  // into ST(1), and the pop leaves a's new value on top.
  EXPECT_EQ(division->opcode, OPC_FDIVRP);
}

// A value that lives only in its home, stored to a variable of the home's size.
TEST_F(X87StackTest, AFloatAssignmentFromMemoryBecomesDwordMoves) {
  for (int32_t size : {4, 8, 16}) {
    TearDown();
    SetUp();
    SymbolEntry* x = variable(size, -1.0L / 3);
    SymbolEntry* y = variable(size, 0);
    VirtualRegister* v = x87();
    // The piece has no load of v: the home and the two flags say where the value is. The virtual
    // run needs it in initialValues_, read back at the home's size so that it carries the same
    // rounding.
    v->memorySymbol = x;
    v->registerFlags |= VR_MEMORY_VALUE | XF_RELOAD_HOME;
    initialValues_[v] = readFloat(initialMemory_, {x, x->offset}, size > 10 ? 10 : size);
    store(v, y);
    runPass();
    expectSameOutcome();
    // One dword for 4 bytes, two for 8, and three for the 10 bytes of a long double. Each dword
    // takes a load and a store, and the second count shows that no x87 instruction is left.
    int moves = size == 4 ? 1 : size == 8 ? 2 : 3;
    EXPECT_EQ(countOf(OPC_MOV), 2 * moves) << size;
    EXPECT_EQ(int(instructions().size()), 2 * moves) << size;
  }
}

TEST_F(X87StackTest, OptionLPutsOneWaitAfterALoadThatIntegerCodeFollows) {
  for (bool integerNext : {true, false}) {
    TearDown();
    SetUp();
    // Set after SetUp, which turns the option off.
    optionValues[OPTION_EVERY_LINE] = 1;
    SymbolEntry* x = variable(8, 4.0L);
    SymbolEntry* out = variable(8, 0);
    VirtualRegister* v = x87();
    InstructionNode* loaded = load(v, x);
    // The instruction after the load makes the difference: an integer move calls for the wait, an
    // x87 multiplication does not.
    if (integerNext) movImmediate(value(), 1);
    else memoryOp(OPC_FMUL, 0, v, x, 8);
    store(v, out);
    runPass();
    expectSameOutcome();
    EXPECT_EQ(countOf(OPC_FWAIT), integerNext ? 1 : 0);
    if (integerNext) {
      EXPECT_EQ(loaded->next->opcode, OPC_FWAIT);
    }
  }
}

// The switches that qwplain has off: two loads are loaded in the order of their use, the
// value needed last first; a compare whose second value is on top exchanges its operands
// instead of copying the first.
TEST_F(X87StackTest, GroupingAndCompareSwapFollowTheirSwitches) {
  for (bool on : {true, false}) {
    TearDown();
    SetUp();
    setGrouping(on);
    swapAllowed_ = on;
    SymbolEntry* x = variable(8, 1.0L);
    SymbolEntry* y = variable(8, 2.0L);
    SymbolEntry* out = variable(8, 0);
    VirtualRegister* a = x87();
    VirtualRegister* b = x87();
    InstructionNode* first = load(a, x);
    InstructionNode* second = load(b, y);
    store(a, out);
    store(b, out);
    runPass();
    expectSameOutcome();
    // b is stored last, so loading it first puts it under a, and both stores find their value on
    // top. With the switch off the loads stay as written.
    EXPECT_EQ(instructionPieceHead, on ? second : first);

    TearDown();
    SetUp();
    setGrouping(on);
    swapAllowed_ = on;
    x = variable(8, 1.0L);
    y = variable(8, 2.0L);
    out = variable(8, 0);
    a = x87();
    b = x87();
    load(a, x);
    // The sign change stands between the two loads, so they do not form one run and b is on top at
    // the compare.
    unary(OPC_FCHS, a);
    load(b, y);
    compare(a, b, OP_EQU);
    store(b, out);
    store(a, out);
    runPass();
    expectSameOutcome();
    int registerLoads = 0;
    for (const InstructionNode* n : instructions()) registerLoads += n->opcode == OPC_FLD && n->kind2 == KIND2_REGISTER;
    // With the switch on, b = 2 is compared with a = -1 below it. With it off, the operands keep
    // their order, and a is copied to the top by a register load.
    EXPECT_EQ(registerLoads, on ? 0 : 1);
  }
}

// A compare whose second value is on top is made with exchanged operands and its flag
// test rewritten; the status word's new uses count for the integer walk that follows.
TEST_F(X87StackTest, ARewrittenFlagTestCountsTheStatusWordsUses) {
  SymbolEntry* x = variable(8, 1.0L);
  SymbolEntry* out = variable(8, 0);
  VirtualRegister* a = x87();
  VirtualRegister* b = x87();
  load(a, x);
  unary(OPC_FCHS, a);
  load(b, x);
  // Built by hand instead of with compare, because the test needs the status register for the flag
  // test and the final check.
  InstructionNode* fucom = appendRegisterInstruction(OPC_FUCOM, KIND1_REGISTER, FirstOperand(a), nullptr, b, OP_GRT);
  VirtualRegister* ax = newVirtualRegister(RC_WORD);
  setImplicitOperand(appendInstruction(OPC_FSTSW_AX, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr, nullptr, 0), 0, ax);
  appendInstruction(OPC_TEST, 0, KIND1_REGISTER, FirstOperand(ax), OPK_IMMEDIATE, nullptr, nullptr, 0x4500);
  appendInstruction(OPC_JE, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, nullptr, nullptr, 0);
  store(a, out);
  store(b, out);
  saveUseCounts();
  allocateX87Stack();
  EXPECT_EQ(fucom->opcode, OPC_FUCOM);
  EXPECT_EQ(fucom->physicalBase, REG_ST0 + 1) << "b on top compared with a below it";
  EXPECT_EQ(countOf(OPC_CMP), 1) << "the test rewritten";
  // The rewritten test uses the register a different number of times, and both counters have to
  // show it.
  EXPECT_EQ(ax->savedUseCount, ax->useCount);
}

// A return takes exactly its results; a value that stands between them leaves.
TEST_F(X87StackTest, AReturnLeavesItsTwoResultsAloneInOrder) {
  SymbolEntry* x = variable(8, 1.25L);
  SymbolEntry* y = variable(8, 2.5L);
  VirtualRegister* r2 = x87();
  VirtualRegister* other = x87();
  VirtualRegister* r1 = x87();
  load(r2, x);
  load(other, y);
  // Without this the value would have no use at all. The extra count makes it live past the
  // return, although the return needs it off the stack.
  ++other->useCount;  // a use beyond this piece
  load(r1, y);
  memoryOp(OPC_FADD, 0, r1, x, 8);
  ret(r1, r2);
  runPass();
  expectSameOutcome();
  // r1 = 2.5 + 1.25 = 3.75 comes back in ST(0) and r2 = 1.25 below it.
  EXPECT_EQ(actual_.returned.size(), 2u);
}

// A result bound to ST(0) for the return of the piece that follows stays on the stack.
TEST_F(X87StackTest, AResultBoundToTheReturnRegisterIsHandedOver) {
  SymbolEntry* x = variable(8, 1.25L);
  VirtualRegister* result = bindToRegister(x87(), REG_ST0);
  load(result, x);
  unary(OPC_FCHS, result);
  appendInstruction(OPC_JMP, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, nullptr, nullptr, 0);
  // The pass is called directly, since runPass expects an empty stack at the end and here the
  // result stays on it.
  saveUseCounts();
  allocateX87Stack();
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{OPC_FLD, OPC_FCHS, OPC_JMP}));
}

// A copy of such a result (a load that local CSE shared with the return's) is the
// result's last use in the piece, yet the copy does not take its slot: the result stays.
TEST_F(X87StackTest, ACopyOfAHandedOverResultLeavesTheResultOnTheStack) {
  SymbolEntry* x = variable(4, 5.0L);
  SymbolEntry* out = variable(8, 0);
  VirtualRegister* result = bindToRegister(x87(), REG_ST0);
  VirtualRegister* copy = x87();
  load(result, x);
  onRegisters(OPC_FLD, copy, result);
  memoryOp(OPC_FSUB, 0, copy, x, 4);
  store(copy, out);
  appendInstruction(OPC_JMP, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, nullptr, nullptr, 0);
  saveUseCounts();
  allocateX87Stack();
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{OPC_FLD, OPC_FLD, OPC_FSUB, OPC_FSTP, OPC_JMP}));
  // The copy is a new value above the result, so the subtraction and the popping store work on the
  // copy and leave the result underneath.
  EXPECT_TRUE(isRegisterForm(instructions()[1], OPC_FLD, REG_ST0)) << "the copy is taken on top";
}

// A value that code generation stores with a popping store on two paths of one piece (a
// register argument spilled at entry) is not copied for the second store, which finds it
// in the hardware register of an empty stack; so does a return whose result the piece
// before left in ST(0).
TEST_F(X87StackTest, AValueOnTheHardwareStackOfAnotherPathIsTakenAsItStands) {
  SymbolEntry* x = variable(16, 0);
  VirtualRegister* argument = x87();
  // Declares the argument as already standing in ST(0), which needs no code.
  regasfp({argument});
  InstructionNode* first = memoryOp(OPC_FSTP, 1, argument, x, 8);
  appendInstruction(OPC_JMP, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, nullptr, nullptr, 0);
  // In list order the first store has already popped the argument, so the pass meets this one with
  // an empty stack and must leave it unchanged.
  InstructionNode* second = memoryOp(OPC_FSTP, 1, argument, x, 10);
  // The result is a register that nothing in the piece defines; it stands for a value already in
  // ST(0).
  InstructionNode* returned = ret(x87());
  saveUseCounts();
  allocateX87Stack();
  EXPECT_EQ(opcodes(), (std::vector<uint8_t>{OPC_FSTP, OPC_JMP, OPC_FSTP, OPC_RET}));
  EXPECT_EQ(first->opcode, OPC_FSTP);
  EXPECT_EQ(second->opcode, OPC_FSTP);
  EXPECT_EQ(returned->prev, second);
}

TEST_F(X87StackTest, WhatCannotBeDoneIsInternalError6) {
  // Each statement runs in a child process that must end with exit code 16. The pattern is matched
  // against standard error, so standard output is redirected there first.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        SymbolEntry* x = variable(8, 0);
        VirtualRegister* loaded = x87();
        load(loaded, x);
        store(x87(), x);  // a value that was never defined, under one that is on the stack
        store(loaded, x);
        saveUseCounts();
        allocateX87Stack();
      },
      testing::ExitedWithCode(16), "QWREGSFP");
  // Calls the copying routine directly on a store whose target is a label and not memory.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        VirtualRegister* v = x87();
        v->memorySymbol = variable(8, 0);
        v->registerFlags |= VR_MEMORY_VALUE | XF_RELOAD_HOME;
        currentInstruction = appendInstruction(OPC_FST, 1, KIND1_REGISTER, FirstOperand(v), OPK_LABEL, nullptr, nullptr, 0);
        copyFloatThroughRegisters();
      },
      testing::ExitedWithCode(16), "QWREGSFP.*371");
}

}  // namespace
