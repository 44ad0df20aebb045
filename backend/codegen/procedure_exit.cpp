#include "codegen/procedure_exit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "codegen/calls.h"
#include "codegen/code_generation.h"
#include "codegen/conversions.h"
#include "codegen/emitters.h"
#include "codegen/float_codegen.h"
#include "codegen/generic_generators.h"
#include "codegen/instruction_list.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/operand_descriptors.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_frame.h"
#include "codegen/stores.h"
#include "codegen/virtual_registers.h"
#include "model/compilation_state.h"
#include "model/module_tables.h"
#include "model/operator_table.h"
#include "model/static_data.h"
#include "model/symbol_entry.h"
#include "model/symbol_table.h"
#include "model/wcode_node.h"
#include "wcode_format.h"

namespace {

constexpr int32_t probePage = 4096, probeLoopFrom = 16384;

// What procedure exit keeps for the procedure being compiled: its result temporary,
// the procedure whose ENDP has been emitted, the level differences its LEX statements
// named; and for the compilation the symbols it made.
struct ProcedureExitState {
  SymbolEntry* resultTemporary;
  SymbolEntry* temporaryProcedure;
  // Whether a return value of the procedure goes through the result temporary: then all
  // of them do, since its RET loads the temporary.
  const SymbolEntry* scannedProcedure;
  bool returnsThroughTemporary;
  const SymbolEntry* endedProcedure;
  const SymbolEntry* lexProcedure;
  int largestDifference;
  bool differenceUsed[enclosingLevelCount];
  SymbolEntry* fac;
  SymbolEntry* flatToSel;
};
ProcedureExitState exitState;

// A convention that saves nothing, for a procedure whose linkage record is not known.
constexpr LinkageRecord unknownLinkage = [] {
  LinkageRecord r{};
  r.returnRegister = REG_EAX;
  r.x87ReturnRegister = REG_ST0;
  r.x87SecondReturnRegister = REG_ST0 + 1;
  r.flat = 1;
  r.callerPops = 1;
  return r;
}();

[[noreturn]] void exitFailure(const msg::MessageId& message, const WcodeNode* node) {
  reportMessage(MOD_QWCALL2, message, __LINE__, node ? node->line : 0);
  backEndExit(16);
}

// ---- The result -----------------------------------------------------------------------

uint8_t resultType() {
  const TypeEntry* type = currentProcedure ? currentProcedure->typeEntry : nullptr;
  return type ? type->dataType : uint8_t(WDT_VOID);
}
int32_t resultSize() {
  const TypeEntry* type = currentProcedure ? currentProcedure->typeEntry : nullptr;
  return type ? type->values[3] : 0;
}
bool returnsNothing(uint8_t type) { return type == WDT_NONE || type == WDT_VOID; }
uint8_t sizeClass(int32_t size) {
  uint8_t c = registerClassBySize(uint32_t(size));
  return c == RC_NONE ? RC_DWORD : c;
}
uint8_t recordedSize(int32_t size) { return uint8_t(size > 8 ? 10 : size); }

// The result registers a RET carries, as a CALL's result slots: 0 general, 6 and 7 x87.
struct ResultRegisters {
  VirtualRegister* general = nullptr;
  VirtualRegister* x87 = nullptr;
  VirtualRegister* x87Second = nullptr;
};

SymbolEntry* resultTemporary(uint8_t type, int32_t size) {
  if (exitState.temporaryProcedure != currentProcedure) {
    exitState.resultTemporary = nullptr;
    exitState.temporaryProcedure = currentProcedure;
  }
  SymbolEntry*& temporary = exitState.resultTemporary;
  if (!temporary) temporary = newTemporary(type, uint32_t(size), currentProcedure);
  return temporary;
}
SymbolEntry* existingResultTemporary() {
  return exitState.temporaryProcedure == currentProcedure ? exitState.resultTemporary : nullptr;
}

// ---- Emitting -------------------------------------------------------------------------

OperandDescriptor frameAt(int32_t offset) {
  OperandDescriptor d{};
  d.operandKind = OPK_BASE_DISP;
  d.baseRegister = frameRegisterNode;
  d.operandOffset = offset;
  return d;
}
OperandDescriptor variableAt(SymbolEntry* symbol) { return variableMemory(symbol); }
OperandDescriptor stackAt(VirtualRegister* offset, int32_t displacement) {
  OperandDescriptor d{};
  d.baseRegister = stackPointerNode;
  d.operandOffset = displacement;
  d.operandKind = offset ? OPK_BASE_INDEX : OPK_BASE_DISP;
  d.indexRegister = offset;
  d.operandScale = 1;
  return d;
}
InstructionNode* appendSizedOnRegister(uint8_t opcode, VirtualRegister* reg, uint8_t size) {
  InstructionNode* n = appendOnFirstRegister(opcode, reg);
  n->operandSize = size;
  return n;
}
VirtualRegister* boundRegister(uint8_t registerClass, uint8_t code) {
  return bindToRegister(newVirtualRegister(registerClass), code);
}
VirtualRegister* segmentRegisterNode(uint8_t code) {
  return &fixedRegisterNodes[code == REG_DS ? 8 : 9];  // EBP ESP AH BH CH DH CS SS DS ES
}

// The value in the register code: the register itself, or a copy (FLD for an x87 value)
// when the register is fixed, the value has further uses or it is a register variable's
// x87 value (which the register stack does not hand over to the return's piece).
VirtualRegister* valueInRegister(WcodeNode* value, VirtualRegister* reg, uint8_t code) {
  bool x87Variable = reg->registerClass == RC_X87 && (reg->registerFlags & VR_PROCEDURE_WIDE);
  if ((reg->registerFlags & VR_FIXED) || value->refCount > 1 || x87Variable) {
    VirtualRegister* copy = boundRegister(reg->registerClass, code);
    if (reg->registerClass == RC_X87) appendDescribedInstruction(OPC_FLD, 0, copy, registerDescriptor(reg));
    else appendRegisterRegister(OPC_MOV, copy, reg);
    return copy;
  }
  return bindToRegister(reg, code);
}

// The hidden result buffer's address, the last word of the linkage area, in EAX.
VirtualRegister* resultBufferAddress() {
  VirtualRegister* eax = boundRegister(RC_DWORD, REG_EAX);
  appendDescribedInstruction(OPC_MOV, 0, eax, frameAt(linkageAreaSize(currentProcedure) - 4));
  return eax;
}

// A tree node made for one copy, given back afterwards.
WcodeNode* madeNode(uint8_t op, uint8_t type, int32_t size) {
  WcodeNode* n = allocTreeNode(2);
  n->op = op;
  n->type = type;
  n->size = size;
  n->refCount = n->useCount = 1;
  n->height = 1;
  return n;
}

// Copies the aggregate value into the hidden result buffer as a store through its
// address would; returns EAX, which holds the buffer's address.
VirtualRegister* copyIntoResultBuffer(WcodeNode* value, uint8_t type, int32_t size) {
  VirtualRegister* eax = resultBufferAddress();
  WcodeNode* address = madeNode(OP_LOD, WDT_POINTER, 4);
  setNodeResult(address, eax);
  WcodeNode* store = madeNode(OP_STO, type, size);
  store->operands()[0] = value;
  store->operands()[1] = address;
  store->operandCount = 2;
  setHeightAbove(store, value->height);
  ++value->refCount;
  genStore(store);
  releaseNode(store);
  releaseNode(address);
  return eax;
}

// ---- RSTR -----------------------------------------------------------------------------

bool skippedBeforeReturn(uint8_t op) { return op == OP_LAB || op == OP_LOC || op == OP_KGR; }

// The statement after the RSTR of the block, LAB, LOC and KGR skipped, on into the
// following blocks.
WcodeNode* statementAfterReturnValue(BasicBlock* block, WcodeNode* rstr) {
  for (WcodeNode* s = rstr->next;;) {
    for (; s; s = s->next)
      if (!skippedBeforeReturn(s->op)) return s;
    block = block ? block->next : nullptr;
    if (!block) exitFailure(msg::KJT4005, rstr);
    s = block->first;
  }
}

// At the procedure's first RSTR, from its block on: whether an RSTR has no return after
// it. The RET then loads the result temporary, whatever path reaches it.
bool returnsThroughTemporary() {
  if (exitState.scannedProcedure != currentProcedure) {
    exitState.scannedProcedure = currentProcedure;
    exitState.returnsThroughTemporary = false;
    for (BasicBlock* block = currentBlock; block && !exitState.returnsThroughTemporary; block = block->next)
      for (WcodeNode* s = block->first; s; s = s->next)
        if (s->op == OP_RSTR && !returnsNext(statementAfterReturnValue(block, s))) {
          exitState.returnsThroughTemporary = true;
          break;
        }
  }
  return exitState.returnsThroughTemporary;
}

// The value stored into the result temporary, which the RET loads.
void storeIntoResultTemporary(WcodeNode* rstr) {
  if (rstr->type == WDT_STRING || rstr->type == WDT_FLOAT_PAIR) exitFailure(msg::KJT4008, rstr);
  SymbolEntry* temporary = resultTemporary(rstr->type, rstr->size);
  rstr->op = OP_STR;
  rstr->symbol = temporary;
  rstr->aux = temporary;
  rstr->value2 = 0;
  genStore(rstr);
}

// The registers of the nodes in the tree that earlier statements evaluated (shared values,
// whose subtrees are not generated again).
void collectEarlierRegisters(WcodeNode* tree, std::vector<VirtualRegister*>& registers) {
  if (VirtualRegister* reg = resultRegister(tree)) {
    registers.push_back(reg);
    return;
  }
  for (int i = 0; i < tree->operandCount; ++i)
    if (WcodeNode* operand = tree->operand(i)) collectEarlierRegisters(operand, registers);
}

// The value straight into the convention's return register.
void returnStraight(WcodeNode* rstr, const LinkageRecord& record) {
  WcodeNode* value = rstr->operand(0);
  if (value->op == OP_CUP && !resultRegister(value) && isTailCall(value)) value->treeFlags |= TREE_TAIL_CALL;
  uint8_t type = rstr->type;
  if (type == WDT_STRING || type == WDT_FLOAT_PAIR) exitFailure(msg::KJT4008, rstr);
  if (isAggregateDataType(type)) {
    copyIntoResultBuffer(value, type, rstr->size);
  } else if (type == WDT_FLOATING) {
    VirtualRegister* reg = generateFloatSubtree(value);
    valueInRegister(value, reg, record.x87ReturnRegister);
  } else {
    std::vector<VirtualRegister*> earlier;
    collectEarlierRegisters(value, earlier);
    VirtualRegister* reg = generateSubtree(value);
    bool sharedBefore = std::find(earlier.begin(), earlier.end(), reg) != earlier.end();
    bool boundBefore = reg->requiredRegister == record.returnRegister;
    if (valueInRegister(value, reg, record.returnRegister) == reg && (boundBefore || sharedBefore)) {
      // A value that an earlier instruction bound to the return register (a call's result)
      // loses that binding where it lives across a later call, and a value that earlier
      // statements share (itself, or below a conversion that keeps its register) may have
      // been moved out of it for their own demands or by a call; no instruction names it
      // at the end of the block, where it must stand there: the REGASGP does.
      InstructionNode* demand = appendInstruction(OPC_REGASGP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, nullptr,
                                                  nullptr, 0);
      setImplicitOperand(demand, 0, reg);
    }
  }
  dropReference(value);
}

// ---- The epilogue ---------------------------------------------------------------------

bool savesSegmentRegisters() {
  return optionValues[OPTION_SAVE_SEGMENTS] && currentProcedure && currentProcedure->storageClass == STORAGE_EXTERNAL_DEFINITION;
}
bool registersHandler() { return currentProcedure && currentProcedure->attribute1; }

// The result of the RET loaded from the result temporary, when there is one.
ResultRegisters loadResultTemporary(const LinkageRecord& record) {
  ResultRegisters result;
  SymbolEntry* temporary = existingResultTemporary();
  if (!temporary) return result;
  uint8_t type = temporary->dataType;  // the type and size of the values stored into it
  int32_t size = int32_t(temporary->size);
  if (isAggregateDataType(type)) {
    WcodeNode* value = madeNode(OP_LOD, type, size);
    value->symbol = temporary;
    value->aux = temporary;
    result.general = copyIntoResultBuffer(value, type, size);
    releaseNode(value);
  } else if (type == WDT_FLOATING) {
    result.x87 = boundRegister(RC_X87, record.x87ReturnRegister);
    appendDescribedInstruction(OPC_FLD, 0, result.x87, variableAt(temporary))->operandSize = recordedSize(size);
  } else {
    result.general = boundRegister(sizeClass(size), record.returnRegister);
    appendDescribedInstruction(OPC_MOV, 0, result.general, variableAt(temporary))->operandSize = recordedSize(size);
  }
  return result;
}

// The registers that hold the result at the RET when RSTR put it there directly.
ResultRegisters resultRegistersOf(const LinkageRecord& record) {
  ResultRegisters result;
  uint8_t type = resultType();
  if (returnsNothing(type)) return result;
  if (type == WDT_FLOATING || type == WDT_FLOAT_PAIR) result.x87 = boundRegister(RC_X87, record.x87ReturnRegister);
  if (type == WDT_FLOAT_PAIR) result.x87Second = boundRegister(RC_X87, record.x87SecondReturnRegister);
  if (type != WDT_FLOATING && type != WDT_FLOAT_PAIR)
    result.general = boundRegister(isAggregateDataType(type) ? RC_DWORD : sizeClass(resultSize()), record.returnRegister);
  return result;
}

void popSegmentRegisters(uint8_t size) {
  appendSizedOnRegister(OPC_POP, segmentRegisterNode(REG_ES), size);
  appendSizedOnRegister(OPC_POP, segmentRegisterNode(REG_DS), size);
}

InstructionNode* popSavedRegisters(const LinkageRecord& record) {
  int count = 0;
  while (count < 6 && record.saveOrder[count]) ++count;
  InstructionNode* first = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    InstructionNode* pop = appendSizedOnRegister(OPC_POP, boundRegister(RC_DWORD, record.saveOrder[i]), 4);
    if (!first) first = pop;
  }
  return first;
}

