#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "host/result.h"

class QIODevice;

namespace velicor::host::updater {

// Updates travel over HTTPS only; plain HTTP is allowed to this machine's
// own loopback addresses, where a local test or mirror server runs.
bool isAllowedAddress(const QUrl& url);

struct FetchLimits {
    qint64 maxBytes = 0;
    int timeoutMs = 30'000;
    int maxRedirects = 5;
};

struct FetchSink {
    // Once, when the answer's headers are in (the announced length, if any).
    std::function<void(std::optional<qint64>)> started;
    // Every received piece, in order; returning false stops the transfer.
    std::function<bool(const QByteArray&)> piece;
};

// A blocking HTTP GET for a thread of its own (it runs its own event loop):
// checks every address, redirects included, refuses bodies over the limit
// and bodies shorter than announced. Fails with the status for an
// unsuccessful answer.
Result<Unit> fetch(const QUrl& url, const QByteArray& accept, const FetchLimits& limits, const FetchSink& sink);

// Convenience for small documents.
Result<QByteArray> fetchBytes(const QUrl& url, const QByteArray& accept, const FetchLimits& limits);

}  // namespace velicor::host::updater
