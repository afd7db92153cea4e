#pragma once
// Settings fixed when a program is built: its version and where its updates
// come from. They live in one small object linked into each program (not in
// the host library), so a build with other values recompiles only that.

namespace velicor::host {

// The program version ("0.1.34"), compared by the update check.
const char* buildVersion();
// Update manifest addresses in the order they are asked, "|" between them.
const char* buildUpdateEndpoints();
// Base64 of the publisher's minisign public key file; empty: no updates
// are ever installed.
const char* buildUpdatePublicKey();

}  // namespace velicor::host
