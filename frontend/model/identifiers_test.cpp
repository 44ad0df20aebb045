/*
 * Checks the identifier table, the external-name table and the string pool through the calls that
 * the rest of the program makes, and also by looking into the shared state in identifierTables.
 * Helper functions first search for names that hash to one bucket, so that a test can predict
 * which cell a name gets. A name is interned, which yields a cell and a pooled text, and a record
 * is then linked into that cell; until this is done the cell still counts as empty. Each test
 * starts on freshly set up tables and declaration records, and loops over cases start them anew
 * for every case.
 */
#include "model/identifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/declarations.h"
#include "vtx.h"

namespace {

// The bucket of a name while the table has its start-up size.
uint32_t bucketOf(const std::string& name) { return nameHash(name.data(), name.size()) % identifierBucketCount; }

// The first bucket found to hold count names of the form prefix + number.
std::vector<std::string> namesOfOneBucket(size_t count, const std::string& prefix = "v") {
  // The search must end: with 4231 buckets, at most (count - 1) * 4231 + 1 names can be tried
  // before one bucket holds count of them, so 4232 for a pair. The names returned are distinct and
  // in the order of their numbers.
  std::map<uint32_t, std::vector<std::string>> buckets;
  for (int i = 0;; ++i) {
    std::string name = prefix + std::to_string(i);
    auto& names = buckets[bucketOf(name)];
    names.push_back(name);
    if (names.size() == count) return names;
  }
}

// A longer name of the same bucket as the given one, which it begins with.
std::string longerNameOfSameBucket(const std::string& name) {
  for (int i = 0;; ++i) {
    std::string longer = name + std::to_string(i);
    if (bucketOf(longer) == bucketOf(name)) return longer;
  }
}

// Walks the blocks from the current one back through previous. The whole state is then replaced,
// so that no pointer to a freed block stays behind in it.
void freeDeclBlocks() {
  for (DeclBlock* b = declarations.currentDeclBlock; b; b = b->previous) vtxFreeMem(b->first);
  declarations = DeclarationState{};
}

// Tests that loop over cases call TearDown and SetUp themselves, so the pair has to work
// repeatedly within one test. The first such call discards the start that the framework just made,
// and the framework's own TearDown ends the last one.
class IdentifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initDeclarationRecords();
    initIdentifierTables();
  }
  void TearDown() override {
    releaseIdentifierTables();
    freeDeclBlocks();
  }
};

// Enters a declaration at the front of its name's chain, as the scope code does.
DeclRecord* declare(const std::string& name) {
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  internIdentifier(name.data(), name.size(), cell, pooled);
  DeclRecord* record = newDeclRecord();
  record->name = pooled;
  record->nameCell = cell;
  // For a name without a declaration the cell is empty and next becomes null; otherwise the older
  // declaration stays reachable behind the new one. The old first must be read before it is
  // overwritten.
  record->next = cell->first;
  cell->first = record;
  return record;
}

// Works only for the newest declaration of a name, since whatever is first in the cell is
// replaced. When it was the only one, first becomes null: the cell is empty but remains in its
// chain.
void undeclare(DeclRecord* record) { record->nameCell->first = record->next; }

// Valid only until the table first grows, because bucketOf divides by the start-up bucket count.
NameCell* headCell(const std::string& name) { return &identifierTables.identTable.heads[bucketOf(name)]; }

// A failed lookup still sets the cell to a candidate for the name, so the result decides whether
// that cell may be returned.
NameCell* foundCell(const std::string& name) {
  NameCell* cell = nullptr;
  return lookupIdentifier(name.data(), name.size(), cell) ? cell : nullptr;
}

TEST_F(IdentifierTest, NamesOfOneBucketChainBehindTheHeadCell) {
  std::vector<std::string> names = namesOfOneBucket(2);
  DeclRecord* a = declare(names[0]);
  DeclRecord* b = declare(names[1]);
  NameCell* head = headCell(names[0]);
  EXPECT_EQ(a->nameCell, head);
  ASSERT_NE(head->next, nullptr);
  EXPECT_EQ(b->nameCell, head->next);
  // Two names need just one chained cell, as the head cell holds the first.
  EXPECT_EQ(head->next->next, nullptr);
  EXPECT_EQ(foundCell(names[0]), head);
  EXPECT_EQ(foundCell(names[1]), head->next);

  // A second declaration of a name finds its cell and its pooled text.
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  EXPECT_TRUE(internIdentifier(names[1].data(), names[1].size(), cell, pooled));
  EXPECT_EQ(cell, head->next);
  EXPECT_EQ(pooled, b->name);
  EXPECT_STREQ(pooled, names[1].c_str());
}

