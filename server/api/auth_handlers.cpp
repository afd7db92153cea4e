#include <algorithm>

#include "api/body.h"
#include "api/handlers.h"
#include "core/crypto.h"

namespace json = boost::json;
namespace asio = boost::asio;

namespace velicor::api {
namespace {

constexpr Millis kSessionLifetime = 30LL * 24 * 3600 * 1000;
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxName = 32;


std::string normaliseEmail(const std::string& raw) {
    std::string e = trimText(raw);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

bool plausibleEmail(const std::string& e) {
    if (e.size() > 254) return false;
    const auto at = e.find('@');
    if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
    const std::string domain = e.substr(at + 1);
    const auto dot = domain.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == domain.size()) return false;
    return std::none_of(e.begin(), e.end(), [](unsigned char c) { return c <= ' ' || c == 0x7F; });
}

// Cuts at a code point boundary so the name stays valid UTF-8.
std::string clipName(const std::string& name) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t u = n == 4 ? 2 : 1;
        if (units + u > kMaxName) break;
        out.append(name, i, n);
        units += u;
        i += n;
    }
    return trimText(out);
}

Result<std::string> passwordField(const Body& body, const char* key) {
    const auto* v = body.object().if_contains(key);
    if (!v || !v->is_string()) return invalidBody(std::string("O campo \"") + key + "\" é obrigatório.");
    std::string p(v->as_string());
    const std::size_t len = utf16Length(p);
    if (len < kMinPassword) return apiError(Fault::PasswordTooShort);
    if (len > kMaxPassword) return apiError(Fault::PasswordTooLong);
    return p;
}

Reply sessionStarted(Services& s, const UserRow& user) {
    const std::string token = newToken();
    const Millis now = nowMillis();
    s.store.createSession(user.id, sha256Hex(token), now, now + kSessionLifetime);
    Reply r = Reply::json(json::object{{"user", s.chat.userSummary(user)}});
    r.headers.emplace_back("set-auth-token", token);
    return r;
}

}  // namespace

asio::awaitable<Reply> signUp(Services& s, Request& req) {
    auto body = Body::parse(req.body);
    if (!body) co_return Reply::error(body.error());
    auto nameField = body->optText("name", 0, 4096);
    if (!nameField) co_return Reply::error(nameField.error());
    auto emailField = body->text("email", 0, 4096);
    if (!emailField) co_return Reply::error(emailField.error());
    const std::string email = normaliseEmail(*emailField);
    if (!plausibleEmail(email)) co_return Reply::error(Fault::InvalidEmail);
    auto password = passwordField(*body, "password");
    if (!password) co_return Reply::error(password.error());
    // The client derives the name from the e-mail, which may be longer than a name may be.
    std::string name = clipName(nameField->value_or(""));
    if (name.empty()) name = "novato";
    if (s.store.userByEmail(email))
        co_return Reply::error(Fault::UserAlreadyExists);

    auto hash = co_await s.hasher.hash(*password);
    if (!hash) co_return Reply::error(Fault::Busy);

    Transaction tx(s.store);
    auto user = s.store.createUser(name, email, *hash, nowMillis());  // re-checked: the e-mail may have been taken meanwhile
    if (!user) co_return Reply::error(Fault::UserAlreadyExists);
    Reply r = sessionStarted(s, *user);
    tx.commit();
    co_return r;
}

asio::awaitable<Reply> signIn(Services& s, Request& req) {
    auto body = Body::parse(req.body);
    if (!body) co_return Reply::error(body.error());
    const auto* e = body->object().if_contains("email");
    const auto* p = body->object().if_contains("password");
    if (!e || !e->is_string() || !p || !p->is_string())
        co_return Reply::error(invalidBody("Informe \"email\" e \"password\"."));
    const std::string email = normaliseEmail(std::string(e->as_string()));
    const std::string password(p->as_string());
    const std::string addressKey = "ip:" + req.remoteAddress;
    const std::string emailKey = "email:" + email;
    const Millis now = nowMillis();
    if (s.addressLimiter.blocked(addressKey, now) || s.emailLimiter.blocked(emailKey, now))
        co_return Reply::error(Fault::TooManyAttempts);
    if (utf16Length(password) > kMaxPassword) {
        s.addressLimiter.fail(addressKey, now);
        s.emailLimiter.fail(emailKey, now);
        co_return Reply::error(Fault::BadLogin);
    }

    auto user = s.store.userByEmail(email);
    std::optional<std::string> hash;
    if (user) hash = s.store.passwordHash(user->id);
    auto ok = co_await s.hasher.verify(hash, password);
    if (!ok) co_return Reply::error(Fault::Busy);
    const Millis after = nowMillis();
    if (!*ok || !user) {
        s.addressLimiter.fail(addressKey, after);
        s.emailLimiter.fail(emailKey, after);
        co_return Reply::error(Fault::BadLogin);
    }
    s.emailLimiter.clear(emailKey);
    user = s.store.user(user->id);  // it may have changed while hashing
    if (!user) co_return Reply::error(Fault::BadLogin);
    co_return sessionStarted(s, *user);
}

asio::awaitable<Reply> changePassword(Services& s, Request& req) {
    auto body = Body::parse(req.body);
    if (!body) co_return Reply::error(body.error());
    const auto* cur = body->object().if_contains("currentPassword");
    if (!cur || !cur->is_string()) co_return Reply::error(invalidBody("O campo \"currentPassword\" é obrigatório."));
    auto next = passwordField(*body, "newPassword");
    if (!next) co_return Reply::error(next.error());
    auto revoke = body->optBool("revokeOtherSessions");
    if (!revoke) co_return Reply::error(revoke.error());

    const std::string userId = req.me().id;
    const std::string limiterKey = "user:" + userId;
    if (s.emailLimiter.blocked(limiterKey, nowMillis())) co_return Reply::error(Fault::TooManyAttempts);
    auto ok = co_await s.hasher.verify(s.store.passwordHash(userId), std::string(cur->as_string()));
    if (!ok) co_return Reply::error(Fault::Busy);
    if (!*ok) {
        s.emailLimiter.fail(limiterKey, nowMillis());
        co_return Reply::error(Fault::InvalidPassword);
    }
    auto hash = co_await s.hasher.hash(*next);
    if (!hash) co_return Reply::error(Fault::Busy);
    Transaction tx(s.store);
    s.store.setPasswordHash(userId, *hash);
    if (revoke->value_or(false)) s.store.deleteOtherSessions(userId, req.tokenHash);
    tx.commit();
    s.emailLimiter.clear(limiterKey);
    co_return Reply::json(json::object{{"status", true}});
}

Reply signOut(Services& s, Request& req) {
    s.store.deleteSession(req.tokenHash);
    return Reply::json(json::object{{"success", true}});
}

Reply getSession(Services& s, Request& req) {
    auto session = s.store.sessionByTokenHash(req.tokenHash, nowMillis());
    if (!session) return Reply::error(Fault::Unauthorized);
    const UserRow& u = req.me();
    json::object user = s.chat.userSummary(u);
    user["email"] = u.email;
    return Reply::json(json::object{
        {"user", std::move(user)},
        {"session", json::object{{"id", session->id},
                                 {"userId", session->userId},
                                 {"createdAt", session->createdAt},
                                 {"expiresAt", session->expiresAt}}}});
}

}  // namespace velicor::api
