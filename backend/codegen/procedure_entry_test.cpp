// Procedure entry on hand-made ENT and SENT statements: the prologue and its table entry,
// parameter offsets, the handler registration, the thunk-prolog call, the dword-count
// save, the register-argument spill (run on a small model of the machine), the data
// segments, enclosing frames, stack probes and the argument-over-parameter test.
// The convention records are test-local copies of the fixed table's rows: the table's
// own lookup is the call generator's.
#include <unistd.h>

#include <map>
#include <vector>

#include "codegen/code_generation.h"
#include "codegen/generator_test_support.h"
#include "codegen/instruction_table.h"
#include "codegen/linkage.h"
#include "codegen/procedure_entry.h"
#include "codegen/procedure_frame.h"
#include "model/frame_layout.h"
#include "model/module_tables.h"
#include "model/symbol_table.h"
#include "optimizer/register_parameters.h"
#include "reader/reader_test_support.h"

namespace {

// Rows 0 (_System), 3 (_Optlink) and 6 of the convention table.
const LinkageRecord systemRecord{{0, 1, 0, 0, 1, 1}, {2, 6, 5}, 3, 0, {}, {}, 1, 29, 30, 1, 1, 1, 0, 1,
                                 {0, 0x800, 0, 0, 0x2000, 0x1000}};
// Matches systemRecord up to the two lists, which are filled here and empty there; after them only
// the tail differs, where the last flag is 0 and the final array is all zero.
const LinkageRecord optlinkRecord{{0, 1, 0, 0, 1, 1}, {2, 6, 5}, 3, 0, {1, 4, 3}, {29, 30, 31, 32},
                                  1, 29, 30, 1, 1, 1, 0, 0, {}};
// The list names two saved registers while the count after it is 3. The segment-register test uses
// that difference, so keep both values as they are.
const LinkageRecord record6{{0, 0, 0, 0, 1, 1}, {6, 5}, 3, 0, {1, 4, 2}, {}, 1, 29, 30, 0, 0, 0, 0, 0, {}};

// One of the two bits that 0x38 and 0x30 share and 0x08 lacks, which is the line between the flag
// words that spill and the one that does not. Set alone, it is enough for the spill tests.
constexpr uint32_t VARIADIC_FLAGS = 0x20;  // arguments in memory, no prototype

// Gives each test an external _Optlink definition at level 1 and puts back the global state that
// the entry code writes. The tests change `procedure`, build a statement list through enter(), and
// read the result from the instruction list, procedureFrame and procedureEntryState.
class EntryTest : public GeneratorTest {
 protected:
  void SetUp() override {
    resetReaderFloors();
    resetCodegenHandlers();
    initSymbolTables();
    GeneratorTest::SetUp();
    // The module's own linkageAreaSize goes in as the frame-layout hook. The expected parameter
    // offsets, such as 8, 12 or 16, start at the value that it returns.
    frameHooks.linkageAreaSize = linkageAreaSize;
    // An external definition is what option SAVE_SEGMENTS acts on; the last check of the segment
    // test switches to STORAGE_STATIC and expects no saves.
    procedure.storageClass = STORAGE_EXTERNAL_DEFINITION;
    procedure.nestingLevel = 1;
    procedure.alignment = 4;
    procedure.linkage = LINKAGE_CODE_OPTLINK;
    // The count of used parameter registers decides which register carries the data selector, so a
    // value left by an earlier test would change the code expected here.
    entryRegisters = ProcedureRegisterState{};
  }
  // The tables and state cleared here are globals that outlive the fixture. Without the resets, a
  // cached enclosing frame or a prologue count would carry over into the next test.
  void TearDown() override {
    GeneratorTest::TearDown();
    resetFrameLayout();
    frameHooks = FrameHooks{};
    enclosingFrameRegister = nullptr;
    procedureEntryState = ProcedureEntryState{};
    clearProcedureFrameTables();
    resetReaderFloors();
  }

  // Hands out the next entry of parameters_, at most eight until parameterCount_ is set back to 0.
  // After such a reset the same entries are used again, so pointers from an earlier round then
  // refer to the new parameters.
  SymbolEntry* parameter(uint8_t type, uint32_t size) {
    SymbolEntry* p = &parameters_[parameterCount_++];
    p->storageClass = STORAGE_PARAMETER;
    p->symbolFlags = SYM_SYMBOL;
    p->dataType = type;
    p->size = size;
    p->related = &procedure;
    return p;
  }
  // ENT (or SENT) of the procedure followed by a PSTR of each parameter, generated under
  // the record.
  void enter(const LinkageRecord* record, std::vector<SymbolEntry*> parameters = {}, uint8_t op = OP_ENT,
             SymbolEntry* entry = nullptr) {
    // A null entry stands for the procedure itself, which is the ENT case. Tests of SENT pass
    // their own entry symbol, and a statement without any symbol has to be built by hand.
    WcodeNode* ent = treeNode(op, 0, 0);
    ent->symbol = entry ? entry : &procedure;
    WcodeNode* last = ent;
    // Each PSTR is linked behind the one before, so the list order is the parameter order and the
    // first one gets the lowest slot.
    for (SymbolEntry* p : parameters) {
      WcodeNode* s = treeNode(OP_PSTR, p->dataType, int32_t(p->size));
      s->symbol = p;
      last->next = s;
      last = s;
    }
    // Calls the generator below genEnt, so the record given by the test is used and no table
    // lookup takes place.
    generateProcedureEntry(ent, record);
  }
  // The entry of f(short s, long l, char c) of the 16-bit linkage with a result of the type.
  void enterFromSixteenBit(uint8_t linkage, uint8_t resultType) {
    // Clears what the previous entry left, so that one test can generate several entries in turn
    // and still look from the head of the list.
    resetInstructionList();
    parameterCount_ = 0;
    procedure.parameterAreaSize = 0;
    procedure.linkage = linkage;
    result_.dataType = resultType;
    procedure.typeEntry = &result_;
    // A braced list is evaluated from left to right, so s, l and c take parameters_[0], [1] and
    // [2] in that order.
    enter(&systemRecord, {parameter(WDT_SIGNED, 2), parameter(WDT_SIGNED, 4), parameter(WDT_SIGNED, 1)});
  }
  static std::vector<uint8_t> opcodesFrom(const InstructionNode* n) {
    std::vector<uint8_t> list;
    for (; n; n = n->next) list.push_back(n->opcode);
    return list;
  }
  // Returns the first match at or after `from`, or null when there is none. The default argument
  // is evaluated at each call, so it sees the current head even after resetInstructionList().
  static const InstructionNode* find(uint8_t opcode, const InstructionNode* from = instructionPieceHead) {
    while (from && from->opcode != opcode) from = from->next;
    return from;
  }