TEST_F(IdentifierTest, EmptiedCellIsTakenAgainByANameOfItsBucket) {
  struct Case {
    std::vector<int> emptied;  // the cells whose declarations are removed
    int expectedCell;          // the cell that a fourth name of the bucket takes
  };
  // The first empty cell wins; the last cell only when no earlier one is empty.
  const Case cases[] = {{{0}, 0}, {{1}, 1}, {{2}, 2}, {{0, 1}, 0}, {{1, 2}, 1}, {{0, 2}, 0}};
  static const std::vector<std::string> names = namesOfOneBucket(4);
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    std::vector<DeclRecord*> records;
    std::vector<NameCell*> cells;
    for (int i = 0; i < 3; ++i) {
      records.push_back(declare(names[i]));
      cells.push_back(records.back()->nameCell);
    }
    for (int i : c.emptied) undeclare(records[i]);
    // Taken after the chain is built, so that any cell carved for the fourth name would show as a
    // difference.
    uint32_t cellsUsed = identifierTables.identTable.cellsUsed;
    std::string label = "emptied";
    for (int i : c.emptied) label += " " + std::to_string(i);

    NameCell* cell = nullptr;
    const char* pooled = nullptr;
    EXPECT_FALSE(internIdentifier(names[3].data(), names[3].size(), cell, pooled)) << label;
    EXPECT_EQ(cell, cells[c.expectedCell]) << label;
    // Interning only hands out the cell; it stays empty until the caller links a declaration.
    EXPECT_EQ(cell->first, nullptr) << label;
    EXPECT_EQ(identifierTables.identTable.cellsUsed, cellsUsed) << label << ": no fresh cell";
    EXPECT_EQ(cells[2]->next, nullptr) << label;
    for (int i = 0; i < 3; ++i) {
      bool removed = std::find(c.emptied.begin(), c.emptied.end(), i) != c.emptied.end();
      // A lookup has to walk past empty cells: with cell 0 emptied, the names in cells 1 and 2
      // must still be found behind the empty head.
      EXPECT_EQ(foundCell(names[i]), removed ? nullptr : cells[i]) << label << ": " << names[i];
    }
  }
}

TEST_F(IdentifierTest, OnlyTheWholeNameMatches) {
  // Prefixes in the same bucket, so that the comparison itself tells them apart.
  const std::string shortName = "ab";
  // Being in one bucket, the two names meet in the same chain, so a comparison that stopped at the
  // shorter length would wrongly match "ab" with the longer name.
  const std::string longName = longerNameOfSameBucket(shortName);
  struct Case {
    std::string stored;
    std::string query;
    size_t length;
    bool found;
  };
  const Case cases[] = {
      {longName, shortName, shortName.size(), false},
      {shortName, longName, longName.size(), false},
      {"abc", "ab", 2, false},
      {"ab", "abc", 3, false},
      {"abc", "abcXYZ", 3, true},  // the text need not be terminated
      {"abc", "abd", 3, false},
  };
  for (const Case& c : cases) {
    // Names of earlier cases must be gone: the third case stores "abc", which the fourth expects
    // not to find.
    TearDown();
    SetUp();
    DeclRecord* record = declare(c.stored);
    NameCell* cell = nullptr;
    EXPECT_EQ(lookupIdentifier(c.query.data(), c.length, cell), c.found) << c.stored << " / " << c.query;
    if (c.found) {
      EXPECT_EQ(cell, record->nameCell);
    }
  }
}

TEST_F(IdentifierTest, StringLiteralTextIsNotCopiedAgain) {
  const char literal[] = "\"text\"";
  const std::string plain = "text";
  NameCell* cell = nullptr;
  const char* pooled = nullptr;
  // The opening quote is part of the name, so this text and the plain one below are different
  // names. Neither is ever declared, hence both calls return false.
  EXPECT_FALSE(internIdentifier(literal, std::strlen(literal), cell, pooled));
  EXPECT_EQ(pooled, literal);

  EXPECT_FALSE(internIdentifier(plain.data(), plain.size(), cell, pooled));
  EXPECT_NE(pooled, plain.data());
  EXPECT_STREQ(pooled, "text");
}

