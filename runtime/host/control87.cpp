// The x87 control word: the host's own on x86 hosts, a kept copy elsewhere.
#include <cstdint>

#include "crt_float.h"

namespace crt {
namespace {

#if defined(__x86_64__) || defined(__i386__)

uint16_t loadControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

void storeControlWord(uint16_t word) { asm volatile("fldcw %0" : : "m"(word) : "memory"); }

#else

uint16_t controlWordCopy = 0x037F;  // the x87 word after initialisation

uint16_t loadControlWord() { return controlWordCopy; }
void storeControlWord(uint16_t word) { controlWordCopy = word; }

#endif

}  // namespace

unsigned _control87(unsigned newBits, unsigned mask) {
  unsigned word = (loadControlWord() & ~mask) | (newBits & mask);
  storeControlWord(uint16_t(word));
  return loadControlWord();
}

}  // namespace crt
