#pragma once
// `velicor-server user add EMAIL`: the way accounts are made on a server whose
// registration is closed. It runs against the same database as the service
// (SQLite takes care of the two writers) and prints a one-time password that
// the person changes in the settings after signing in.
#include <iosfwd>
#include <string>

namespace velicor {

class Store;

// Exit code: 0 created, 1 refused (bad or taken address), printed on `err`.
int addUser(Store& store, const std::string& email, std::ostream& out, std::ostream& err);

}  // namespace velicor