// MOV ESP, EBP; FS: POP DWORD PTR [0]; ADD ESP, 4; POP EBP with a handler registered,
// else MOV ESP, EBP; POP EBP, or LEAVE for the processor that has it.
InstructionNode* tearDownFrame() {
  if (registersHandler()) {
    InstructionNode* first = appendRegisterRegister(OPC_MOV, stackPointerNode, frameRegisterNode);
    appendBare(OPC_FS);
    InstructionNode* pop = appendInstruction(OPC_POP, 0, KIND1_NONE, FirstOperand(), OPK_STATIC_MEMORY, nullptr, nullptr, 0);
    pop->operandSize = 4;
    appendRegisterImmediate(OPC_ADD, stackPointerNode, 4);
    appendSizedOnRegister(OPC_POP, frameRegisterNode, 4);
    procedureFrame.teardownCount = 5;
    return first;
  }
  if (optionValues[OPTION_PROCESSOR] == PROCESSOR_3) {
    procedureFrame.teardownCount = 1;
    return appendBare(OPC_LEAVE);
  }
  InstructionNode* first = appendRegisterRegister(OPC_MOV, stackPointerNode, frameRegisterNode);
  appendSizedOnRegister(OPC_POP, frameRegisterNode, 4);
  procedureFrame.teardownCount = 2;
  return first;
}

