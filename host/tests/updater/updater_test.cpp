#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <map>

#include "host/updater/fetch.h"
#include "host/updater/updater.h"

using namespace velicor::host::updater;

namespace {

// A loopback HTTP server answering each path with fixed raw bytes (status
// line, headers, body), so broken answers can be made on purpose. It runs
// on the test's thread: the updater's blocking calls spin that thread's
// event loop while they wait.
class RawServer {
public:
    RawServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    request_ += s->readAll();
                    if (!request_.contains("\r\n\r\n")) return;
                    const QByteArray path = request_.split(' ').value(1);
                    request_.clear();
                    hits.push_back(path.toStdString());
                    const auto it = routes.find(path.toStdString());
                    s->write(it != routes.end() ? it->second
                                                : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    static QByteArray ok(const QByteArray& body, const QByteArray& type = "application/json") {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    std::map<std::string, QByteArray> routes;
    std::vector<std::string> hits;

private:
    QTcpServer server_;
    QByteArray request_;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.closeWriteChannel();
    return p.waitForFinished(20'000) && p.exitCode() == 0;
}

class UpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "updater_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        ASSERT_TRUE(keys.isValid() && temp.isValid());
        for (const char* who : {"publisher", "stranger"})
            ASSERT_TRUE(runTool("minisign", {"-G", "-W", "-p", keys.filePath(QString(who) + ".pub"), "-s",
                                             keys.filePath(QString(who) + ".key")}));
        settings.publicKey = readAll(keys.filePath("publisher.pub")).toBase64();
        settings.currentVersion = "0.1.34";
        settings.packageType = "tarball";
        settings.timeoutMs = 5000;
    }
    // The package and its signature as the manifest carries it (Base64 of
    // the .minisig file).
    QByteArray signedBy(const QString& who, const QByteArray& bytes) {
        const QString file = keys.filePath("pkg");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        EXPECT_TRUE(runTool("minisign", {"-S", "-s", keys.filePath(who + ".key"), "-m", file, "-x", file + ".sig"}));
        return readAll(file + ".sig").toBase64();
    }
    QByteArray manifest(const QString& version, const QString& url, const QByteArray& signature) {
        return QStringLiteral(R"({"version":"%1","pub_date":"2026-12-16T12:00:00Z","platforms":{"linux-x86_64":{"url":"%2","signature":"%3"}}})")
            .arg(version, url, QString::fromLatin1(signature))
            .toUtf8();
    }
    // Every file left in the download folder.
    QStringList leftovers() const { return QDir(temp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    QTemporaryDir keys;
    QTemporaryDir temp;
    RawServer server;
    UpdaterSettings settings;
};

TEST_F(UpdaterTest, CheckUsesTheBackupOnlyWhenThePrimaryFails) {
    server.routes["/bad.json"] = RawServer::ok("<html>not json</html>", "text/html");
    server.routes["/good.json"] = RawServer::ok(manifest("0.1.35", "https://x/p.tar.gz", "c2ln"));
    server.routes["/same.json"] = RawServer::ok(manifest("0.1.34", "https://x/p.tar.gz", "c2ln"));
    server.routes["/older.json"] = RawServer::ok(manifest("0.1.33", "https://x/p.tar.gz", "c2ln"));
    server.routes["/windows.json"] =
        RawServer::ok(R"({"version":"0.1.35","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
    server.routes["/bad-date.json"] =
        RawServer::ok(R"({"version":"0.1.35","pub_date":"ontem","url":"https://x/p","signature":"s"})");

    struct Case {
        const char* name;
        QStringList endpoints;
        const char* outcome;  // "update", "none" or "fail"
    };
    const Case cases[] = {
        {"primary valid", {server.url("/good.json"), server.url("/bad.json")}, "update"},
        {"primary not JSON, backup valid", {server.url("/bad.json"), server.url("/good.json")}, "update"},
        {"primary down (404), backup valid", {server.url("/missing.json"), server.url("/good.json")}, "update"},
        {"both invalid", {server.url("/bad.json"), server.url("/missing.json")}, "fail"},
        {"equal version", {server.url("/same.json")}, "none"},
        {"lower version (no downgrade)", {server.url("/older.json")}, "none"},
        {"no entry for this program", {server.url("/windows.json")}, "fail"},
        {"unparsable date", {server.url("/bad-date.json")}, "fail"},
        {"no endpoints", {}, "fail"},
    };
    for (const auto& c : cases) {
        settings.endpoints = c.endpoints;
        server.hits.clear();
        const auto r = checkForUpdate(settings);
        const std::string outcome = !r ? "fail" : (r.value() ? "update" : "none");
        EXPECT_EQ(outcome, c.outcome) << c.name << (r ? "" : ": " + r.error());
        if (std::string(c.name) == "primary valid") {
            EXPECT_EQ(server.hits.size(), 1u) << "backup asked too";
        }
    }
}

TEST_F(UpdaterTest, InstallsOnlyACompleteVerifiedPackage) {
    const QByteArray package = QByteArray("new version\n").repeated(20'000);
    const QByteArray good = signedBy("publisher", package);
    const QByteArray foreign = signedBy("stranger", package);
    QByteArray flipped = package;
    flipped[100] = 'X';
    server.routes["/p.tar.gz"] = RawServer::ok(package, "application/octet-stream");
    server.routes["/flipped.tar.gz"] = RawServer::ok(flipped, "application/octet-stream");
    server.routes["/short.tar.gz"] = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(package.size()) +
                                     "\r\nConnection: close\r\n\r\n" + package.left(package.size() / 2);
    server.routes["/gone.tar.gz"] = "HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n";
    server.routes["/plain-redirect.tar.gz"] =
        "HTTP/1.1 302 Found\r\nLocation: http://example.com/p.tar.gz\r\nContent-Length: 0\r\n\r\n";
    server.routes["/loop-redirect.tar.gz"] =
        "HTTP/1.1 302 Found\r\nLocation: " + server.url("/p.tar.gz").toUtf8() + "\r\nContent-Length: 0\r\n\r\n";

    struct Case {
        const char* name;
        const char* path;
        QByteArray signature;
        qint64 limit;
        bool installs;
    };
    const Case cases[] = {
        {"signed by the publisher", "/p.tar.gz", good, 1 << 24, true},
        {"loopback redirect", "/loop-redirect.tar.gz", good, 1 << 24, true},
        {"signed by another key", "/p.tar.gz", foreign, 1 << 24, false},
        {"one flipped byte", "/flipped.tar.gz", good, 1 << 24, false},
        {"truncated download", "/short.tar.gz", good, 1 << 24, false},
        {"signature not Base64", "/p.tar.gz", "**not base64**", 1 << 24, false},
        {"over the size limit", "/p.tar.gz", good, 1000, false},
        {"failed status", "/gone.tar.gz", good, 1 << 24, false},
        {"redirect to plain HTTP elsewhere", "/plain-redirect.tar.gz", good, 1 << 24, false},
    };
    for (const auto& c : cases) {
        settings.maxPackageBytes = c.limit;
        std::vector<std::string> events;
        qint64 received = 0;
        const auto r = downloadVerified(settings, {server.url(c.path), QString::fromLatin1(c.signature)}, temp.path(),
                                        {[&](std::optional<qint64> n) { events.push_back(n ? "Started" : "Started?"); },
                                         [&](qint64 n) { received += n; },
                                         [&] { events.push_back("Finished"); }});
        EXPECT_EQ(static_cast<bool>(r), c.installs) << c.name << (r ? "" : ": " + r.error());
        if (c.installs) {
            EXPECT_EQ(readAll(r.value()), package) << c.name;
            EXPECT_EQ(events, (std::vector<std::string>{"Started", "Finished"})) << c.name;
            EXPECT_EQ(received, package.size()) << c.name;
            QFile::remove(r.value());
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": left " << leftovers().join(',').toStdString();
    }
}

TEST_F(UpdaterTest, NoKeyBuiltInInstallsNothing) {
    server.routes["/p.tar.gz"] = RawServer::ok("x", "application/octet-stream");
    settings.publicKey.clear();
    const auto r = downloadVerified(settings, {server.url("/p.tar.gz"), signedBy("publisher", "x")}, temp.path(), {});
    EXPECT_FALSE(r);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(UpdaterAddress, HttpsOnlyExceptLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.velicor.app/updates/latest.json", true}, {"http://127.0.0.1:8080/updates/latest.json", true},
        {"http://127.0.0.2/x", true},                           {"http://localhost/x", true},
        {"http://[::1]/x", true},                               {"http://api.velicor.app/updates/latest.json", false},
        {"http://10.0.0.1/x", false},                           {"ftp://api.velicor.app/x", false},
        {"file:///etc/passwd", false},                          {"https:///nohost", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAllowedAddress(QUrl(c.url)), c.allowed) << c.url;
}

}  // namespace