  SymbolEntry parameters_[8]{};
  int parameterCount_ = 0;
  // A member and not a local of enterFromSixteenBit, because procedure.typeEntry still points to
  // it while the test examines the generated code.
  TypeEntry result_{};
};

using Opcodes = std::vector<uint8_t>;

TEST_F(EntryTest, ThePrologueSavesTheConventionsRegistersAndFillsItsTableEntry) {
  procedure.tempFrameSize = 10;
  enter(&systemRecord);
  // In order: alignment, the procedure node, the push of the old frame register, the load of the
  // new one, the stack allocation, then one push for each of the three saved registers.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_ALIGN, OPC_PROC, OPC_PUSH, OPC_MOV, OPC_SUB, OPC_PUSH, OPC_PUSH, OPC_PUSH}));
  auto list = instructions();
  EXPECT_EQ(list[4]->displacement, 12) << "the frame size rounded up to 4";
  EXPECT_EQ(list[4]->operand1.reg, stackPointerNode);
  std::vector<uint8_t> saved;
  for (size_t i = 5; i < list.size(); ++i) saved.push_back(list[i]->operand1.reg->requiredRegister);
  EXPECT_EQ(saved, (std::vector<uint8_t>{REG_EBX, REG_ESI, REG_EDI}));
  ASSERT_EQ(procedureFrame.prologueCount, 1);
  const PrologueEntry& entry = procedureFrame.prologues[0];
  EXPECT_EQ(entry.pushFrame, list[2]);
  EXPECT_EQ(entry.allocateFrame, list[4]);
  EXPECT_EQ(entry.firstSave, list[5]);
  EXPECT_EQ(procedureFrame.savedRegisterCount, 3);
  // Two nodes, the frame push and the MOV that loads the frame register. With a handler the same
  // stretch also holds the registration pushes, and the handler test expects 5.
  EXPECT_EQ(procedureFrame.frameSetupCount, 2);
  EXPECT_EQ(currentProcedure, &procedure);
}

TEST_F(EntryTest, ASecondaryEntryIsALabelWithItsOwnPrologueAndKeepsTheParameterOffsets) {
  SymbolEntry* a = parameter(WDT_SIGNED, 4);
  enter(&optlinkRecord, {a});
  SymbolEntry secondary{};
  secondary.symbolFlags = SYM_SECONDARY_ENTRY;
  secondary.alignment = 4;
  InstructionNode* before = instructionListTail;
  // A planted value: had SENT reset the procedure's state as ENT does, 12 would be gone at the
  // check below.
  maxHomeArea = 12;
  // The new PSTR has its own symbol, so its offset shows whether SENT assigns any, while `a` shows
  // that the offsets from ENT remain.
  enter(&optlinkRecord, {parameter(WDT_SIGNED, 4)}, OP_SENT, &secondary);
  EXPECT_EQ(opcodesFrom(before->next), (Opcodes{OPC_ALIGN, OPC_LAB, OPC_PUSH, OPC_MOV, OPC_SUB, OPC_PUSH,
                                                OPC_PUSH, OPC_PUSH}));
  EXPECT_EQ(before->next->next->symbol, &secondary);
  // The saved EBP and the return address, four bytes each, lie below the first parameter.
  EXPECT_EQ(a->offset, 8);
  EXPECT_EQ(procedure.parameterAreaSize, 4u);
  EXPECT_EQ(parameters_[1].offset, 0) << "SENT gives no offsets";
  EXPECT_EQ(procedureFrame.prologueCount, 2);
  EXPECT_EQ(maxHomeArea, 12u) << "only ENT starts the procedure's state";
  // The secondary entry has its own symbol, yet the code that follows still belongs to the
  // procedure around it.
  EXPECT_EQ(currentProcedure, &procedure);
}

TEST_F(EntryTest, ParametersTakeTheirSlotsAboveTheLinkageArea) {
  struct Case {
    const char* what;
    int32_t handler;
    uint8_t resultType;
    std::vector<int32_t> offsets;
  };
  TypeEntry structResult{};
  structResult.dataType = WDT_STRUCTURE;
  SymbolEntry handler{};
  handler.storageClass = STORAGE_EXTERNAL_REFERENCE;
  growSymbolIndex(60);
  symbolTable.index[60] = &handler;
  const Case cases[] = {
      {"plain", 0, 0, {8, 12, 16, 20, 28}},
      {"with a handler's registration record", 60, 0, {16, 20, 24, 28, 36}},
      {"with a hidden result pointer", 0, WDT_STRUCTURE, {12, 16, 20, 24, 32}},
  };
  for (const Case& c : cases) {
    resetInstructionList();
    parameterCount_ = 0;
    // The area size is set back before each entry so that the total checked below comes from this
    // case alone.
    procedure.parameterAreaSize = 0;
    procedure.attribute1 = c.handler;
    procedure.typeEntry = c.resultType ? &structResult : nullptr;
    std::vector<SymbolEntry*> list = {parameter(WDT_SIGNED, 4), parameter(WDT_UNSIGNED, 1),
                                      parameter(WDT_POINTER, 4), parameter(WDT_FLOATING, 8),
                                      parameter(WDT_STRUCTURE, 6)};
    enter(&optlinkRecord, list);
    std::vector<int32_t> offsets;
    for (SymbolEntry* p : list) offsets.push_back(p->offset);
    EXPECT_EQ(offsets, c.offsets) << c.what;
    // 4 + 4 + 4 + 8 + 8, the 6-byte structure being rounded up to 8. The linkage area is not part
    // of it, so the total is the same in the three cases.
    EXPECT_EQ(procedure.parameterAreaSize, 28u) << c.what;
  }
}

TEST_F(EntryTest, AHandlerIsRegisteredBetweenTheFramePushAndTheFrameRegister) {
  SymbolEntry handler{};
  handler.storageClass = STORAGE_EXTERNAL_REFERENCE;
  growSymbolIndex(60);
  symbolTable.index[60] = &handler;
  // The attribute is an index into symbolTable.index, where entry 60 was filled above.
  procedure.attribute1 = 60;
  enter(&systemRecord);
  auto list = instructions();
  // The handler's address and the old FS:[0] are pushed before EBP is loaded, so EBP points at the
  // record: old link at [EBP], handler at [EBP+4], saved EBP at [EBP+8], return address at
  // [EBP+12]. That is why parameters start at 16 with a handler. Each OPC_FS is a node of its own
  // ahead of the instruction it applies to.
  EXPECT_EQ(opcodes(), (Opcodes{OPC_ALIGN, OPC_PROC, OPC_PUSH, OPC_PUSH, OPC_FS, OPC_PUSH, OPC_MOV, OPC_SUB,
                                OPC_FS, OPC_MOV, OPC_PUSH, OPC_PUSH, OPC_PUSH}));
  EXPECT_EQ(list[3]->kind1, KIND1_SYMBOL_ADDRESS);
  EXPECT_EQ(list[3]->operand1.symbol, &handler);
  EXPECT_EQ(list[5]->kind2, OPK_STATIC_MEMORY) << "PUSH DWORD PTR FS:[0]";
  EXPECT_EQ(list[9]->direction, 1) << "MOV FS:[0], EBP";
  EXPECT_EQ(list[9]->operand1.reg, frameRegisterNode);
  EXPECT_EQ(procedureFrame.frameSetupCount, 5);
  EXPECT_EQ(procedureFrame.prologues[0].allocateFrame, list[7]);

  procedure.attribute1 = 61;  // names no symbol
  // EXPECT_EXIT matches the child's standard error, so dup2 sends standard output there as well.
  // The statement runs in a child process, and what it changes does not reach this test.
  EXPECT_EXIT((dup2(2, 1), enter(&systemRecord)), testing::ExitedWithCode(16), "KJT4005");
}

// A secondary entry that names no procedure, met outside any procedure, is an internal
// error rather than an entry of nothing.
TEST_F(EntryTest, AnEntryOfNoProcedureIsAnInternalError) {
  // With no current procedure there is nothing that a secondary entry could belong to.
  currentProcedure = nullptr;
  WcodeNode* ent = treeNode(OP_SENT, 0, 0);
  ent->symbol = nullptr;
  // genEnt is called directly, since enter() would replace the null symbol by `procedure`.
  EXPECT_EXIT((dup2(2, 1), genEnt(ent)), testing::ExitedWithCode(16), "KJT4005");
}

TEST_F(EntryTest, HooksAndTheThunkPrologComeBeforeTheFrame) {
  optionValues[OPTION_PROFILING_HOOKS] = 1;
  optionValues[OPTION_STACK16] = 3;
  symbolTable.profileHook32 = newExternalSymbol("_ProfileHook32", 14, STORAGE_EXTERNAL_REFERENCE, 11);
  symbolTable.thunkProlog = newExternalSymbol("__KJTThunkProlog", 16, STORAGE_EXTERNAL_REFERENCE, 4);
  // The two sizes differ from each other so that a mix-up of them would show in the pushed
  // operands checked below, 12 and 107.
  procedure.argumentArea16 = 20;
  procedure.parameterAreaSize = 8;
  enter(&systemRecord);
  auto list = instructions();
  Opcodes all = opcodes();
  EXPECT_EQ(Opcodes(all.begin(), all.begin() + 6),
            (Opcodes{OPC_ALIGN, OPC_PROC, OPC_CALL, OPC_PUSH, OPC_PUSH, OPC_CALL}));
  EXPECT_EQ(list[2]->symbol, symbolTable.profileHook32);
  EXPECT_EQ(list[3]->operand1.immediate, 8 + 4);
  EXPECT_EQ(list[4]->operand1.immediate, 8 + 64 + 20 + 12 + 3);
  EXPECT_EQ(list[5]->symbol, symbolTable.thunkProlog);
  // The profiling hook and the thunk prolog both run before EBP is pushed, so the recorded
  // prologue starts behind their calls.
  EXPECT_EQ(procedureFrame.prologues[0].pushFrame, list[6]);
}

// The hook of a procedure that 16-bit code calls is called from its 32-bit code before
// the entry thunk, far through a 16:32 pointer: not marked as a 16:16 reference.
TEST_F(EntryTest, TheHookOfAProcedureCalledFromSixteenBitCodeIsAFarCallThroughA1632Pointer) {
  optionValues[OPTION_PROFILING_HOOKS] = 1;
  symbolTable.profileHook16 =
      newExternalSymbol("_ProfileHook16", 14, STORAGE_EXTERNAL_REFERENCE, LINKAGE_CODE_FAR16_CDECL);
  enterFromSixteenBit(LINKAGE_CODE_FAR16_CDECL, WDT_SIGNED);
  // The node right behind OPC_PROC is where 32-bit execution starts; the hook has to stand there,
  // ahead of the first thunk node.
  const InstructionNode* hook = find(OPC_PROC)->next;
  ASSERT_EQ(hook->opcode, OPC_CALL_FAR);
  EXPECT_EQ(hook->symbol, symbolTable.profileHook16);
  EXPECT_EQ(hook->nodeFlags & NODE_CALL_MARK2, 0);
  EXPECT_TRUE(hook->next->nodeFlags & NODE_THUNK);
}

TEST_F(EntryTest, ALexicalLevelAbove32EndsTheRun) {
  // One more than enclosingLevelCount, the size of the arrays that are indexed by level
  // difference.
  procedure.nestingLevel = 33;
  EXPECT_EXIT((dup2(2, 1), enter(&systemRecord)), testing::ExitedWithCode(16), "KJT4007");
}

TEST_F(EntryTest, ASystemProcedureThatAsksForItsDwordCountKeepsAL) {
  // Both turns use systemRecord, so procedure.linkage alone makes the difference. _System comes
  // first, so the null expected in the second turn also shows that ENT clears the temporary of the
  // entry before it.
  for (uint8_t linkage : {LINKAGE_CODE_SYSTEM, LINKAGE_CODE_OPTLINK}) {
    resetInstructionList();
    procedure.linkage = linkage;
    procedure.procFlags = PROC_CALLS_PARMDWORDS;
    enter(&systemRecord);
    SymbolEntry* temporary = procedureEntryState.dwordCountTemporary;
    // The store comes last, behind the register pushes, which leave AL as the caller set it. It
    // needs EBP, since the temporary is addressed from the frame register.
    const InstructionNode* last = instructionListTail;
    if (linkage == LINKAGE_CODE_OPTLINK) {
      EXPECT_EQ(temporary, nullptr);
      EXPECT_EQ(last->opcode, OPC_PUSH);
      continue;
    }
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->size, 1u);
    EXPECT_EQ(last->opcode, OPC_MOV);
    EXPECT_EQ(last->direction, 1);
    EXPECT_EQ(last->operand1.reg->requiredRegister, REG_AL);
    EXPECT_EQ(last->symbol, temporary);
    EXPECT_EQ(last->base, frameRegisterNode);
    EXPECT_EQ(last->displacement, temporary->offset);
    EXPECT_EQ(last->operandSize, 1);
  }
}