// From the epilogue's table entry to the frame teardown: what a return and a tail call
// share.
void emitEpilogueBody(const LinkageRecord& record) {
  EpilogueEntry* entry = newEpilogueEntry();
  if (savesSegmentRegisters()) popSegmentRegisters(4);
  entry->firstRestore = popSavedRegisters(record);
  entry->firstTeardown = tearDownFrame();
  if (currentProcedure && currentProcedure->argumentArea16) appendSizedOnRegister(OPC_POP, stackPointerNode, 4);
}

void appendEpilogueMarker(VirtualRegister* result) {
  if (result) appendSizedOnRegister(OPC_BEGEPIL, result, 0);
  else appendBare(OPC_BEGEPIL);
}

// ---- The 16-bit return ------------------------------------------------------------------

bool calledFrom16Bit() {
  return currentProcedure &&
         (currentProcedure->linkage == LINKAGE_CODE_FAR16_CDECL || currentProcedure->linkage == LINKAGE_CODE_FAR16_PASCAL);
}

InstructionNode* marked(InstructionNode* n) {
  n->nodeFlags |= NODE_THUNK;
  return n;
}

SymbolEntry* flatToSelSymbol() {
  if (!exitState.flatToSel) {
    static constexpr char name[] = "_DosFlatToSel";
    exitState.flatToSel = newExternalSymbol(name, sizeof name - 1, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_SYSTEM);
  }
  return exitState.flatToSel;
}

