#include "host/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <unistd.h>

namespace velicor::host {

namespace {
constexpr char kShowRequest[] = "show\n";
constexpr char kShown[] = "shown\n";
// How long a second launch waits for the first to answer: the first may be
// between taking its lock and listening, or busy starting its web view.
constexpr int kAnswerMs = 10'000;
}  // namespace

QString instanceSocketName(const QString& user, const QString& dataFolder) {
    const QByteArray key = user.toUtf8() + '\0' + QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8();
    return QStringLiteral("velicor-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

QString defaultInstanceSocketPath(const QString& dataFolder) {
    // The runtime folder is the user's own (mode 0700), so no one else can
    // put a socket of this name in our way or connect to ours.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + QLatin1Char('/') + instanceSocketName(QString::number(::getuid()), dataFolder);
}

SingleInstance::SingleInstance(const QString& dataFolder, const QString& socketPath)
    : lock_(dataFolder + QStringLiteral("/instance.lock")), socketPath_(socketPath) {
    // Held for the whole run, so age says nothing; a lock left by a crash is
    // recognised by its dead process instead.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

Result<SingleInstance::Role> SingleInstance::listen() {
    // A socket file left by a crashed first launch would refuse the name.
    QLocalServer::removeServer(socketPath_);
    if (!server_.listen(socketPath_))
        return Result<Role>::fail("não foi possível abrir o canal local " + socketPath_.toStdString() + " (" +
                                  server_.errorString().toStdString() + ")");
    return Result<Role>::ok(Role::First);
}

Result<SingleInstance::Role> SingleInstance::claim() {
    const QDeadlineTimer deadline(kAnswerMs);
    while (!deadline.hasExpired()) {
        if (lock_.tryLock(0)) return listen();
        if (lock_.error() != QLockFile::LockFailedError)
            return Result<Role>::fail("não foi possível criar o arquivo de trava na pasta de dados");
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(500)) {
            socket.write(kShowRequest);
            if (socket.waitForBytesWritten(1000)) {
                QByteArray answer;
                while (!answer.contains('\n') && !deadline.hasExpired() &&
                       socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                    answer += socket.readAll();
                if (answer.startsWith(kShown)) return Result<Role>::ok(Role::HandedOver);
            }
        }
        // The first launch has its lock but is not listening yet, or has
        // just ended: ask again shortly.
        QThread::msleep(100);
    }
    return Result<Role>::fail("a Velicor já está aberta, mas não respondeu ao pedido para mostrar a janela");
}

void SingleInstance::release() {
    // Closing removes the socket file, so it must happen before the new
    // process creates its own under the same name.
    server_.close();
    lock_.unlock();
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only one short request exists; anything longer is not ours.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) return;
            if (socket->readLine() == QByteArray(kShowRequest)) {
                Q_EMIT showRequested();
                socket->write(kShown);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

}  // namespace velicor::host
