// The record types of an object module: the code and the name of each. The writer, the
// record dump and the test loader take them from here. An odd code is the 32-bit form of
// the record type one below it.
#pragma once
#include <cstdint>

#define OMF_RECORD_TYPES(X)                                                            \
  X(THEADR, 0x80) X(LHEADR, 0x82) X(COMENT, 0x88) X(MODEND, 0x8A) X(MODEND32, 0x8B)    \
  X(EXTDEF, 0x8C) X(PUBDEF, 0x90) X(PUBDEF32, 0x91) X(LINNUM, 0x94) X(LINNUM32, 0x95)   \
  X(LNAMES, 0x96) X(SEGDEF, 0x98) X(SEGDEF32, 0x99) X(GRPDEF, 0x9A) X(FIXUPP, 0x9C)     \
  X(FIXUPP32, 0x9D) X(LEDATA, 0xA0) X(LEDATA32, 0xA1) X(LIDATA, 0xA2) X(LIDATA32, 0xA3) \
  X(COMDEF, 0xB0) X(LEXTDEF, 0xB4) X(LPUBDEF, 0xB6) X(LPUBDEF32, 0xB7) X(LCOMDEF, 0xB8)

enum OmfRecordType : uint8_t {
#define OMF_RECORD_CODE(name, code) RECORD_##name = code,
  OMF_RECORD_TYPES(OMF_RECORD_CODE)
#undef OMF_RECORD_CODE
};

// The name of a record type; null for a code that names none.
constexpr const char* omfRecordName(uint8_t type) {
  switch (type) {
#define OMF_RECORD_CASE(name, code) \
  case code: return #name;
    OMF_RECORD_TYPES(OMF_RECORD_CASE)
#undef OMF_RECORD_CASE
  }
  return nullptr;
}
