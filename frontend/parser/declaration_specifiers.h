// Declaration specifiers: storage classes, type specifiers, qualifiers and typedef
// names combined into one type and one storage class, left to right, each forbidden
// combination reported at the specifier that causes it.
#pragma once
#include <cstdint>

// Storage-class codes of ParseValue::storageClassCode.
enum StorageClassCode : uint8_t {
  SC_NONE = 0,
  SC_STATIC = 1,
  SC_TYPEDEF = 3,
  SC_EXTERN = 6,
  SC_AUTO = 7,  // also register, which sets TF_REGISTER besides
};

// A keyword specifier starts a fresh value.
void startSpecifier(int production);
// typedefName from a typedef-name token.
void typedefNameToken(int production);
// The type of the typedef that the name denotes.
void typedefNameSpecifier(int production);
// declarationSpecifiers storageClassSpecifier.
void combineStorageClass(int production);
// declarationSpecifiers typeSpecifier.
void combineTypeSpecifier(int production);
