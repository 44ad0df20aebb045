// The register candidates pass on small procedures built by hand: which loads take a
// stored value, which stores go, and which blocks a backward jump marks as in a loop.
#include "optimizer/register_candidates.h"

#include "optimizer/walk_test_support.h"

namespace {

class RegisterCandidates : public TreeWalk {
 protected:
  void SetUp() override {
    TreeWalk::SetUp();
    for (SymbolEntry* local : {&x, &y, &z}) {
      local->storageClass = STORAGE_AUTOMATIC;
      local->related = &k;
    }
    z.storageClass = STORAGE_PARAMETER;
    g.storageClass = STORAGE_PUBLIC;
  }
  SymbolEntry z = named("z"), g = named("g");

  WcodeNode* store(SymbolEntry* variable, WcodeNode* value, uint8_t type = WDT_SIGNED, int32_t size = 4) {
    WcodeNode* n = unary(OP_STR, variable, value);
    n->type = type;
    n->size = size;
    return n;
  }
  WcodeNode* load(SymbolEntry* variable, uint8_t type = WDT_SIGNED, int32_t size = 4) {
    WcodeNode* n = leaf(OP_LOD, variable, type);
    n->size = size;
    return n;
  }
  WcodeNode* pop(WcodeNode* value) { return node(OP_POP, WDT_SIGNED, 4, value); }
  WcodeNode* call() { return leaf(OP_CUP, &f); }

  // The body's statements after the pass (the first walk's, or the second's).
  Shapes afterPass(const std::vector<WcodeNode*>& statements, int pass = 0) {
    BasicBlock* blocks = procedure(statements);
    assignRegisterCandidates(blocks, pass);
    return blockShapes(blocks->next);
  }
};

TEST_F(RegisterCandidates, LoadsTakeTheStoredValueOfExactlyTheirBytes) {
  const struct {
    const char* what;
    std::vector<WcodeNode*> statements;
    Shapes expected;
  } cases[] = {
      // Every load then takes a constant, and the stores that nothing loads go (the block's
      // first statement stays as a NOP).
      {"constants within the block", {store(&x, ldc(5)), store(&y, load(&x)), pop(load(&y)), store(&x, ldc(6)), pop(load(&x))},
       {"NOP:x", "POP(LDC:5)", "POP(LDC:6)"}},
      {"a load of another size reads other bytes, and keeps the local's stores",
       {store(&x, ldc(0x1234)), pop(load(&x, WDT_SIGNED, 1)), pop(load(&x))},
       {"STR:x(LDC:4660)", "POP(LOD:x)", "POP(LDC:4660)"}},
      {"a stored load holds until its variable is stored",
       {store(&x, load(&z)), store(&z, ldc(2)), pop(load(&x)), pop(load(&z))},
       {"STR:x(LOD:z)", "STR:z(LDC:2)", "POP(LOD:x)", "POP(LDC:2)"}},
      {"a global is neither forwarded nor dropped",
       {store(&g, ldc(3)), pop(load(&g))}, {"STR:g(LDC:3)", "POP(LOD:g)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(afterPass(c.statements), c.expected) << c.what;
}

TEST_F(RegisterCandidates, StoresThatNothingLoadsGo) {
  const struct {
    const char* what;
    std::vector<WcodeNode*> statements;
    Shapes expected;
  } cases[] = {
      {"stored twice, never loaded", {store(&x, ldc(1)), store(&x, load(&y)), pop(load(&y))},
       {"NOP:x", "POP(LOD:y)"}},
      {"a call in the stored value stays", {store(&x, call()), pop(ldc(0))}, {"POP(CUP:f)", "POP(LDC:0)"}},
      {"a store to a global stays", {store(&g, ldc(1)), pop(ldc(0))}, {"STR:g(LDC:1)", "POP(LDC:0)"}},
      {"a volatile local stays", {store(&v, ldc(1)), pop(ldc(0))}, {"STR:v(LDC:1)", "POP(LDC:0)"}},
  };
  v.storageClass = STORAGE_AUTOMATIC;
  for (const auto& c : cases) EXPECT_EQ(afterPass(c.statements), c.expected) << c.what;
}

// A local whose every access is counted and stored once with a constant: each load in
// any block takes it. One whose address is loaded too, or a parameter, is left alone.
TEST_F(RegisterCandidates, AConstantStoredOnceReachesEveryLoad) {
  BasicBlock* blocks = procedure({store(&x, ldc(41)), store(&y, ldc(7)), store(&z, ldc(8))});
  BasicBlock* later = block({pop(load(&x)), pop(load(&y)), pop(leaf(OP_LDA, &y, WDT_POINTER)), pop(load(&z))});
  later->next = blocks->next->next;
  later->prev = blocks->next;
  blocks->next->next = later;
  assignRegisterCandidates(blocks, 0);
  EXPECT_EQ(blockShapes(later), (Shapes{"POP(LDC:41)", "POP(LOD:y)", "POP(LDA:y)", "POP(LOD:z)"}));
  EXPECT_EQ(blockShapes(blocks->next), (Shapes{"STR:x(LDC:41)", "STR:y(LDC:7)", "STR:z(LDC:8)"}));
}

// SGR x := LGR x of the same register stores nothing; of another register it moves.
TEST_F(RegisterCandidates, ARegisterStoreOfItsOwnRegisterGoes) {
  auto registerNode = [&](uint8_t op, int32_t registerCode, WcodeNode* value) {
    WcodeNode* n = value ? unary(op, &x, value) : leaf(op, &x);
    n->value2 = registerCode;
    return n;
  };
  EXPECT_EQ(afterPass({pop(ldc(0)), registerNode(OP_SGR, REG_EBX, registerNode(OP_LGR, REG_EBX, nullptr)),
                       registerNode(OP_SGR, REG_EBX, registerNode(OP_LGR, REG_ECX, nullptr)), pop(ldc(1))}),
            (Shapes{"POP(LDC:0)", "SGR:x(LGR:x)", "POP(LDC:1)"}));
}

TEST_F(RegisterCandidates, ABackwardJumpMarksTheBlocksItSpansInTheSecondWalk) {
  auto labelled = [&](SymbolEntry* name, std::vector<WcodeNode*> rest) {
    rest.insert(rest.begin(), leaf(OP_LAB, name));
    return block(rest);
  };
  for (int pass : {0, 1}) {
    BasicBlock* entry = block({leaf(OP_ENT, &k)});
    BasicBlock* head = labelled(&label, {pop(call())});
    BasicBlock* body = block({pop(call()), jump(OP_TJP, load(&y))});
    BasicBlock* after = labelled(&label_, {pop(call())});
    BasicBlock* end = block({leaf(OP_END, &k)});
    BasicBlock* order[] = {entry, head, body, after, end};
    for (int i = 0; i < 5; ++i) {
      order[i]->next = i < 4 ? order[i + 1] : nullptr;
      order[i]->prev = i > 0 ? order[i - 1] : end;
    }
    assignRegisterCandidates(entry, pass);
    EXPECT_EQ(int(head->inLoop), pass);
    EXPECT_EQ(int(body->inLoop), pass);
    EXPECT_EQ(entry->inLoop, 0);
    EXPECT_EQ(after->inLoop, 0);
  }
}

}  // namespace
