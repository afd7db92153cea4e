#include "host/updater/minisign.h"

#include <QBuffer>
#include <QIODevice>
#include <QList>
#include <cstring>
#include <sodium.h>

namespace velicor::host::updater {

namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr size_t kSigBytes = crypto_sign_BYTES;  // 64
constexpr const char kTrustedPrefix[] = "trusted comment: ";

bool initSodium() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> strictBase64(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// Lines without their "\r\n" or "\n" endings.
QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> out = text.split('\n');
    for (auto& l : out)
        if (l.endsWith('\r')) l.chop(1);
    while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

bool verifyDetached(const unsigned char* sig, const unsigned char* msg, size_t len, const PublicKey& key) {
    return crypto_sign_verify_detached(sig, msg, len, key.key.data()) == 0;
}

}  // namespace

Result<PublicKey> parsePublicKey(const QByteArray& fileText) {
    const auto ls = lines(fileText);
    if (ls.isEmpty() || ls.size() > 2) return Result<PublicKey>::fail("public key: expected a comment and a key line");
    if (ls.size() == 2 && !ls[0].startsWith("untrusted comment:"))
        return Result<PublicKey>::fail("public key: the first line is not a comment");
    const auto raw = strictBase64(ls.last());
    if (!raw || raw->size() != 2 + 8 + 32 || !raw->startsWith("Ed"))
        return Result<PublicKey>::fail("public key: not an Ed25519 minisign key");
    PublicKey key;
    std::memcpy(key.keyId.data(), raw->constData() + 2, kKeyIdBytes);
    std::memcpy(key.key.data(), raw->constData() + 2 + kKeyIdBytes, key.key.size());
    return Result<PublicKey>::ok(key);
}

Result<Unit> verifyMinisign(QIODevice& data, const QByteArray& signatureText, const PublicKey& key, qint64 maxBytes) {
    using R = Result<Unit>;
    if (!initSodium()) return R::fail("the signature library cannot start");
    const auto ls = lines(signatureText);
    if (ls.size() != 4 || !ls[0].startsWith("untrusted comment:") || !ls[2].startsWith(kTrustedPrefix))
        return R::fail("signature: not a minisign signature file");
    const auto sig = strictBase64(ls[1]);
    if (!sig || sig->size() != static_cast<qsizetype>(2 + kKeyIdBytes + kSigBytes))
        return R::fail("signature: malformed signature line");
    const QByteArray algorithm = sig->left(2);
    const bool prehashed = algorithm == "ED";
    if (!prehashed && algorithm != "Ed") return R::fail("signature: unknown algorithm");
    if (std::memcmp(sig->constData() + 2, key.keyId.data(), kKeyIdBytes) != 0)
        return R::fail("signature: made with another key");
    const auto* sigBytes = reinterpret_cast<const unsigned char*>(sig->constData() + 2 + kKeyIdBytes);

    // The signed message: the bytes themselves, or their BLAKE2b-512 hash,
    // read in pieces so a large package never sits in memory twice.
    QByteArray message;
    crypto_generichash_state state;
    if (prehashed) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    qint64 total = 0;
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    while (true) {
        const qint64 n = data.read(piece.data(), piece.size());
        if (n < 0) return R::fail("signature: cannot read the package");
        if (n == 0) break;
        total += n;
        if (total > maxBytes) return R::fail("signature: the package is over the size limit");
        if (prehashed)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()),
                                      static_cast<unsigned long long>(n));
        else
            message.append(piece.constData(), n);
    }
    if (prehashed) {
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(message.data()), message.size());
    }
    if (!verifyDetached(sigBytes, reinterpret_cast<const unsigned char*>(message.constData()),
                        static_cast<size_t>(message.size()), key))
        return R::fail("The signature verification failed");

    // The trusted comment is signed together with the signature, so it
    // cannot be swapped for another file's.
    const auto global = strictBase64(ls[3]);
    if (!global || global->size() != static_cast<qsizetype>(kSigBytes))
        return R::fail("signature: malformed comment signature");
    const QByteArray signedComment =
        QByteArray(reinterpret_cast<const char*>(sigBytes), kSigBytes) + ls[2].mid(int(sizeof(kTrustedPrefix)) - 1);
    if (!verifyDetached(reinterpret_cast<const unsigned char*>(global->constData()),
                        reinterpret_cast<const unsigned char*>(signedComment.constData()),
                        static_cast<size_t>(signedComment.size()), key))
        return R::fail("The signature verification failed");
    return R::ok({});
}

Result<Unit> verifyMinisign(const QByteArray& data, const QByteArray& signatureText, const PublicKey& key) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return verifyMinisign(buffer, signatureText, key, data.size());
}

}  // namespace velicor::host::updater