// ---- The 16-bit entry thunk ----

// A word pushed by the thunk: the 16-bit stack offset it was copied from, or -1 for the
// unused high word of a slot.
std::vector<int32_t> copiedWords(const InstructionNode* from, const InstructionNode* to) {
  std::vector<int32_t> words;
  for (const InstructionNode* n = from; n != to; n = n->next) {
    // A 16-bit push is two nodes, the operand-size byte and then a PUSH written in its 32-bit
    // form, so only that pair counts as one word.
    if (n->opcode != OPC_DB || !n->next || n->next->opcode != OPC_PUSH) continue;
    const InstructionNode* move = n->prev;
    // A word taken from the caller's stack was loaded just before by a MOV with a base and
    // displacement, itself behind an operand-size byte. A push without such a load fills the high
    // half of a slot.
    bool copied = move->opcode == OPC_MOV && move->kind2 == OPK_BASE_DISP && move->prev->opcode == OPC_DB;
    // The words go through EAX. The test on the register leaves out the pushes of the saved
    // segment registers, which have the same prefix.
    if (n->next->operand1.reg->requiredRegister == REG_EAX) words.push_back(copied ? move->displacement : -1);
  }
  return words;
}

TEST_F(EntryTest, TheSixteenBitEntryCopiesTheCallersWordsIntoDwordSlotsAndSwitchesToTheFlatStack) {
  struct Case {
    const char* what;
    uint8_t linkage;
    uint8_t resultType;
    std::vector<int32_t> words;
    int32_t parameterBytes;
  };
  // f(short s, long l, char c): the words above the saved ES, DS, EBP and the far return.
  const Case cases[] = {
      {"_Cdecl: the first parameter lowest", LINKAGE_CODE_FAR16_CDECL, WDT_SIGNED,
       {-1, 18, 16, 14, -1, 12}, 8},
      {"_Pascal: the last parameter lowest, a floating result's pointer highest", LINKAGE_CODE_FAR16_PASCAL,
       WDT_FLOATING, {22, 20, -1, 12, 16, 14, -1, 18}, 12},
  };
  for (const Case& c : cases) {
    enterFromSixteenBit(c.linkage, c.resultType);
    const InstructionNode* frame = procedureFrame.prologues[0].pushFrame;
    const InstructionNode* first = find(OPC_PROC)->next;
    // The thunk ends where the recorded prologue begins, so the flag divides the 16-bit entry from
    // the body's ordinary entry code.
    for (const InstructionNode* n = first; n != frame; n = n->next)
      EXPECT_TRUE(n->nodeFlags & NODE_THUNK) << c.what;
    EXPECT_FALSE(frame->nodeFlags & NODE_THUNK) << c.what;
    Opcodes thunk = opcodesFrom(first);
    // The 32-bit push of EBP, the two prefixed pushes of segment registers, then the stack
    // adjustment, whose JE skips the SUB when TEST gives zero. The last DB starts the copy of the
    // parameters.
    EXPECT_EQ(Opcodes(thunk.begin(), thunk.begin() + 13),
              (Opcodes{OPC_PUSH, OPC_DB, OPC_PUSH, OPC_DB, OPC_PUSH, OPC_MOV, OPC_AND, OPC_MOV, OPC_TEST, OPC_JE,
                       OPC_SUB, OPC_LAB, OPC_DB}))
        << c.what;
    const InstructionNode* call = find(OPC_CALL, first);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->symbol, symbolTable.selToFlat) << c.what;
    EXPECT_EQ(call->nodeFlags, NODE_THUNK | NODE_CALL_MARK1) << c.what;
    EXPECT_EQ(copiedWords(first, call), c.words) << c.what;
    // s, l and c take 2 + 4 + 2 = 8 bytes on the 16-bit stack; the pointer to a floating result
    // adds 4 for _Pascal.
    EXPECT_EQ(procedureEntryState.thunkParameterBytes, c.parameterBytes) << c.what;
    // The far pointer to the saved registers takes the return address's place.
    const InstructionNode* farPointer = call->prev->prev->prev->prev;
    EXPECT_EQ(farPointer->opcode, OPC_PUSH) << c.what;
    EXPECT_EQ(farPointer->operand1.reg->requiredRegister, REG_EDX) << c.what;
    // Six MOVs follow the call, the last of them loading ESP. The remaining six nodes are the
    // usual prologue, which therefore runs on the flat stack.
    EXPECT_EQ(opcodesFrom(call->next), (Opcodes{OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_MOV, OPC_PUSH,
                                                OPC_MOV, OPC_SUB, OPC_PUSH, OPC_PUSH, OPC_PUSH}))
        << c.what;
    EXPECT_EQ(frame->prev->operand1.reg, stackPointerNode) << "MOV ESP, the flat address";
  }
}

