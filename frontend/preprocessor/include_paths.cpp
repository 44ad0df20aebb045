/*
 * Cuts the directory out of a source name and joins it with the include lists into two search
 * paths stored in driverImport. The angle path is the given list followed by INCLUDE; the quote
 * path is the source directory followed by the angle path.
 */
#include "preprocessor/include_paths.h"

#include <cstring>

#include "base/arena.h"
#include "base/options.h"
#include "vtx.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string sourceDirectoryOf(const char* name) {
  size_t length = std::strlen(name);
  size_t separator = 0;
  // Starts at 1, so 0 can mean "none found"; a lone leading separator is thus ignored.
  for (size_t i = 1; i < length; ++i)
    if (isSeparator(name[i])) separator = i;
  if (separator == 0) {
    if (length >= 2 && name[1] == ':') return std::string(1, name[0]) + ":";
    return ".\\";
  }
  // Keeps "c:\" and "a\" whole, where the separator follows a colon or a single character.
  bool keepSeparator = separator == 1 || name[separator - 1] == ':';
  return std::string(name, keepSeparator ? separator + 1 : separator);
}

void buildIncludePaths(const char* sourceName) {
  const char* list = driverImport.driverStrings.includeList();
  std::string angle = list ? list : "";
  const char* include = nullptr;
  if (!optionRecord.on(OPT_Xi) && vtxScanEnv("INCLUDE", &include) == VTX_RC_OK && include &&
      include[0]) {
    if (!angle.empty()) angle += ';';
    angle += include;
  }
  std::string directory = sourceDirectoryOf(sourceName);
  std::string quote = directory;
  if (!angle.empty()) quote += ";" + angle;
  // The strings are local, so driverImport needs copies that outlive this call.
  driverImport.sourceDirectory = permanentCopy(directory.c_str());
  driverImport.angleIncludePath = permanentCopy(angle.c_str());
  driverImport.quoteIncludePath = permanentCopy(quote.c_str());
}
