// cldgen DESCRIPTION OUTPUT: writes the compiled locale file that the
// description gives (see cldgen.h). Exit code 1 for a bad description, 2 for a
// file that cannot be read or written.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cldgen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cldgen DESCRIPTION OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cldgen: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  std::vector<uint8_t> file = cldgen::compileLocale(text.str(), &error);
  if (file.empty()) {
    std::cerr << "cldgen: " << argv[1] << ":" << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  out.close();
  if (!out) {
    std::cerr << "cldgen: cannot write " << argv[2] << "\n";
    return 2;
  }
  return 0;
}