// A structure result: the caller's hidden 16:16 pointer (above the parameters from a
// _Pascal caller, below them from a _Cdecl one) goes to the body as the flat address of
// the caller's buffer, the last word of the linkage area.
TEST_F(EntryTest, TheSixteenBitEntryHandsTheBodyTheCallersResultBufferAsAFlatAddress) {
  struct Case {
    const char* what;
    uint8_t linkage;
    std::vector<int32_t> words;
    int32_t hiddenAt, parameterBytes;
  };
  const Case cases[] = {
      {"_Pascal", LINKAGE_CODE_FAR16_PASCAL, {-1, 12, 16, 14, -1, 18}, 20, 12},
      {"_Cdecl", LINKAGE_CODE_FAR16_CDECL, {-1, 22, 20, 18, -1, 16}, 12, 12},
  };
  for (const Case& c : cases) {
    enterFromSixteenBit(c.linkage, WDT_STRUCTURE);
    const InstructionNode* first = find(OPC_PROC)->next;
    const InstructionNode* call = find(OPC_CALL, first);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->symbol, symbolTable.selToFlat) << c.what;
    EXPECT_TRUE(call->nodeFlags & NODE_THUNK) << c.what;
    // The hidden pointer's own words are absent from the list: they are loaded and converted, and
    // what gets pushed is the flat address.
    EXPECT_EQ(copiedWords(first, call), c.words) << c.what;
    // EAX := the two words of the pointer, the high one first; its flat address pushed.
    const InstructionNode* low = call->prev;
    // Going back from the low word's MOV: its operand-size byte, the SAL, then the MOV of the high
    // word. The order matters, because the 16-bit load of the low word leaves the upper half of
    // EAX, where the shift put the selector, as it is.
    const InstructionNode* high = low->prev->prev->prev;
    EXPECT_EQ(low->opcode, OPC_MOV) << c.what;
    EXPECT_EQ(low->displacement, c.hiddenAt) << c.what;
    EXPECT_EQ(low->prev->prev->opcode, OPC_SAL) << c.what;
    EXPECT_EQ(high->displacement, c.hiddenAt + 2) << c.what;
    EXPECT_EQ(call->next->opcode, OPC_PUSH) << c.what;
    EXPECT_EQ(call->next->operand1.reg->requiredRegister, REG_EAX) << c.what;
    // There are two conversions: the first call turns the result pointer into a flat address, the
    // second one does so for the pointer to the saved registers.
    EXPECT_EQ(find(OPC_CALL, call->next)->symbol, symbolTable.selToFlat) << "then the stack's address";
    EXPECT_EQ(procedureEntryState.thunkParameterBytes, c.parameterBytes) << c.what;
  }
}

