#pragma once
// The one failure every store throws when its database cannot do the work
// (locked past the wait, disk full, connection lost): the action fails alone
// and the caller answers "storage unavailable".
#include <stdexcept>
#include <string>

namespace velicor {

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace velicor
