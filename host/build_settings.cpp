#include "host/build_settings.h"

// A program's settings come from its build: either a header named by
// VELICOR_BUILD_SETTINGS_HEADER or the three definitions below.
#ifdef VELICOR_BUILD_SETTINGS_HEADER
#include VELICOR_BUILD_SETTINGS_HEADER
#endif

namespace velicor::host {

const char* buildVersion() { return VELICOR_APP_VERSION; }
const char* buildUpdateEndpoints() { return VELICOR_UPDATE_ENDPOINTS; }
const char* buildUpdatePublicKey() { return VELICOR_UPDATE_PUBKEY; }

}  // namespace velicor::host