// ---- The register-argument spill on a model of the machine ----

// Runs the spill from its first instruction to its join with the registers EAX, EDX and
// ECX holding 111, 222 and 333 and the x87 stack holding the floating arguments; the
// return address points at the dword `atReturn`; words[] holds what else the linkage
// area has.
struct SpillRun {
  std::map<uint32_t, uint32_t> dwords;           // stored general arguments by address
  std::map<uint32_t, std::pair<uint8_t, double>> floats;  // stored floating ones: size, value
};

// Far enough apart that the stores into the parameter slots cannot touch the modelled return
// address.
constexpr uint32_t frameBase = 0x1000, returnAddress = 0x2000;

SpillRun runSpill(const InstructionNode* from, uint32_t atReturn, const std::map<uint32_t, uint32_t>& memory,
                  std::vector<double> x87) {
  // Labels are gathered before the run, so a jump can go forward to one that has not been reached
  // yet.
  std::map<const SymbolEntry*, const InstructionNode*> labels;
  for (const InstructionNode* n = from; n; n = n->next)
    if (n->opcode == OPC_LAB) labels[n->symbol] = n;
  std::map<uint8_t, uint32_t> reg = {{REG_EAX, 111}, {REG_EDX, 222}, {REG_ECX, 333}, {REG_EBP, frameBase}};
  std::map<uint32_t, uint32_t> words = memory;
  words[returnAddress] = atReturn;
  // Stands in for code addresses: when a label's address is loaded, the register gets a small
  // number from 1 up, and an indirect JMP looks the label up by it.
  std::map<uint32_t, const SymbolEntry*> labelValues;
  // The frame register is a node of its own and is mapped to EBP here; other registers are known
  // by the physical one they require.
  auto code = [](const VirtualRegister* r) { return r == frameRegisterNode ? REG_EBP : r->requiredRegister; };
  auto address = [&](const InstructionNode* n) { return reg[code(n->base)] + uint32_t(n->displacement); };
  bool zero = false, carry = false;
  SpillRun run;
  const InstructionNode* n = from;
  // OPC_REGASGP marks the join behind the spill. The step limit turns a loop that does not end
  // into a test failure.
  for (int steps = 0; n && n->opcode != OPC_REGASGP; ++steps) {
    if (steps > 1000) ADD_FAILURE() << "the spill does not end";
    if (steps > 1000) break;
    const InstructionNode* next = n->next;
    // An instruction whose first operand is no register gets the REG_NONE slot, so that the
    // reference is valid in each case below.
    uint32_t& r1 = reg[n->kind1 == KIND1_REGISTER ? code(n->operand1.reg) : REG_NONE];
    switch (n->opcode) {
      case OPC_MOV:
        // Three forms of MOV: the address of a label, a load, and a store. Loads read `words` and
        // stores go to run.dwords, so the result holds only what the spill wrote. An address that
        // was not set up reads as 0.
        if (n->kind2 == OPK_SYMBOL_ADDRESS) {
          r1 = uint32_t(labelValues.size() + 1);
          labelValues[r1] = n->symbol;
        } else if (n->direction == 0) {
          r1 = words[address(n)];
        } else {
          run.dwords[address(n)] = r1;
        }
        break;
      // Compares the low byte alone, which is the opcode byte of the instruction at the return
      // address.
      case OPC_CMP: zero = (r1 & 0xFF) == uint32_t(n->displacement); break;
      // Modelled as clearing the low byte: the opcode goes away and the 24 descriptor bits stay at
      // the top of the register, ready to be shifted out.
      case OPC_XOR: r1 &= ~0xFFu; break;
      case OPC_LEA: r1 = address(n); break;
      // Moves the next descriptor bit into carry. The zero flag tells that no set bits remain,
      // which means no more register arguments.
      case OPC_SAL:
        carry = r1 & 0x80000000u;
        r1 <<= 1;
        zero = r1 == 0;
        break;
      case OPC_ADD:
        r1 += uint32_t(n->displacement);
        zero = r1 == 0;
        break;
      case OPC_FSTP:
        if (x87.empty()) {
          ADD_FAILURE() << "a store past the floating arguments";
          return run;
        }
        // The front of the vector is the top of the x87 stack, and a store pops it. The operand
        // size is kept as well, so that an 8-byte store differs from a 10-byte one.
        run.floats[address(n)] = {n->operandSize, x87.front()};
        x87.erase(x87.begin());
        break;
      case OPC_JNE: if (!zero) next = labels[n->symbol]; break;
      case OPC_JE: if (zero) next = labels[n->symbol]; break;
      case OPC_JB: if (carry) next = labels[n->symbol]; break;
      case OPC_JMP:
        next = labels[n->kind2 == KIND2_REGISTER ? labelValues[reg[code(n->base)]] : n->symbol];
        break;
      default: break;
    }
    n = next;
  }
  return run;
}

