#include "host/updater/fetch.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace velicor::host::updater {

bool isAllowedAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

Result<Unit> fetch(const QUrl& url, const QByteArray& accept, const FetchLimits& limits, const FetchSink& sink) {
    using R = Result<Unit>;
    if (!isAllowedAddress(url)) return R::fail("refused address (not HTTPS): " + url.toDisplayString().toStdString());
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setRawHeader("Accept", accept);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setTransferTimeout(limits.timeoutMs);
    QNetworkReply* reply = manager.get(request);

    std::string failure;
    bool started = false;
    std::optional<qint64> announced;
    qint64 received = 0;
    auto stop = [&](std::string why) {
        if (failure.empty()) failure = std::move(why);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        if (isAllowedAddress(target)) Q_EMIT reply->redirectAllowed();
        else stop("refused redirect (not HTTPS): " + target.toDisplayString().toStdString());
    });
    auto start = [&] {
        if (started) return;
        started = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) announced = length.toLongLong();
        if (announced && *announced > limits.maxBytes) return stop("over the size limit");
        if (sink.started) sink.started(announced);
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) return;  // reported once finished
        start();
        if (!failure.empty()) return;
        const QByteArray piece = reply->readAll();
        received += piece.size();
        if (received > limits.maxBytes) return stop("over the size limit");
        if (sink.piece && !sink.piece(piece)) stop("stopped by the receiver");
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    if (failure.empty() && status != 0 && (status < 200 || status > 299))
        failure = "Download request failed with status: " + std::to_string(status);
    if (failure.empty() && error != QNetworkReply::NoError) failure = errorText.toStdString();
    if (failure.empty()) {
        start();
        // Whatever is left after the last readyRead.
        const QByteArray rest = reply->readAll();
        received += rest.size();
        if (received > limits.maxBytes) failure = "over the size limit";
        else if (!rest.isEmpty() && sink.piece && !sink.piece(rest)) failure = "stopped by the receiver";
        else if (announced && received != *announced) failure = "the answer ended before its announced length";
    }
    delete reply;
    return failure.empty() ? R::ok({}) : R::fail(failure);
}

Result<QByteArray> fetchBytes(const QUrl& url, const QByteArray& accept, const FetchLimits& limits) {
    QByteArray body;
    const auto done = fetch(url, accept, limits, {nullptr, [&](const QByteArray& p) {
                                                       body += p;
                                                       return true;
                                                   }});
    if (!done) return Result<QByteArray>::fail(done.error());
    return Result<QByteArray>::ok(body);
}

}  // namespace velicor::host::updater
