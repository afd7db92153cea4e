#pragma once
#include <QString>

namespace velicor::host {

// True for the windowing system's warnings that explain a failed start
// ("could not connect to display :1").
bool isPlatformWarning(const QString& message);

// The one-line reason for a start that Qt abandoned with `fatal`, using the
// platform warning that came before it when there is one.
QString platformFailureReason(const QString& platformWarning, const QString& fatal);

}  // namespace velicor::host