TEST_F(EntryTest, TheSpillStoresEachRegisterArgumentThatTheDescriptorNamesIntoItsSlot) {
  constexpr uint32_t first = frameBase + 8;
  using Dwords = std::map<uint32_t, uint32_t>;
  using Floats = std::map<uint32_t, std::pair<uint8_t, double>>;
  struct Case {
    const char* what;
    uint32_t descriptor;  // codes from bit 23 down
    bool behindTest;
    Dwords dwords;
    Floats floats;
  };
  // The cases show two-bit codes: 00 a dword already on the stack, 01 a general register, 10 a
  // double, 11 a long double. 0x680000 starts with 01 10 10, so 111 goes to first, 1.5 to first +
  // 4 and 2.5 to first + 12. A long double stores 10 bytes but takes a slot of 16.
  const Case cases[] = {
      {"no TEST behind the call", 0x400000, false, {}, {}},
      {"three general registers", 0x540000, true, {{first, 111}, {first + 4, 222}, {first + 8, 333}}, {}},
      {"a stack dword, then a register", 0x100000, true, {{first + 4, 111}}, {}},
      {"an int and two doubles keep their own values", 0x680000, true, {{first, 111}},
       {{first + 4, {8, 1.5}}, {first + 12, {8, 2.5}}}},
      {"a long double, then a double", 0xE00000, true, {}, {{first, {10, 1.5}}, {first + 16, {8, 2.5}}}},
  };
  procedure.symbolFlags = VARIADIC_FLAGS;
  for (const Case& c : cases) {
    resetInstructionList();
    enter(&optlinkRecord);
    // The pushes of the saved registers come first; the first MOV behind them starts the spill.
    const InstructionNode* spill = find(OPC_MOV, procedureFrame.prologues[0].firstSave);
    ASSERT_NE(spill, nullptr);
    // 0xA9 is the opcode of TEST EAX with a 32-bit immediate, and the descriptor fills the three
    // bytes above it. In the other case the byte is 0x90, a NOP, with a descriptor that would
    // store EAX if the opcode were not checked.
    uint32_t word = c.behindTest ? 0xA9 | (c.descriptor & 0xFFFFFF) << 8 : 0x90 | c.descriptor << 8;
    SpillRun run = runSpill(spill, word, {{frameBase + 4, returnAddress}}, {1.5, 2.5});
    EXPECT_EQ(run.dwords, c.dwords) << c.what;
    EXPECT_EQ(run.floats, c.floats) << c.what;
  }
}

TEST_F(EntryTest, TheSpillReadsTheReturnAddressBelowAHiddenResultPointer) {
  TypeEntry structResult{};
  structResult.dataType = WDT_STRUCTURE;
  procedure.typeEntry = &structResult;
  procedure.symbolFlags = VARIADIC_FLAGS;
  enter(&optlinkRecord);
  const InstructionNode* spill = find(OPC_MOV, procedureFrame.prologues[0].firstSave);
  // [EBP+8] is the result buffer's address; the arguments start at [EBP+12].
  SpillRun run = runSpill(spill, 0xA9 | 0x400000 << 8, {{frameBase + 4, returnAddress}, {frameBase + 8, 0x5000}}, {});
  // Descriptor 0x400000 names one general register. Taking [EBP+8] for the return address would
  // read 0 at 0x5000 in the model, find no TEST and store nothing.
  EXPECT_EQ(run.dwords, (std::map<uint32_t, uint32_t>{{frameBase + 12, 111}}));
}

// The front end sets 0x38 for an open parameter list, 0x30 for an unprototyped procedure
// whose parameters may live in memory, 0x08 for a fixed prototype.
TEST_F(EntryTest, OnlyAnOptlinkProcedureWithArgumentsInMemorySpills) {
  struct Case {
    uint8_t linkage;
    uint32_t flags;
    bool spills;
  };
  for (const Case& c : {Case{LINKAGE_CODE_OPTLINK, 0x38, true}, Case{LINKAGE_CODE_OPTLINK, 0x30, true},
                        Case{LINKAGE_CODE_OPTLINK, 0x08, false}, Case{LINKAGE_CODE_OPTLINK, 0x00, false},
                        Case{LINKAGE_CODE_SYSTEM, 0x38, false}}) {
    resetInstructionList();
    procedure.linkage = c.linkage;
    procedure.symbolFlags = c.flags;
    enter(&optlinkRecord);
    // The join node is emitted together with the spill, so its presence tells whether there is
    // one. The record is the same in all the cases; linkage and flags decide.
    EXPECT_EQ(find(OPC_REGASGP) != nullptr, c.spills) << int(c.linkage) << " " << c.flags;
  }
}