TEST_F(IdentifierTest, PoolCarvesChunksAndGivesLongTextsABlockOfTheirOwn) {
  // Where a copy is expected to go: at the current position of the chunk, at the start of a new
  // chunk, or in a block that leaves the current chunk untouched.
  enum Where { FITS, FRESH_CHUNK, OWN_BLOCK };
  struct Step {
    size_t length;
    Where where;
    uint32_t freeAfter;
  };
  // Each text takes its length plus one byte for the terminator. Length 3 leaves 4095 - 4 = 4091
  // bytes; 4093 needs 4094, more than is left, and leaves 1 in a new chunk; the empty text then
  // uses up that byte. Length 4094 would need all 4095 bytes and already gets its own block.
  const Step steps[] = {
      {3, FRESH_CHUNK, 4091},  // no chunk at start-up
      {4094, OWN_BLOCK, 4091},
      {4093, FRESH_CHUNK, 1},  // the 4091 bytes left are abandoned
      {0, FITS, 0},
      {1, FRESH_CHUNK, 4093},
      {5000, OWN_BLOCK, 4093},
  };
  for (const Step& s : steps) {
    std::string text(s.length, char('a' + s.length % 26));
    // Null in the first step, as there is no chunk yet.
    char* nextBefore = identifierTables.poolNext;
    const char* copy = stringPoolCopy(text.data(), text.size());
    EXPECT_EQ(std::memcmp(copy, text.data(), text.size()), 0) << s.length;
    EXPECT_EQ(copy[s.length], '\0') << s.length;
    EXPECT_EQ(identifierTables.poolFree, s.freeAfter) << s.length;
    switch (s.where) {
      case FITS: EXPECT_EQ(copy, nextBefore) << s.length; break;
      case FRESH_CHUNK: EXPECT_NE(copy, nextBefore) << s.length; break;
      case OWN_BLOCK: EXPECT_EQ(identifierTables.poolNext, nextBefore) << s.length; break;
    }
  }
}

TEST_F(IdentifierTest, GeneratedNamesCountFromOneAndStayOutOfTheTable) {
  DeclRecord* first = newAnonymousDecl();
  DeclRecord* second = newAnonymousDecl();
  const char given[] = "given";
  DeclRecord* named = newNamedDecl(given);
  DeclRecord* third = newAnonymousDecl();
  const std::pair<DeclRecord*, const char*> expected[] = {
      {first, "#1"}, {second, "#2"}, {named, "given"}, {third, "#3"}};
  for (const auto& [record, name] : expected) {
    EXPECT_STREQ(record->name, name);
    EXPECT_EQ(record->nameCell, nullptr) << name;
    EXPECT_EQ(foundCell(name), nullptr) << name;
  }
  EXPECT_NE(named->name, given);
  EXPECT_EQ(declarations.declRecordCount, 4u);
  // The counter holds the next number to give out: after "#1" to "#3" it stands at 4. The record
  // with a given name did not advance it, though it does count among the four records above.
  EXPECT_EQ(identifierTables.anonymousNameCounter, 4u);
}

TEST_F(IdentifierTest, ExternalNamesChainLikeIdentifiers) {
  std::vector<std::string> names = namesOfOneBucket(2, "e");
  // Both tables start with the same bucket count, so bucketOf serves this one too.
  ExternCell* head = &identifierTables.externTable.heads[bucketOf(names[0])];
  ExternCell* cell = nullptr;
  const char* pooled = nullptr;
  EXPECT_FALSE(internExternalName(names[0].data(), names[0].size(), cell, pooled));
  EXPECT_EQ(cell, head);
  EXPECT_NE(pooled, names[0].data());
  ExternName* first = newExternNameEntry(cell, pooled, false);
  EXPECT_EQ(head->first, first);
  EXPECT_EQ(first->flags, 0);

  EXPECT_FALSE(internExternalName(names[1].data(), names[1].size(), cell, pooled));
  ASSERT_EQ(cell, head->next);
  ExternName* second = newExternNameEntry(cell, pooled, true);
  EXPECT_EQ(second->flags & 1, 1);
  EXPECT_STREQ(second->name, names[1].c_str());

  std::string longer = names[0] + "X";
  // Only the length of names[0] is passed, so the added X is not part of the name looked up.
  EXPECT_TRUE(internExternalName(longer.data(), names[0].size(), cell, pooled));
  EXPECT_EQ(cell, head);
  EXPECT_EQ(pooled, first->name);

  // An external name is copied even when it starts with '"'.
  const char quoted[] = "\"q";
  EXPECT_FALSE(internExternalName(quoted, 2, cell, pooled));
  EXPECT_NE(pooled, quoted);
  EXPECT_STREQ(pooled, quoted);
}

