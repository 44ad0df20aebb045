/*
 * Builds the table from which the back end reads what it knows of an operator, one row for each
 * opcode. The name and the stack effect of a row come from the WCODE_OPERATORS list, the block,
 * tree and flag data from a second list whose order is checked at compile time. Readers reach a
 * row through the op of a node. The optimizer handlers start as null and are registered at run
 * time, so the table is not constant.
 */
#include "model/operator_table.h"

#include "model/wcode_node.h"

namespace {

// The back end's view of each operator, by operator: tree-builder case, ends a block,
// starts a block, flags.
struct OperatorShape {
  // The opcode serves the compile-time order check; operatorRow finds a shape by its position.
  uint8_t op;
  uint8_t treeCase;
  uint8_t endsBlock;
  uint8_t startsBlock;
  uint8_t flags;
};

// The last column is a sum of OPF_ bits: 0x68 is 0x40 + 0x20 + 0x08, a conditional jump that is
// also a control-flow point, 0x05 is a commutative comparison, and 0x50 is a declarative
// control-flow point such as OP_LAB.
constexpr OperatorShape operatorShapes[wcodeOperatorCount] = {
    {OP_UNK, 0, 0, 0, 0x10},
    {OP_ABS, 0, 0, 0, 0},
    {OP_NEG, 0, 0, 0, 0},
    {OP_NOT, 21, 0, 0, 0},
    {OP_DEC, 0, 0, 0, 0},
    {OP_INC, 0, 0, 0, 0},
    {OP_IND, 12, 0, 0, 0},
    {OP_DUP, 2, 0, 0, 0x10},
    {OP_FJP, 0, 0, 0, 0x68},
    {OP_TJP, 0, 0, 0, 0x68},
    {OP_UJP, 0, 1, 0, 0x60},
    {OP_PSTR, 0, 0, 0, 0x10},
    {OP_STR, 0, 0, 0, 0},
    {OP_ADD, 0, 0, 0, 0x03},
    {OP_DIV, 0, 0, 0, 0},
    {OP_MOD, 0, 0, 0, 0},
    {OP_MPY, 0, 0, 0, 0x03},
    {OP_SUB, 9, 0, 0, 0},
    {OP_EQU, 11, 0, 0, 0x05},
    {OP_GEQ, 11, 0, 0, 0x04},
    {OP_GRT, 11, 0, 0, 0x04},
    {OP_LEQ, 11, 0, 0, 0x04},
    {OP_LES, 11, 0, 0, 0x04},
    {OP_NEQ, 11, 0, 0, 0x05},
    {OP_IXA, 0, 0, 0, 0},
    {OP_SWP, 4, 0, 0, 0x10},
    {OP_STO, 13, 0, 0, 0},
    {OP_LDC, 0, 0, 0, 0},
    {OP_LCA, 0, 0, 0, 0},
    {OP_LDA, 0, 0, 0, 0},
    {OP_LOD, 0, 0, 0, 0},
    {OP_RET, 0, 1, 0, 0x40},
    {OP_BGN, 0, 0, 0, 0x10},
    {OP_LAB, 0, 0, 1, 0x50},
    {OP_SYM, 0, 0, 0, 0},
    {OP_END, 0, 1, 0, 0},
    {OP_DEF, 0, 0, 0, 0x10},
    {OP_LOC, 20, 0, 0, 0x10},
    {OP_LEX, 0, 0, 0, 0x10},
    {OP_CUP, 1, 0, 0, 0},
    {OP_ENT, 0, 0, 1, 0},
    {OP_CFP, 1, 0, 0, 0},
    {OP_OPTN, 0, 0, 0, 0x10},
    {OP_EOF, 7, 1, 0, 0x10},
    {OP_ANDI, 0, 0, 0, 0x03},
    {OP_ORI, 0, 0, 0, 0x03},
    {OP_XORI, 0, 0, 0, 0x03},
    {OP_DATA, 0, 0, 0, 0x10},
    {OP_SLA, 0, 0, 0, 0},
    {OP_SRA, 0, 0, 0, 0},
    {OP_SLL, 0, 0, 0, 0},
    {OP_SRL, 0, 0, 0, 0},
    {OP_POP, 0, 0, 0, 0},
    {OP_RND, 0, 0, 0, 0},
    {OP_ENDP, 0, 0, 0, 0x10},
    {OP_ARRY, 0, 0, 0, 0x10},
    {OP_REC, 0, 0, 0, 0x10},
    {OP_PTR, 0, 0, 0, 0x10},
    {OP_PRIM, 0, 0, 0, 0x10},
    {OP_SPAC, 0, 0, 0, 0x10},
    {OP_ENDR, 0, 0, 0, 0x10},
    {OP_SET, 0, 0, 0, 0x10},
    {OP_TAG, 0, 0, 0, 0x10},
    {OP_GLAB, 0, 0, 1, 0x10},
    {OP_KILL, 15, 0, 0, 0x10},
    {OP_CONV, 0, 0, 0, 0},
    {OP_BSCP, 22, 0, 0, 0x10},
    {OP_ESCP, 23, 0, 0, 0x10},
    {OP_TEST, 0, 0, 0, 0x10},
    {OP_ENUM, 0, 0, 0, 0x10},
    {OP_VREC, 0, 0, 0, 0x10},
    {OP_TDEF, 0, 0, 0, 0x10},
    {OP_FUNC, 0, 0, 0, 0x10},
    {OP_SRC, 0, 0, 0, 0x10},
    {OP_FILL, 0, 0, 0, 0},
    {OP_EMAP, 0, 0, 0, 0x10},
    {OP_INFO, 0, 0, 0, 0x10},
    {OP_RSTR, 14, 0, 0, 0},
    {OP_CMP, 0, 0, 0, 0x68},
    {OP_DIVR, 5, 0, 0, 0},
    {OP_IJMP, 0, 1, 0, 0x60},
    {OP_LODL, 0, 0, 0, 0},
    {OP_SHFD, 0, 0, 0, 0},
    {OP_SETI, 0, 0, 0, 0},
    {OP_OVER, 3, 0, 0, 0},
    {OP_SYMT, 0, 0, 0, 0},
    {OP_SYMA, 0, 0, 0, 0},
    {OP_SYMB, 0, 0, 0, 0},
    {OP_SWE, 0, 1, 0, 0x60},
    {OP_ENDS, 0, 0, 1, 0x50},
    {OP_CASE, 0, 0, 1, 0x50},
    {OP_BRK, 0, 1, 0, 0x60},
    {OP_LIT, 0, 0, 0, 0},
    {OP_SUBA, 10, 0, 0, 0},
    {OP_ADDA, 10, 0, 0, 0},
    {OP_MODA, 0, 0, 0, 0},
    {OP_CHK, 17, 0, 0, 0x40},
    {OP_COM, 0, 0, 0, 0},
    {OP_SNEW, 16, 0, 0, 0},
    {OP_ENV, 0, 0, 0, 0},
    {OP_RMEM, 0, 0, 0, 0x10},
    {OP_ECON, 0, 0, 0, 0x10},
    {OP_VPALI, 19, 0, 0, 0},
    {OP_VBLK, 0, 0, 0, 0},
    {OP_VFPAR, 0, 0, 0, 0x10},
    {OP_VCHKO, 18, 0, 0, 0},
    {OP_PAR, 8, 0, 0, 0},
    {OP_NOP, 0, 0, 0, 0x10},
    {OP_IMG, 1, 0, 0, 0},
    {OP_SENT, 0, 0, 1, 0x50},
    {OP_LGR, 0, 0, 0, 0},
    {OP_SGR, 0, 0, 0, 0},
    {OP_KGR, 0, 0, 0, 0x10},
};

// A dropped row would shift the rows behind it and leave the last one with op 0, and a swapped
// pair fails too; either would give operators the flags of their neighbours.
constexpr bool shapesInOperatorOrder() {
  for (int op = 0; op < wcodeOperatorCount; ++op)
    if (operatorShapes[op].op != op) return false;
  return true;
}
static_assert(shapesInOperatorOrder());

constexpr OperatorInfo operatorRow(const char* name, uint8_t pops, uint8_t pushes, uint8_t op) {
  const OperatorShape& shape = operatorShapes[op];
  // The empty braces zero the name, so the copy of at most 5 characters leaves the sixth byte NUL:
  // "VFPAR" fills five bytes, "LOD" leaves three NULs.
  OperatorInfo row{pops, pushes, shape.treeCase, shape.endsBlock, shape.startsBlock,
                   shape.flags, {}, nullptr};
  for (int i = 0; i < 5 && name[i]; ++i) row.name[i] = name[i];
  return row;
}

}  // namespace

// Rows stand in the order of WCODE_OPERATORS but are read by opcode, so that list has to keep
// opcode order.
OperatorInfo operatorTable[wcodeOperatorCount] = {
#define X(name, pops, pushes) operatorRow(#name, pops, pushes, OP_##name),
    WCODE_OPERATORS(X)
#undef X
};

const OperatorInfo& infoOf(const WcodeNode* node) { return operatorTable[node->op]; }

// A second registration for an operator replaces the first. The opcode is used directly as an
// index and must be below wcodeOperatorCount.
void registerOptimizerHandler(uint8_t op, OptimizerHandler handler) {
  operatorTable[op].optimizerHandler = handler;
}

