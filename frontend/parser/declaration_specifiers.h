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

// Productions 68-76 and 79-87: a keyword specifier starts a fresh value.
void startSpecifier(int production);
// Production 78: typedefName from a typedef-name token.
void typedefNameToken(int production);
// Production 65: the type of the typedef that the name denotes.
void typedefNameSpecifier(int production);
// Production 63: declarationSpecifiers storageClassSpecifier.
void combineStorageClass(int production);
// Production 64: declarationSpecifiers typeSpecifier.
void combineTypeSpecifier(int production);
