#pragma once
#include <QString>
#include <QWebEngineUrlSchemeHandler>

namespace velicor::host {

// Declares app://localhost a secure origin. Must run before QApplication.
void registerAppScheme();

// Resource path (":/web/...") for a request path, or an empty string when the
// path leaves the page files.
QString resourcePathFor(const QString& urlPath);

QString mimeTypeFor(const QString& path);

// Serves the page files compiled into the program.
class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace velicor::host
