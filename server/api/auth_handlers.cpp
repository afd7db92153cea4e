#include <algorithm>

#include "api/body.h"
#include "api/handlers.h"
#include "auth/email.h"
#include "core/crypto.h"

namespace json = boost::json;
namespace asio = boost::asio;

namespace velicor::api {
namespace {

constexpr Millis kSessionLifetime = 30LL * 24 * 3600 * 1000;
constexpr std::size_t kMinPassword = 8;
constexpr std::size_t kMaxPassword = 128;
constexpr std::size_t kMaxName = 32;


// The server a sign-up joins under invite-only registration, or the refusal.
Result<std::optional<std::string>> admittedTo(Services& s, const Body& body) {
    if (s.config.registration != Registration::Invite) return std::optional<std::string>();
    auto code = body.optText("invite", 0, 64);
    if (!code) return code.error();
    if (!*code || (*code)->empty()) return apiError(Fault::InviteRequired);
    auto serverId = s.store.serverIdByInvite(lowerAscii(**code));
    if (!serverId) return apiError(Fault::InvalidInvite);
    return std::optional<std::string>(*serverId);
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
    // Refused before anything else: a closed server does not even look at the request.
    if (s.config.registration == Registration::Closed) co_return Reply::error(Fault::RegistrationClosed);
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
    // Counted before the e-mail check and the hash: it bounds both account creation and
    // the hashing work one address can order.
    const std::string addressKey = "ip:" + req.remoteAddress;
    if (s.limits.signUps.blocked(addressKey, nowMillis())) co_return Reply::error(Fault::TooManyAttempts);
    s.limits.signUps.fail(addressKey, nowMillis());
    // After the count, so guessing invite codes costs as much as creating accounts.
    auto joins = admittedTo(s, *body);
    if (!joins) co_return Reply::error(joins.error());
    if (s.store.userByEmail(email)) co_return Reply::error(Fault::UserAlreadyExists);

    auto hash = co_await s.hasher.hash(*password, HashLane::SignUp);
    if (!hash) co_return Reply::error(Fault::Busy);

    Transaction tx(s.store);
    auto user = s.store.createUser(name, email, *hash, nowMillis());  // re-checked: the e-mail may have been taken meanwhile
    if (!user) co_return Reply::error(Fault::UserAlreadyExists);
    const std::optional<std::string>& serverId = *joins;
    // The invite was checked before the hash; the server may have gone meanwhile.
    if (serverId && !s.store.server(*serverId)) co_return Reply::error(Fault::InvalidInvite);
    if (serverId) s.store.addMember(*serverId, user->id, nowMillis());
    Reply r = sessionStarted(s, *user);
    tx.commit();
    if (serverId) s.events.memberJoined(*serverId, user->id);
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
    // Counted before the hash, so guesses sent at once see each other; a success takes its own back.
    s.addressLimiter.fail(addressKey, now);
    s.emailLimiter.fail(emailKey, now);
    if (utf16Length(password) > kMaxPassword) co_return Reply::error(Fault::BadLogin);

    auto user = s.store.userByEmail(email);
    std::optional<std::string> hash;
    if (user) hash = s.store.passwordHash(user->id);
    auto ok = co_await s.hasher.verify(hash, password, HashLane::SignIn);
    if (!ok) {
        // Never judged: it does not count against anyone.
        s.addressLimiter.forgiveOne(addressKey);
        s.emailLimiter.forgiveOne(emailKey);
        co_return Reply::error(Fault::Busy);
    }
    if (!*ok || !user) co_return Reply::error(Fault::BadLogin);
    s.emailLimiter.clear(emailKey);
    s.addressLimiter.forgiveOne(addressKey);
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
    auto ok = co_await s.hasher.verify(s.store.passwordHash(userId), std::string(cur->as_string()), HashLane::SignIn);
    if (!ok) co_return Reply::error(Fault::Busy);
    if (!*ok) {
        s.emailLimiter.fail(limiterKey, nowMillis());
        co_return Reply::error(Fault::InvalidPassword);
    }
    auto hash = co_await s.hasher.hash(*next, HashLane::SignUp);
    if (!hash) co_return Reply::error(Fault::Busy);
    Transaction tx(s.store);
    s.store.setPasswordHash(userId, *hash);
    if (revoke->value_or(false)) s.store.deleteOtherSessions(userId, req.tokenHash);
    tx.commit();
    if (revoke->value_or(false)) s.events.sessionsRevoked(userId);
    s.emailLimiter.clear(limiterKey);
    co_return Reply::json(json::object{{"status", true}});
}

Reply signOut(Services& s, Request& req) {
    s.store.deleteSession(req.tokenHash);
    s.events.sessionsRevoked(req.me().id);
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