// SHLD EDX, EAX, 16: the 4-byte value in EAX as DX:AX.
void splitIntoDxAx(VirtualRegister* eax) {
  VirtualRegister* edx = boundRegister(RC_DWORD, REG_EDX);
  marked(appendRegisterRegister(OPC_SHLD, edx, eax))->thirdOperand = 16;
}

// The caller's hidden result pointer, above the parameters once the frame is gone (the
// 16:16 pointer to the 16-bit stack lies at [ESP]).
VirtualRegister* hiddenResultPointer() {
  VirtualRegister* eax = boundRegister(RC_DWORD, REG_EAX);
  int32_t slot = 4 + int32_t(currentProcedure->parameterAreaSize);
  marked(appendDescribedInstruction(OPC_MOV, 0, eax, stackAt(nullptr, slot)));
  return eax;
}

// The value in __fac, bytes long, copied into the caller's buffer a dword at a time (the
// last two bytes of a long double as a word), whose 16:16 address goes to DX:AX.
void copyThroughHiddenPointer(int32_t bytes) {
  VirtualRegister* buffer = flatFromFarPointer(hiddenResultPointer());
  marked(instructionListTail)->nodeFlags |= NODE_FLOAT_RESULT_CALL;
  VirtualRegister* ecx = boundRegister(RC_DWORD, REG_ECX);
  for (int32_t at = 0; at < bytes; at += 4) {
    VirtualRegister* piece = bytes - at >= 4 ? ecx : boundRegister(RC_WORD, REG_CX);
    marked(appendDescribedInstruction(OPC_MOV, 0, piece, variableMemory(facSymbol(), at)));
    OperandDescriptor to{};
    to.operandKind = OPK_BASE_DISP;
    to.baseRegister = buffer;
    to.operandOffset = at;
    marked(appendDescribedInstruction(OPC_MOV, 1, piece, to));
  }
  splitIntoDxAx(hiddenResultPointer());
}

