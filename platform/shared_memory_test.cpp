/*
 * Tests named shared memory from the mapping of names to the life of a block: allocate, get a
 * second view, free the views, remove the name. Blocks are real objects of the host that outlast
 * their mappings, so the tests that create one also remove it by name. Views are freed separately
 * from the name, with vtxFreeMem. The last test repeats the path with a read-only view, whose
 * protection it proves by a write that must kill a child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "vtx.h"

namespace {

// Unique per test process, so that parallel runs do not meet.
std::string blockName(const char* tag) {
  return std::string("\\SHAREMEM\\PLATFORMTEST\\") + tag + std::to_string(getpid());
}

struct NameCase {
  const char* veltix;
  const char* host;
};

TEST(SharedMemObjectName, MapsVeltixNames) {
  // 250 letters and the 5 of the prefix make 255, the longest host file name; the leading slash of
  // the object name is not counted.
  const std::string longest(255 - 5, 'N');  // "mqz7." + NAME fills a host file name
  const std::string tooLong = longest + "N";
  const NameCase cases[] = {
      {"\\SHAREMEM\\NAME", "/mqz7.NAME"},
      {"\\SHAREMEM\\A\\B", "/mqz7.A.B"},
      {"/sharemem/a/b", "/mqz7.a.b"},
      {"\\ShareMem/X\\Y/Z", "/mqz7.X.Y.Z"},
      {"\\SHAREMEM\\name.ext", "/mqz7.name.ext"},
      {"SHAREMEM\\NAME", ""},
      {"\\SHAREMEMX\\NAME", ""},
      {"\\SHAREME\\NAME", ""},
      {"\\QUEUES\\NAME", ""},
      {"\\SHAREMEM\\", ""},
      {"\\SHAREMEM", ""},
      {"", ""},
  };
  for (const NameCase& c : cases) EXPECT_EQ(vtxSharedMemObjectName(c.veltix), c.host) << c.veltix;
  EXPECT_EQ(vtxSharedMemObjectName(("\\SHAREMEM\\" + longest).c_str()), "/mqz7." + longest);
  EXPECT_EQ(vtxSharedMemObjectName(("\\SHAREMEM\\" + tooLong).c_str()), "");
  EXPECT_EQ(vtxSharedMemObjectName(nullptr), "");
}

TEST(SharedMem, CreateGetFreeRemove) {
  const std::string name = blockName("LIFE");
  void* creator = nullptr;
  ASSERT_EQ(vtxAllocSharedMem(name.c_str(), 100, &creator), VTX_RC_OK);
  auto* created = static_cast<unsigned char*>(creator);
  // The host extends a new object with zero bytes, so a fresh block reads as zeros without being
  // cleared.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(created[i], 0u);
  std::memcpy(created, "written by the creator", 22);

  void* reader = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(vtxGetSharedMem(name.c_str(), &reader, &size), VTX_RC_OK);
  // The size comes from the object itself, so it is the 100 asked for and not a whole number of
  // pages.
  EXPECT_EQ(size, 100u);
  // Each get makes a mapping of its own, so the addresses differ while the bytes are shared, as
  // the write to the last byte shows.
  EXPECT_NE(reader, creator);
  EXPECT_EQ(std::memcmp(reader, "written by the creator", 22), 0);
  static_cast<char*>(reader)[99] = 'R';
  EXPECT_EQ(created[99], 'R');

  void* again = nullptr;
  // Creation is exclusive: an existing name is refused even when the size is the same.
  EXPECT_EQ(vtxAllocSharedMem(name.c_str(), 100, &again), VTX_RC_ALREADY_EXISTS);
  EXPECT_EQ(vtxFreeMem(reader), VTX_RC_OK);
  EXPECT_EQ(vtxFreeMem(creator), VTX_RC_OK);
  EXPECT_EQ(vtxRemoveSharedMem(name.c_str()), VTX_RC_OK);

  EXPECT_EQ(vtxGetSharedMem(name.c_str(), &reader, &size), VTX_RC_FILE_NOT_FOUND);
  // Both results held values from the earlier get, so these checks show that a failed get clears
  // them.
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(vtxRemoveSharedMem(name.c_str()), VTX_RC_FILE_NOT_FOUND);
}

TEST(SharedMem, EitherSlashAndAnyCaseNameTheSameBlock) {
  const std::string name = blockName("SLASH");
  std::string other = name;
  for (char& c : other) c = c == '\\' ? '/' : c;
  // Characters 1 to 8 are the word after the first slash. Only that word may change case: the rest
  // of the name keeps its case in the host object, so lowering it would name another block.
  other.replace(1, 8, "sharemem");
  void* creator = nullptr;
  ASSERT_EQ(vtxAllocSharedMem(name.c_str(), 16, &creator), VTX_RC_OK);
  void* reader = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(vtxGetSharedMem(other.c_str(), &reader, &size), VTX_RC_OK);
  EXPECT_EQ(size, 16u);
  vtxFreeMem(reader);
  vtxFreeMem(creator);
  EXPECT_EQ(vtxRemoveSharedMem(other.c_str()), VTX_RC_OK);
}

TEST(SharedMem, RejectsBadNamesAndSizes) {
  void* base = nullptr;
  uint32_t size = 0;
  // The cast gives the list one element type; a bare nullptr beside string literals would not let
  // the compiler deduce it.
  for (const char* name : {"\\PIPE\\X", "\\SHAREMEM\\", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(vtxGetSharedMem(name, &base, &size), VTX_RC_INVALID_NAME);
    EXPECT_EQ(vtxAllocSharedMem(name, 16, &base), VTX_RC_INVALID_NAME);
    EXPECT_EQ(vtxRemoveSharedMem(name), VTX_RC_INVALID_NAME);
  }
  const std::string name = blockName("SIZE");
  EXPECT_EQ(vtxAllocSharedMem(name.c_str(), 0, &base), VTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(vtxGetSharedMem(name.c_str(), nullptr, &size), VTX_RC_INVALID_PARAMETER);
  // The refused allocation of 0 bytes must not have left an object under the name.
  EXPECT_EQ(vtxGetSharedMem(name.c_str(), &base, &size), VTX_RC_FILE_NOT_FOUND);
}

// An object that another program created but never sized cannot be mapped.
TEST(SharedMem, GetOfAnEmptyObjectFails) {
  const std::string name = blockName("EMPTY");
  const std::string host = vtxSharedMemObjectName(name.c_str());
  int fd = shm_open(host.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // The object stays under its name after the descriptor is closed, with a size of 0, which the
  // get refuses before it tries to map.
  close(fd);
  void* base = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(vtxGetSharedMem(name.c_str(), &base, &size), VTX_RC_ACCESS_DENIED);
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(vtxRemoveSharedMem(name.c_str()), VTX_RC_OK);
}

}  // namespace

namespace {

TEST(SharedMemReadOnly, SeesTheBlockAndCannotChangeIt) {
  const std::string name = blockName("READONLY");
  void* creator = nullptr;
  ASSERT_EQ(vtxAllocSharedMem(name.c_str(), 32, &creator), VTX_RC_OK);
  std::memcpy(creator, "stream bytes", 12);
  const void* view = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(vtxGetSharedMemReadOnly(name.c_str(), &view, &size), VTX_RC_OK);
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(std::memcmp(view, "stream bytes", 12), 0);
  // The write runs in the death test's child, so the view stays usable here afterwards; volatile
  // keeps the compiler from dropping a store whose result is not used.
  EXPECT_DEATH(*const_cast<volatile char*>(static_cast<const char*>(view)) = 'X', "");
  // A read-only view is registered like a writable one, so the same call frees it once the const
  // is cast away.
  EXPECT_EQ(vtxFreeMem(const_cast<void*>(view)), VTX_RC_OK);
  vtxFreeMem(creator);
  vtxRemoveSharedMem(name.c_str());
  EXPECT_EQ(vtxGetSharedMemReadOnly(name.c_str(), &view, &size), VTX_RC_FILE_NOT_FOUND);
  // The pointer still held the address of the freed view, so null here shows that the failed call
  // replaced it.
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(vtxGetSharedMemReadOnly(name.c_str(), nullptr, &size), VTX_RC_INVALID_PARAMETER);
}

}  // namespace
