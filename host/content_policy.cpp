#include "host/content_policy.h"

#include <QRegularExpression>
#include <QStringList>

namespace velicor::host {

QString contentSecurityPolicy() {
    const QString loopback = QStringLiteral("%1://127.0.0.1:* %1://localhost:* %1://[::1]:*");
    const QString httpLoopback = loopback.arg(QStringLiteral("http"));
    const QString wsLoopback = loopback.arg(QStringLiteral("ws"));
    const QStringList directives = {
        QStringLiteral("default-src 'self'"),
        QStringLiteral("script-src 'self' 'wasm-unsafe-eval'"),
        QStringLiteral("style-src 'self' 'unsafe-inline'"),
        QStringLiteral("img-src 'self' data: blob: https: ") + httpLoopback,
        QStringLiteral("media-src 'self' data: blob: mediastream:"),
        QStringLiteral("font-src 'self' data:"),
        QStringLiteral("connect-src 'self' https: wss: ") + httpLoopback + QLatin1Char(' ') + wsLoopback,
        QStringLiteral("worker-src 'self' blob:"),
        QStringLiteral("frame-src 'none'"),
        QStringLiteral("child-src 'none'"),
        QStringLiteral("object-src 'none'"),
        QStringLiteral("base-uri 'none'"),
        QStringLiteral("form-action 'none'"),
    };
    return directives.join(QStringLiteral("; "));
}

QByteArray withContentSecurityPolicy(const QByteArray& html) {
    const QByteArray meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"" + contentSecurityPolicy().toUtf8() + "\">";
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"), QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(html);
    const auto m = head.match(text);
    if (!m.hasMatch()) return meta + html;
    // Offsets in UTF-16; the prefix up to the tag is re-encoded as is.
    const QByteArray before = text.left(m.capturedEnd()).toUtf8();
    return before + meta + html.mid(before.size());
}

}  // namespace velicor::host