// The bytes of a floating result as a 16-bit caller takes it: a long double's ten, a float
// into a _Pascal caller's buffer as a float, any other as a double.
uint8_t sixteenBitFloatBytes(bool hidden) {
  if (resultSize() > 8) return 10;
  return hidden && resultSize() == 4 ? 4 : 8;
}

// The result as a 16-bit caller takes it: a dword in DX:AX, a floating value through
// __fac, whose 16:16 address goes to DX:AX, or through the hidden pointer of a _Pascal
// caller.
void convertResultFor16Bit(const ResultRegisters& result) {
  uint8_t type = resultType();
  if (type == WDT_FLOATING && result.x87) {
    bool hidden = takesHiddenPointerFrom16Bit(currentProcedure);
    uint8_t bytes = sixteenBitFloatBytes(hidden);
    OperandDescriptor fac = variableAt(facSymbol());
    marked(appendDescribedInstruction(OPC_FSTP, 1, result.x87, fac))->operandSize = bytes;
    if (hidden) return copyThroughHiddenPointer(bytes);
    VirtualRegister* eax = boundRegister(RC_DWORD, REG_EAX);
    InstructionNode* address = marked(appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(eax),
                                                        OPK_SYMBOL_ADDRESS, facSymbol(), nullptr, 0));
    address->operandSize = 4;
    InstructionNode* call = marked(appendInstruction(OPC_CALL, 1, KIND1_NONE, FirstOperand(), OPK_SYMBOL_ADDRESS,
                                                     flatToSelSymbol(), nullptr, 0));
    call->nodeFlags |= NODE_FLOAT_RESULT_CALL;
    setImplicitOperand(call, 0, eax);
    setImplicitOperand(call, 1, eax);
    splitIntoDxAx(eax);
  } else if (result.general && isAggregateDataType(type)) {
    // The body wrote the value into the caller's buffer; its 16:16 address goes back.
    VirtualRegister* far = farFromFlatPointer(result.general);
    marked(instructionListTail);
    splitIntoDxAx(far);
  } else if (result.general && resultSize() == 4) {
    splitIntoDxAx(result.general);
  }
}

