#include "ops/user_command.h"

#include <ostream>

#include "auth/email.h"
#include "auth/password_hasher.h"
#include "core/crypto.h"
#include "store/store.h"

namespace velicor {

int addUser(Store& store, const std::string& rawEmail, std::ostream& out, std::ostream& err) {
    const std::string email = normaliseEmail(rawEmail);
    if (!plausibleEmail(email)) {
        err << "velicor-server: '" << rawEmail << "' is not an e-mail address\n";
        return 1;
    }
    if (store.userByEmail(email)) {
        err << "velicor-server: " << email << " already has an account\n";
        return 1;
    }
    // The name the sign-up form would give: the address's part before "@".
    std::string name = email.substr(0, email.find('@')).substr(0, 32);
    if (name.empty()) name = "novato";
    // 120 random bits; shown once and kept only as its hash.
    const std::string password = newToken().substr(0, 20);
    auto user = store.createUser(name, email, hashPassword(password), nowMillis());
    if (!user) {
        err << "velicor-server: " << email << " already has an account\n";
        return 1;
    }
    out << "account created for " << email << "\n"
        << "one-time password: " << password << "\n"
        << "(give it to them privately; they change it under Configurações > Minha conta)\n";
    return 0;
}

}  // namespace velicor