TEST_F(EntryTest, OptionOSavesTheSegmentRegistersAndLoadsTheDataGroupThroughAFreeRegister) {
  struct Case {
    const char* what;
    uint8_t linkage;
    const LinkageRecord* record;
    uint8_t parameterRegisters;
    uint8_t selector;
  };
  // Parameter registers are taken in the order EAX, EDX, ECX, and the first unused one carries the
  // selector. When none is free, the last saved register serves, as its old value is already on
  // the stack. The expected values name the 16-bit form, at the same distance from REG_AX as the
  // full register from REG_EAX.
  const Case cases[] = {
      {"no parameter register used", LINKAGE_CODE_OPTLINK, &optlinkRecord, 0, REG_AX},
      {"one used: EDX is next", LINKAGE_CODE_OPTLINK, &optlinkRecord, 0x11, REG_AX + (REG_EDX - REG_EAX)},
      {"all three used: the last saved register", LINKAGE_CODE_OPTLINK, &optlinkRecord, 3,
       REG_AX + (REG_EDI - REG_EAX)},
      {"_System", LINKAGE_CODE_SYSTEM, &systemRecord, 0, REG_AX + (REG_EDI - REG_EAX)},
      {"two saved registers counted as three", LINKAGE_CODE_SYSTEM, &record6, 0, REG_AX + (REG_EDI - REG_EAX)},
  };
  optionValues[OPTION_SAVE_SEGMENTS] = 1;
  for (const Case& c : cases) {
    resetInstructionList();
    procedure.linkage = c.linkage;
    entryRegisters.count = c.parameterRegisters;
    enter(c.record);
    auto list = instructions();
    // Needed before the subtraction below, which is unsigned and would wrap for a shorter list.
    ASSERT_GE(list.size(), 5u);
    const InstructionNode* const* tail = &list[list.size() - 5];
    EXPECT_EQ((Opcodes{tail[0]->opcode, tail[1]->opcode, tail[2]->opcode, tail[3]->opcode, tail[4]->opcode}),
              (Opcodes{OPC_PUSH, OPC_PUSH, OPC_MOV, OPC_MOV, OPC_MOV}))
        << c.what;
    EXPECT_EQ(tail[0]->operand1.reg->requiredRegister, REG_DS) << c.what;
    EXPECT_EQ(tail[1]->operand1.reg->requiredRegister, REG_ES) << c.what;
    EXPECT_EQ(tail[2]->kind2, OPK_SYMBOL_ADDRESS) << c.what;
    // The node has the symbol-address kind but no symbol, which is how the load of the data group
    // is told from that of a named symbol.
    EXPECT_EQ(tail[2]->symbol, nullptr) << c.what;
    EXPECT_EQ(tail[2]->operand1.reg->requiredRegister, c.selector) << c.what;
    EXPECT_EQ(tail[3]->operand1.reg->requiredRegister, REG_DS) << c.what;
    EXPECT_EQ(tail[4]->operand1.reg->requiredRegister, REG_ES) << c.what;
    // DS and ES are loaded from the same register, since a segment register cannot take an
    // immediate value.
    EXPECT_EQ(tail[4]->base, tail[2]->operand1.reg) << c.what;
  }
  procedure.storageClass = STORAGE_STATIC;
  resetInstructionList();
  enter(&systemRecord);
  // The option is still on, yet the list ends with the push of EDI, the last saved register.
  EXPECT_EQ(instructionListTail->operand1.reg->requiredRegister, REG_EDI) << "only external definitions";
}

// ---- Enclosing frames ----

TEST_F(EntryTest, AnEnclosingFrameIsLoadedOncePerBlockFromTheStaticLinkOrTheDisplay) {
  SymbolEntry outer{}, outermost{}, display{};
  outer.nestingLevel = 2;
  outermost.nestingLevel = 1;
  display.storageClass = STORAGE_AUTOMATIC;
  display.offset = -20;
  // Level 3 puts `outer` one level away, reached by the static link, and `outermost` two levels
  // away, which needs the display.
  procedure.nestingLevel = 3;
  currentProcedure = &procedure;
  SymbolEntry local{};
  local.storageClass = STORAGE_AUTOMATIC;
  local.related = &procedure;
  EXPECT_EQ(frameRegisterOf(&local), frameRegisterNode);
  EXPECT_TRUE(instructions().empty());

  VirtualRegister* link = frameRegisterOf(&outer);
  EXPECT_EQ(frameRegisterOf(&outer), link) << "cached";
  auto list = instructions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->opcode, OPC_MOV);
  EXPECT_EQ(list[0]->base, frameRegisterNode);
  // The static link is the first dword above the saved EBP and the return address.
  EXPECT_EQ(list[0]->displacement, 8);
  EXPECT_LT(link->number, 0) << "procedure-wide";
  EXPECT_TRUE(link->registerFlags & VR_ENCLOSING_FRAME);

  // Two levels up without a display temporary is an internal error. It runs in a child process, so
  // the list here still holds one instruction.
  EXPECT_EXIT((dup2(2, 1), frameRegisterOf(&outermost)), testing::ExitedWithCode(16), "KJT4009");
  // The index is the level difference, 3 - 1 = 2, not the level of the wanted procedure.
  procedureEntryState.displayTemporaries[2] = &display;
  VirtualRegister* two = frameRegisterOf(&outermost);
  list = instructions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->operand1.reg, two);
  EXPECT_EQ(list[1]->symbol, &display);
  EXPECT_EQ(list[1]->displacement, -20);
}

// ---- Stack probes ----

