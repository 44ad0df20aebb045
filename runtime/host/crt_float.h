// Floating-point control.
#pragma once

#include <string>

namespace crt {

// Sets the bits of the x87 control word that mask selects to those of newBits and
// returns the resulting word; a mask of 0 only reads it.
unsigned _control87(unsigned newBits, unsigned mask);

// The e form of a double (isLong false) or of the 10 bytes of a long double at value, in
// the width and with the precision, as the libraries' formatter writes it: the same
// digit generator and layout, built for the host.
std::string exponentForm(const void* value, bool isLong, int width, int precision);

}  // namespace crt
