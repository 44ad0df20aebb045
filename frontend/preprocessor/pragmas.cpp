#include "preprocessor/pragmas.h"
#include "base/front_end_state.h"

PragmaSettings pragmaSettings;

namespace {

void releasePragmaSettings() {
  pragmaSettings = PragmaSettings{};
}
const bool stateReleaseRegistered = registerStateRelease(releasePragmaSettings);

}  // namespace
