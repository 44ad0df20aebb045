// Floating-point control.
#pragma once

namespace crt {

// Sets the bits of the x87 control word that mask selects to those of newBits and
// returns the resulting word; a mask of 0 only reads it.
unsigned _control87(unsigned newBits, unsigned mask);

}  // namespace crt
