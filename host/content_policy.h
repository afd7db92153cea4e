#pragma once
#include <QByteArray>
#include <QString>

namespace velicor::host {

// Content-Security-Policy of the pages served on the app scheme. Scripts come
// only from the program's own files (WebAssembly compiled from them
// included), nothing is framed, no plugin runs and no form is sent. Pages
// may connect to the backend and the media server: over TLS anywhere, or in
// the clear on this machine's loopback (the desktop build's default backend).
QString contentSecurityPolicy();

// `html` with the policy as the first element of its head, so it governs
// every script and style the document loads.
QByteArray withContentSecurityPolicy(const QByteArray& html);

}  // namespace velicor::host