// Back on the caller's 16-bit stack (its 16:16 pointer lies at [ESP] once the frame is
// gone), its ES, DS and EBP restored, and the far return.
void returnTo16Bit() {
  InstructionNode* lss = marked(appendInstruction(OPC_LSS, 0, KIND1_REGISTER, FirstOperand(stackPointerNode), OPK_BASE,
                                                  nullptr, stackPointerNode, 0));
  lss->operandSize = 2;
  // The caller's stack holds words: the pops and the far return take the prefix.
  for (uint8_t segment : {REG_ES, REG_DS}) {
    marked(operandSizeByte());
    marked(appendSizedOnRegister(OPC_POP, segmentRegisterNode(segment), 2));
  }
  marked(appendSizedOnRegister(OPC_POP, frameRegisterNode, 4));
  uint16_t bytes = currentProcedure->linkage == LINKAGE_CODE_FAR16_PASCAL ? procedureEntryState.thunkParameterBytes : 0;
  marked(operandSizeByte());
  InstructionNode* retf = bytes ? appendInstruction(OPC_RETF, 0, KIND1_IMMEDIATE, FirstOperand(int32_t(bytes)), OPK_NONE,
                                                    nullptr, nullptr, 0)
                                : appendBare(OPC_RETF);
  marked(retf)->operandSize = 2;
}

InstructionNode* returnInstruction(const LinkageRecord& record) {
  uint32_t area = currentProcedure ? currentProcedure->parameterAreaSize : 0;
  if (record.callerPops || area == 0) return appendBare(OPC_RET);
  return appendInstruction(OPC_RET, 0, KIND1_IMMEDIATE, FirstOperand(int32_t(area)), OPK_NONE, nullptr, nullptr, 0);
}

void attachResult(InstructionNode* ret, const ResultRegisters& result) {
  if (result.general) setImplicitOperand(ret, 0, result.general);
  if (result.x87) setImplicitOperand(ret, 6, result.x87);
  if (result.x87Second) setImplicitOperand(ret, 7, result.x87Second);
}

// ---- SNEW -----------------------------------------------------------------------------

bool probesOn() { return optionValues[OPTION_STACK_PROBES] != 0; }

void touchByte(VirtualRegister* offset, int32_t displacement) {
  InstructionNode* n = appendDescribedInstruction(OPC_MOV, 1, nullptr, stackAt(offset, displacement));
  n->kind1 = KIND1_IMMEDIATE;
  n->operand1.immediate = 0;
  n->operandSize = 1;
}

