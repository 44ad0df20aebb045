// What the object writer's tests share: byte runs, the records they hold, instructions
// made by hand, and a small object module around code records for omfdump.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "codegen/instruction_list.h"
#include "codegen/operand_descriptors.h"
#include "output/object_module_fixture.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes bufferContents() { return recordBufferContents(); }

inline Bytes le32(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The records of a byte run: type and contents (without length and checksum).
struct Record {
  uint8_t type;
  Bytes contents;
};
inline std::vector<Record> recordsOf(const Bytes& bytes) {
  std::vector<Record> records;
  for (size_t at = 0; at + 3 <= bytes.size();) {
    size_t length = bytes[at + 1] | bytes[at + 2] << 8;
    EXPECT_LE(at + 3 + length, bytes.size());
    EXPECT_EQ(bytes[at + 2 + length], 0) << "checksum";
    records.push_back({bytes[at], Bytes(bytes.begin() + at + 3, bytes.begin() + at + 2 + length)});
    at += 3 + length;
  }
  return records;
}

inline InstructionNode instruction(uint8_t opcode) {
  InstructionNode n{};
  n.opcode = opcode;
  return n;
}
inline InstructionNode immediate(uint8_t opcode, uint8_t destination, int32_t value) {
  InstructionNode n = instruction(opcode);
  n.kind1 = KIND1_REGISTER, n.register1 = destination, n.kind2 = OPK_IMMEDIATE, n.displacement = value;
  return n;
}
inline InstructionNode callOf(SymbolEntry* target) {
  InstructionNode n = instruction(OPC_CALL);
  n.kind2 = OPK_LABEL, n.symbol = target, n.direction = 1;
  return n;
}

inline Bytes omfRecord(uint8_t type, const Bytes& contents) {
  uint32_t length = uint32_t(contents.size()) + 1;
  return join({{type, uint8_t(length), uint8_t(length >> 8)}, contents, {0}});
}

// A module of one code segment CODE32 of codeLength bytes in group FLAT, with the external
// "func", around the code records; FIXUPP32 threads: frame 1 FLAT, target 0 CODE32.
inline Bytes moduleAroundCode(const Bytes& codeRecords, uint32_t codeLength) {
  return join({omfRecord(0x80, {1, 'a'}),
               omfRecord(0x96, {0, 6, 'C', 'O', 'D', 'E', '3', '2', 4, 'C', 'O', 'D', 'E', 4, 'F', 'L', 'A', 'T'}),
               omfRecord(0x99, join({{0xA9}, le32(codeLength), {2, 3, 1}})), omfRecord(0x9A, {4}),
               omfRecord(0x8C, {4, 'f', 'u', 'n', 'c', 0}), omfRecord(0x9D, {0x45, 1, 0x00, 1}), codeRecords,
               omfRecord(0x8B, {0})});
}
