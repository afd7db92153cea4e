#pragma once
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "host/result.h"

class QIODevice;

namespace velicor::host::updater {

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct PublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// The text of a minisign public key file (a comment line and the key line),
// or the key line alone.
Result<PublicKey> parsePublicKey(const QByteArray& fileText);

// Checks the minisign signature file `signatureText` of everything `data`
// yields against `key`: the key ids must match, the signature must hold for
// the bytes (plain Ed25519, or Ed25519 of their BLAKE2b-512 hash when the
// signature says it was made over the hash), and the trusted comment must
// carry a valid signature too. `maxBytes` bounds how much is read.
Result<Unit> verifyMinisign(QIODevice& data, const QByteArray& signatureText, const PublicKey& key,
                            qint64 maxBytes);
Result<Unit> verifyMinisign(const QByteArray& data, const QByteArray& signatureText, const PublicKey& key);

}  // namespace velicor::host::updater
