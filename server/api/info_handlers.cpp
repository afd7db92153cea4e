// GET /api/info: what a client asks before it signs in, to know that an
// address is a Velicor server and whether it may offer sign-up. Public and
// the same for everyone: nothing about accounts or servers is in it.
#include "api/handlers.h"
#include "core/version.h"

namespace velicor::api {
namespace {

const char* registrationName(Registration policy) {
    switch (policy) {
        case Registration::Open:
            return "open";
        case Registration::Invite:
            return "invite";
        case Registration::Closed:
            return "closed";
    }
    return "closed";
}

}  // namespace

Reply serverInfo(Services& s, Request&) {
    return Reply::json(boost::json::object{{"service", "velicor"},
                                           {"name", s.config.serverName},
                                           {"version", kServerVersion},
                                           {"registration", registrationName(s.config.registration)}});
}

}  // namespace velicor::api