// L: MOV BYTE PTR [ESP+w], 0; SUB w, 4096; CMP w, 0; JGE L.
void probeLoop(VirtualRegister* w) {
  SymbolEntry* loop = newLabel(0, LABEL_STATEMENT);
  appendLabel(loop);
  touchByte(w, 0);
  appendRegisterImmediate(OPC_SUB, w, probePage);
  appendRegisterImmediate(OPC_CMP, w, 0);
  appendInstruction(OPC_JGE, 0, KIND1_NONE, FirstOperand(), OPK_LABEL, loop, nullptr, 0)->nodeFlags |= NODE_BRANCH;
}

void allocateConstant(int32_t requested) {
  int32_t n = int32_t((uint32_t(requested) + 3u) & ~3u);
  int32_t d = n - callState.pendingPop;
  callState.pendingPop = 0;
  if (d < 0) appendRegisterImmediate(OPC_ADD, stackPointerNode, -d);
  if (d <= 0) return;
  appendRegisterImmediate(OPC_SUB, stackPointerNode, d);
  if (!probesOn()) return;
  if (n < probeLoopFrom) {
    for (int32_t at = n - 4; at >= 0; at -= probePage) touchByte(nullptr, at);
    return;
  }
  VirtualRegister* w = newVirtualRegister(RC_DWORD);
  appendRegisterImmediate(OPC_MOV, w, n - 4);
  probeLoop(w);
}

void allocateComputed(WcodeNode* size) {
  flushStackAdjustment();
  VirtualRegister* v = generateSubtree(size);
  if ((v->registerFlags & VR_FIXED) || size->refCount > 1) {
    VirtualRegister* copy = newVirtualRegister(RC_DWORD);
    appendRegisterRegister(OPC_MOV, copy, v);
    v = copy;
  }
  appendRegisterImmediate(OPC_ADD, v, 3);
  appendRegisterImmediate(OPC_AND, v, -4);
  appendRegisterRegister(OPC_SUB, stackPointerNode, v);
  if (probesOn()) {
    VirtualRegister* w = newVirtualRegister(RC_DWORD);
    OperandDescriptor last{};
    last.operandKind = OPK_BASE_DISP;
    last.baseRegister = v;
    last.operandOffset = -4;
    appendDescribedInstruction(OPC_LEA, 0, w, last);
    probeLoop(w);
  }
}

// ---- LEX ------------------------------------------------------------------------------

void startLexProcedure() {
  if (exitState.lexProcedure == currentProcedure) return;
  exitState.lexProcedure = currentProcedure;
  exitState.largestDifference = 0;
  std::memset(exitState.differenceUsed, 0, sizeof exitState.differenceUsed);
}

// v := [EBP+8]; v := [v+8] for each further level; each marked level's frame goes into
// its display temporary.
void buildDisplay() {
  VirtualRegister* v = newVirtualRegister(RC_DWORD);
  appendDescribedInstruction(OPC_MOV, 0, v, frameAt(8));
  for (int i = 2; i <= exitState.largestDifference; ++i) {
    VirtualRegister* outer = newVirtualRegister(RC_DWORD);
    OperandDescriptor link{};
    link.operandKind = OPK_BASE_DISP;
    link.baseRegister = v;
    link.operandOffset = 8;
    appendDescribedInstruction(OPC_MOV, 0, outer, link);
    v = outer;
    if (!exitState.differenceUsed[i]) continue;
    SymbolEntry* temporary = newTemporary(WDT_POINTER, 4, currentProcedure);
    appendDescribedInstruction(OPC_MOV, 1, v, variableAt(temporary))->operandSize = 4;
    procedureEntryState.displayTemporaries[i] = temporary;
  }
}

}  // namespace

const LinkageRecord& exitLinkage() {
  const LinkageRecord* record = currentProcedure ? linkageRecordFor(currentProcedure) : nullptr;
  return record ? *record : unknownLinkage;
}