TEST_F(EntryTest, LargeFramesAreProbedPageByPage) {
  struct Case {
    const char* what;
    uint8_t linkage;
    int32_t probes;
    uint32_t size;
    Opcodes opcodes;
    std::vector<int32_t> touches;
  };
  // _Optlink may pass an argument in ECX, so its loop saves and restores that register, while the
  // _System loop uses it freely. For 10000 bytes two single touches are enough, one just past each
  // full page: 4096 + 1 and 8192 + 1.
  const Case cases[] = {
      {"a loop under _Optlink keeps ECX", LINKAGE_CODE_OPTLINK, 1, 20000,
       {OPC_PUSH, OPC_MOV, OPC_LAB, OPC_MOV, OPC_SUB, OPC_CMP, OPC_JG, OPC_POP}, {}},
      {"a loop under _System", LINKAGE_CODE_SYSTEM, 1, 20000,
       {OPC_MOV, OPC_LAB, OPC_MOV, OPC_SUB, OPC_CMP, OPC_JG}, {}},
      {"two touches", LINKAGE_CODE_OPTLINK, 1, 10000, {OPC_MOV, OPC_MOV}, {-4097, -8193}},
      {"a page needs none", LINKAGE_CODE_OPTLINK, 1, 4096, {}, {}},
      {"probes off", LINKAGE_CODE_OPTLINK, 0, 20000, {}, {}},
  };
  for (const Case& c : cases) {
    resetInstructionList();
    optionValues[OPTION_STACK_PROBES] = c.probes;
    procedure.linkage = c.linkage;
    currentProcedure = &procedure;
    // The probe belongs between the load of the frame register and the SUB, so these two nodes
    // stand for the prologue around it.
    InstructionNode* frame = appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(frameRegisterNode),
                                               KIND2_REGISTER, nullptr, stackPointerNode, 0);
    InstructionNode* sub = appendInstruction(OPC_SUB, 0, KIND1_REGISTER, FirstOperand(stackPointerNode),
                                             OPK_IMMEDIATE, nullptr, nullptr, int32_t(c.size));
    InstructionNode* last = insertStackProbe(frame, c.size);
    // Holds for the empty cases too: with nothing inserted, `last` is the frame node itself.
    EXPECT_EQ(last->next, sub) << c.what;
    Opcodes expected = c.opcodes;
    expected.push_back(OPC_SUB);
    EXPECT_EQ(opcodesFrom(frame->next), expected) << c.what;
    std::vector<int32_t> touches;
    for (const InstructionNode* n = frame->next; n != sub; n = n->next) {
      EXPECT_EQ(n->base, nullptr) << "physical registers only";
      // The touch inside a loop uses a base and an index, so it is not collected and the loop
      // cases expect an empty list.
      if (n->opcode == OPC_MOV && n->kind2 == OPK_BASE_DISP) touches.push_back(n->displacement);
    }
    EXPECT_EQ(touches, c.touches) << c.what;
  }
}

TEST_F(EntryTest, TheProbeLoopTouchesFromBelowTheFirstPageToTheFrameEnd) {
  optionValues[OPTION_STACK_PROBES] = 1;
  procedure.linkage = LINKAGE_CODE_OPTLINK;
  currentProcedure = &procedure;
  InstructionNode* frame = appendInstruction(OPC_MOV, 0, KIND1_REGISTER, FirstOperand(frameRegisterNode),
                                             KIND2_REGISTER, nullptr, stackPointerNode, 0);
  insertStackProbe(frame, 20000);
  auto list = instructions();
  // The frame MOV followed by the eight nodes of the _Optlink loop.
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list[1]->register1, REG_ECX);
  // ECX runs through -2049, -6145, -10241, -14337 and -18433, each one touched relative to ESP.
  // The next value, -22529, is no longer greater than -20000, and the loop ends. The step must not
  // exceed a page, or a page could be passed over.
  EXPECT_EQ(list[2]->displacement, -2049);
  const InstructionNode* touch = list[4];
  EXPECT_EQ(touch->kind2, OPK_BASE_INDEX);
  EXPECT_EQ(touch->physicalBase, REG_ESP);
  EXPECT_EQ(touch->physicalIndex, REG_ECX);
  EXPECT_EQ(touch->operandSize, 1);
  EXPECT_EQ(list[5]->displacement, 4096);
  EXPECT_EQ(list[6]->displacement, -20000);
  EXPECT_EQ(list[7]->symbol, list[3]->symbol) << "JG back to the loop";
}

// ---- Arguments over parameters ----

TEST_F(EntryTest, ArgumentsMayBeStoredOverParametersOnlyWhenNoneReadsASlotAlreadyStored) {
  SymbolEntry* a = parameter(WDT_SIGNED, 4);
  SymbolEntry* b = parameter(WDT_SIGNED, 4);
  // Generates the entry first, because the test compares argument slots with the offsets that ENT
  // gives: a at 8 and b at 12.
  enter(&optlinkRecord, {a, b});
  SymbolEntry callee{};
  callee.storageClass = STORAGE_EXTERNAL_REFERENCE;
  callee.nestingLevel = 1;
  auto load = [&](SymbolEntry* s) {
    WcodeNode* n = treeNode(OP_LOD, WDT_SIGNED, 4);
    n->symbol = s;
    return n;
  };
  // Operand 0 is the last argument.
  auto call = [&](std::vector<WcodeNode*> lastFirst) {
    WcodeNode* n = treeNode(OP_CUP, WDT_SIGNED, 4, lastFirst);
    n->symbol = &callee;
    return n;
  };
  SymbolEntry global{};
  global.storageClass = STORAGE_PUBLIC;
  // The last argument is stored first. Here b goes into its own slot, then a into its own, and
  // neither is read after being overwritten.
  EXPECT_TRUE(canStoreArgumentsOverParameters(call({load(b), load(a)}), 1)) << "g(a, b)";
  // a is stored over b's slot first, so the load of b for the first argument would get the value
  // of a.
  EXPECT_FALSE(canStoreArgumentsOverParameters(call({load(a), load(b)}), 1)) << "g(b, a): b is stored over";
  // a is read for the second slot before x is stored over it, so the order saves it.
  EXPECT_TRUE(canStoreArgumentsOverParameters(call({load(a), load(&global)}), 1)) << "g(x, a)";
  // The third argument goes above both parameters, the second one over b at 12, and only then is b
  // read for the first slot.
  EXPECT_FALSE(canStoreArgumentsOverParameters(call({load(&global), load(&global), load(b)}), 1))
      << "g(b, x, x): three slots reach over both parameters";
  EXPECT_EXIT((dup2(2, 1), canStoreArgumentsOverParameters(call({load(a), load(b)}), 0)),
              testing::ExitedWithCode(16), "KJT4005");
}

}  // namespace
