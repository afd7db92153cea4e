#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "host/updater/installer.h"

namespace velicor::host::updater {

QString installedPackageType(const QString& executable) {
    // Packages put a one-word file beside the program's shared files:
    // <prefix>/bin/velicor and <prefix>/share/velicor/package-type.
    const QDir bin = QFileInfo(executable).absoluteDir();
    QFile f(bin.absoluteFilePath(QStringLiteral("../share/velicor/package-type")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString type = QString::fromUtf8(f.read(64)).trimmed();
    static const QStringList known = {QStringLiteral("deb"), QStringLiteral("tarball"), QStringLiteral("nsis"),
                                      QStringLiteral("msi")};
    return known.contains(type) ? type : QString();
}

}  // namespace velicor::host::updater
