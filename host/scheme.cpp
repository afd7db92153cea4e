#include "host/scheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "host/content_policy.h"
#include "host/identity.h"

namespace velicor::host {

void registerAppScheme() {
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No local file access: the pages need nothing outside their own files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString resourcePathFor(const QString& urlPath) {
    QString path = urlPath.isEmpty() || urlPath == QLatin1String("/") ? QStringLiteral("/index.html") : urlPath;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    const QString clean = QDir::cleanPath(path);
    // cleanPath folds "/a/../b"; anything still climbing out is refused.
    if (clean.contains(QLatin1String("..")) || !clean.startsWith(QLatin1Char('/'))) return {};
    return QStringLiteral(":/web") + clean;
}

QString mimeTypeFor(const QString& path) {
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    if (suffix == QLatin1String("html")) return QStringLiteral("text/html");
    if (suffix == QLatin1String("js") || suffix == QLatin1String("mjs")) return QStringLiteral("text/javascript");
    if (suffix == QLatin1String("css")) return QStringLiteral("text/css");
    if (suffix == QLatin1String("wasm")) return QStringLiteral("application/wasm");
    if (suffix == QLatin1String("json") || suffix == QLatin1String("map")) return QStringLiteral("application/json");
    if (suffix == QLatin1String("svg")) return QStringLiteral("image/svg+xml");
    if (suffix == QLatin1String("woff2")) return QStringLiteral("font/woff2");
    if (suffix == QLatin1String("woff")) return QStringLiteral("font/woff");
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String(kSchemeHost)) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString res = resourcePathFor(url.path());
    if (res.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* file = new QFile(res, job);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray mime = mimeTypeFor(res).toUtf8();
    if (mime == "text/html") {
        // This Qt cannot add response headers here, so the policy travels
        // inside the document.
        auto* page = new QBuffer(job);
        page->setData(withContentSecurityPolicy(file->readAll()));
        delete file;
        page->open(QIODevice::ReadOnly);
        job->reply(mime, page);
        return;
    }
    job->reply(mime, file);
}

}  // namespace velicor::host
