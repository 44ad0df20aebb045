// cldgen: a compiled locale file from a short text description, for the tests of
// the run-time library's locale support. One directive a line, '#' starts a
// comment line; a BYTE is a number (decimal or 0x hexadecimal) or a character in
// single quotes, a TEXT a double-quoted string with \\, \" and \xNN escapes.
// What is not described is the "C" locale's.
//   maxbytes N                   the maximum bytes of a multibyte character (1)
//   class BYTE BITS              the class bits of a byte
//   upper BYTE VALUE, lower BYTE VALUE   its case forms
//   weight BYTE W                its collation entry: 0 itself, 1 to 255 that
//                                weight, negative ignored (256 up names a list)
//   expand BYTE MATCH WEIGHTS    adds a pair to the byte's expansion list
//   string NAME TEXT             decimal_point ... negative_sign
//   value NAME N                 int_frac_digits ... n_sign_posn
//   time I TEXT                  time name I, 0 to 42
//   zone MINUTES STANDARD DAYLIGHT [nine rule words]
// and, to write damaged files:
//   size N                       the size word written in place of the true one
//   offset FIELD VALUE           the offset written for FIELD (maxbytes, classes,
//                                weights, timenames, timezone, a string's NAME,
//                                time.I, list.I); VALUE a number or end-N, the
//                                file's length less N
//   tail TEXT                    bytes at the very end of the file, unterminated
//   cut N                        only the file's first N bytes
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cldgen {

// The file, or an empty vector with the message "LINE: what" in *error.
std::vector<uint8_t> compileLocale(const std::string& description, std::string* error);

}  // namespace cldgen
