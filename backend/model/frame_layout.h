// The stack frame of a procedure: offsets of its parameters (positive, above the
// linkage area) and of its automatics and temporaries (negative, below the frame base).
// At level 3 the temporaries wait in alignment buckets until layoutFrame packs them.
#pragma once
#include <cstdint>

struct SymbolEntry;

// The alignment classes of 1, 2, 4, 8 and 16 bytes.
inline constexpr int frameClassCount = 5;

// The buckets of one procedure, by alignment class; kept on the module's list.
struct FramePacking {
  SymbolEntry* procedure;
  FramePacking* next;
  SymbolEntry* buckets[frameClassCount];
};
extern FramePacking* framePackings;

// What the frame asks of code generation: the driver fills it at start-up; not set, the
// linkage area is the saved frame register and the return address.
struct FrameHooks {
  int (*linkageAreaSize)(const SymbolEntry* procedure) = nullptr;
};
extern FrameHooks frameHooks;

// The class of an alignment: 1 → 0, 2 → 1, 4 → 2, 8 → 3 (2 when the processor option
// 'M' is 3), 16 → 4. Another value takes the class of its lowest set bit, or of 16 when
// larger; 0 takes the byte class.
int alignmentClassOf(uint32_t alignment);
// The level-3 alignment of an item of size bytes.
uint8_t alignmentBySize(uint32_t size);
// The bytes that bring value up to a multiple of alignment (none for 0 and 1).
uint32_t paddingFor(uint32_t value, uint32_t alignment);

// The most bytes a frame, or an incoming argument area with the 8 bytes above it, may
// take: every offset into it, and its size rounded to 4, stays a 32-bit displacement.
inline constexpr uint32_t largestFrame = 0x7FFFFFFC;
// A frame or argument area past largestFrame: message 48 with the procedure's name,
// severity 16 (the run ends).
[[noreturn]] void frameBeyondLimit(const SymbolEntry* procedure, int line);

// Bytes of the incoming argument area that a parameter of a data type takes.
uint32_t argumentAreaOf(const SymbolEntry* parameter);
// Gives a parameter of the procedure being compiled its offset and links it behind the
// procedure's parameter chain; an entry that needs no storage is returned unchanged.
SymbolEntry* assignParameterOffset(SymbolEntry* parameter);
// Gives a local (its procedure: related, else the procedure being compiled) a slot
// below the procedure's frame size.
void assignFrameSlot(SymbolEntry* local);
// Places a local directly below the frame size of its procedure with its alignment.
void placeInFrame(SymbolEntry* procedure, SymbolEntry* local);
// Enters a local in its procedure's bucket of its alignment's class, for layoutFrame.
void enterFrameBucket(SymbolEntry* procedure, SymbolEntry* local);
// Packs the procedure's buckets below its frame size and marks it laid out.
void layoutFrame(SymbolEntry* procedure);
// Drops the unused entries of each bucket and orders the rest by descending use.
void sortFrameBuckets(FramePacking* packing);
// Fills the hole of size bytes that starts start bytes below the frame base with
// entries of the buckets of the classes that fit it.
void fillFrameHole(FramePacking* packing, uint32_t start, uint32_t size);
// The parameter chain starts again (at the end of every procedure).
void resetParameterChain();

// Back to the state at program start, for the tests (the hooks stay).
void resetFrameLayout();
