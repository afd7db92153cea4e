#include "host/startup_messages.h"

#include <QRegularExpression>

namespace velicor::host {

namespace {
const QRegularExpression& displayWarning() {
    static const QRegularExpression re(QStringLiteral("could not connect to display ?(.*)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
}  // namespace

bool isPlatformWarning(const QString& message) { return displayWarning().match(message.trimmed()).hasMatch(); }

QString platformFailureReason(const QString& platformWarning, const QString& fatal) {
    const auto m = displayWarning().match(platformWarning.trimmed());
    if (m.hasMatch()) {
        const QString display = m.captured(1).trimmed();
        if (display.isEmpty())
            return QStringLiteral("nenhuma tela disponível (a variável DISPLAY está vazia; abra a Velicor numa sessão gráfica)");
        return QStringLiteral("não foi possível abrir a tela %1 (o servidor gráfico não respondeu)").arg(display);
    }
    // Anything else: Qt's own first line, without its advice to reinstall.
    const QString first = fatal.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return first.isEmpty() ? QStringLiteral("o sistema gráfico não pôde ser iniciado") : first;
}

}  // namespace velicor::host