// The longest chain of a table, head cell included.
template <typename Cell>
size_t longestChain(const NameTable<Cell>& table) {
  // Walks only the current heads. An empty head cell counts as well, so the result is at least 1
  // for a table that has buckets.
  size_t longest = 0;
  for (uint32_t i = 0; i < table.bucketCount; ++i) {
    size_t length = 0;
    for (const Cell* c = &table.heads[i]; c; c = c->next) ++length;
    longest = std::max(longest, length);
  }
  return longest;
}

TEST_F(IdentifierTest, ManyNamesGrowTheTablesWithoutMovingACell) {
  constexpr int count = 60000;
  auto name = [](int i) { return "x" + std::to_string(i); };
  // A name handed a cell before the tables grow and declared only after.
  const std::string late = "late";
  // This cell stays empty while the tables grow, so growth must chain empty cells too, by the hash
  // stored in them, or the name could not be found at the end.
  NameCell* lateCell = nullptr;
  const char* latePooled = nullptr;
  ASSERT_FALSE(internIdentifier(late.data(), late.size(), lateCell, latePooled));

  // Names of its start-up bucket would share its bucket at every size, and one of them
  // would take the same empty cell: they are left out.
  auto sharesLateBucket = [&](const std::string& n) { return bucketOf(n) == bucketOf(late); };
  std::vector<DeclRecord*> records;
  std::vector<ExternCell*> externCells;
  for (int i = 0; i < count; ++i) {
    std::string n = name(i);
    if (sharesLateBucket(n)) {
      // The null placeholders keep both vectors indexed by the number in the name.
      records.push_back(nullptr);
      externCells.push_back(nullptr);
      continue;
    }
    records.push_back(declare(n));
    ExternCell* cell = nullptr;
    const char* pooled = nullptr;
    ASSERT_FALSE(internExternalName(n.data(), n.size(), cell, pooled)) << n;
    // The entry must be made before the next name is interned; a cell left empty could be handed
    // to another name of its bucket.
    newExternNameEntry(cell, pooled, false);
    externCells.push_back(cell);
  }
  DeclRecord* lateRecord = newDeclRecord();
  lateRecord->name = latePooled;
  // Uses the cell handed out before the growth, without a new lookup.
  lateCell->first = lateRecord;

  // Four times the start-up size is 16924 buckets, reached by the second doubling. That one comes
  // when more than 16924 cells are chained behind 8462 heads, which 60000 names far exceed.
  EXPECT_GE(identifierTables.identTable.bucketCount, identifierBucketCount * 4);
  EXPECT_GE(identifierTables.externTable.bucketCount, identifierBucketCount * 4);
  // At up to two chained cells per bucket plus the head, a chain averages about three cells; 12
  // leaves room for uneven hashes.
  EXPECT_LE(longestChain(identifierTables.identTable), 12u);
  EXPECT_LE(longestChain(identifierTables.externTable), 12u);
  EXPECT_EQ(foundCell(late), lateCell);
  for (int i = 0; i < count; ++i) {
    std::string n = name(i);
    if (!records[i]) continue;
    // The same address as before the growth shows that the cell was chained anew and not copied.
    ASSERT_EQ(foundCell(n), records[i]->nameCell) << n;
    ExternCell* cell = nullptr;
    const char* pooled = nullptr;
    ASSERT_TRUE(internExternalName(n.data(), n.size(), cell, pooled)) << n;
    ASSERT_EQ(cell, externCells[i]) << n;
  }
}

}  // namespace