SymbolEntry* facSymbol() {
  if (!exitState.fac) {
    static constexpr char name[] = "__fac";
    // Room for the widest result it carries, a long double's ten bytes.
    exitState.fac = newCompilerSymbol(name, sizeof name - 1, WDT_FLOATING, 10, STORAGE_STATIC, SYM_SYMBOL);
    placeCompilerStatic(exitState.fac);
  }
  return exitState.fac;
}

void* genRstr(WcodeNode* node) {
  if (!currentProcedure) exitFailure(msg::KJT4005, node);  // no procedure to return from
  statementAfterReturnValue(currentBlock, node);  // there is one
  if (returnsThroughTemporary()) storeIntoResultTemporary(node);
  else returnStraight(node, exitLinkage());
  return nullptr;
}

void* genRet(WcodeNode*) {
  emitReturn(exitLinkage());
  return nullptr;
}

void emitReturn(const LinkageRecord& record) {
  ResultRegisters result = loadResultTemporary(record);
  if (!result.general && !result.x87) result = resultRegistersOf(record);
  appendEpilogueMarker(result.general ? result.general : result.x87);
  emitEpilogueBody(record);
  if (calledFrom16Bit()) {
    convertResultFor16Bit(result);
    returnTo16Bit();
  } else {
    attachResult(returnInstruction(record), result);
  }
}

void emitTailCallEpilogue() { emitEpilogue(exitLinkage()); }

void emitEpilogue(const LinkageRecord& record) {
  flushStackAdjustment();
  appendEpilogueMarker(nullptr);
  emitEpilogueBody(record);
}

void genEnd(int) {
  if (!currentProcedure || exitState.endedProcedure == currentProcedure) return;
  exitState.endedProcedure = currentProcedure;
  InstructionNode* endp = appendInstruction(OPC_ENDP, 0, KIND1_NONE, FirstOperand(), OPK_NONE, currentProcedure, nullptr, 0);
  if (calledFrom16Bit()) endp->thirdOperand = procedureEntryState.sixteenBitEntryOffset;
  exitState.resultTemporary = nullptr;
  exitState.temporaryProcedure = nullptr;
  exitState.scannedProcedure = nullptr;
}

void* genEnd(WcodeNode*) {
  genEnd(0);
  return nullptr;
}

void* genSnew(WcodeNode* node) {
  WcodeNode* size = node->operand(0);
  if (size->op == OP_LDC && !resultRegister(size)) allocateConstant(size->value1);
  else allocateComputed(size);
  dropReference(size);
  setNodeResult(node, stackPointerNode);
  return stackPointerNode;
}

void* genLex(WcodeNode* node) {
  if (!currentProcedure) return nullptr;
  // A lexical level is never negative.
  if (node->value1 < 0) exitFailure(msg::KJT4005, node);
  startLexProcedure();
  int difference = int(currentProcedure->nestingLevel) - node->value1;
  if (difference > 0 && difference < enclosingLevelCount) {
    exitState.differenceUsed[difference] = true;
    if (difference > exitState.largestDifference) exitState.largestDifference = difference;
    return nullptr;
  }
  if (difference == 0 && exitState.largestDifference > 1) buildDisplay();
  return nullptr;
}

void* genPar(WcodeNode*) { return nullptr; }

void clearFrameRegisterCache() {
  for (VirtualRegister*& slot : procedureEntryState.enclosingFrames) slot = nullptr;
}

void registerProcedureExitGenerators() {
  registerCodegenHandler(OP_RET, genRet);
  registerCodegenHandler(OP_RSTR, genRstr);
  registerCodegenHandler(OP_END, static_cast<void* (*)(WcodeNode*)>(genEnd));
  registerCodegenHandler(OP_SNEW, genSnew);
  registerCodegenHandler(OP_LEX, genLex);
  registerCodegenHandler(OP_PSTR, genPar);
  registerCodegenHandler(OP_PAR, genPar);
}

void resetProcedureExit() { exitState = {}; }
