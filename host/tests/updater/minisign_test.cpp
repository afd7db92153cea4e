#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "host/updater/minisign.h"

using namespace velicor::host::updater;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Signs with the real minisign tool and throw-away keys made for this run.
class MinisignTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray package = QByteArray("velicor package bytes\n").repeated(5000);

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* who : {"publisher", "stranger"}) keygen(who);
        QFile f(path("package.tar.gz"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(package);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void keygen(const QString& who) {
        QProcess p;
        p.start("minisign", {"-G", "-W", "-p", path(who + ".pub"), "-s", path(who + ".key")});
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(20'000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    }
    QByteArray sign(const QString& who, const QStringList& extra = {}) {
        const QString out = path(who + ".minisig");
        QProcess p;
        p.start("minisign", QStringList{"-S", "-s", path(who + ".key"), "-m", path("package.tar.gz"), "-x", out} + extra);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(20'000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
        return readAll(out);
    }
    PublicKey key(const QString& who) {
        auto k = parsePublicKey(readAll(path(who + ".pub")));
        EXPECT_TRUE(k) << k.error();
        return k ? k.value() : PublicKey{};
    }
};

TEST_F(MinisignTest, VerifiesOnlyTheSignedBytesWithThePublishersKey) {
    const QByteArray hashed = sign("publisher");
    const QByteArray legacy = sign("publisher", {"-l"});
    const QByteArray foreign = sign("stranger");
    QByteArray flipped = package;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray notBase64 = hashed;
    notBase64[notBase64.indexOf('\n') + 3] = '*';
    QByteArray comment = hashed;
    comment.replace("trusted comment: ", "trusted comment: altered ");

    struct Case {
        const char* name;
        QByteArray data;
        QByteArray signature;
        bool valid;
    };
    const Case cases[] = {
        {"prehashed (the default)", package, hashed, true},
        {"legacy, over the bytes", package, legacy, true},
        {"signed by another key", package, foreign, false},
        {"one flipped byte", flipped, hashed, false},
        {"one flipped byte, legacy", flipped, legacy, false},
        {"truncated package", package.left(package.size() - 1), hashed, false},
        {"altered trusted comment", package, comment, false},
        {"signature file cut short", package, hashed.left(hashed.lastIndexOf("trusted")), false},
        {"not a signature", package, "hello", false},
        {"signature line not Base64", package, notBase64, false},
    };
    const PublicKey publisher = key("publisher");
    for (const auto& c : cases) {
        const auto r = verifyMinisign(c.data, c.signature, publisher);
        EXPECT_EQ(static_cast<bool>(r), c.valid) << c.name << (r ? "" : ": " + r.error());
    }
}

TEST_F(MinisignTest, ForeignKeySignatureSaysSo) {
    const auto r = verifyMinisign(package, sign("stranger"), key("publisher"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("another key"), std::string::npos);
    const auto flipped = verifyMinisign(package + "x", sign("publisher"), key("publisher"));
    EXPECT_EQ(flipped.error(), "The signature verification failed");
}

TEST_F(MinisignTest, StopsReadingPastTheSizeLimit) {
    QBuffer buffer(&package);
    buffer.open(QIODevice::ReadOnly);
    const auto r = verifyMinisign(buffer, sign("publisher"), key("publisher"), package.size() - 1);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("size limit"), std::string::npos);
}

TEST(MinisignKey, ParsesOnlyMinisignPublicKeys) {
    const QByteArray good = "untrusted comment: minisign public key DDE39CE9FDEF8703\n"
                            "RWQDh+/96Zzj3YdA+2BbWGMNIuCMb4TJzRZXj0NmwRDIHkqFSuzJNaLO\n";
    EXPECT_TRUE(parsePublicKey(good));
    EXPECT_TRUE(parsePublicKey("RWQDh+/96Zzj3YdA+2BbWGMNIuCMb4TJzRZXj0NmwRDIHkqFSuzJNaLO"));
    EXPECT_FALSE(parsePublicKey(""));
    EXPECT_FALSE(parsePublicKey("RWQDh+/96Zzj3YdA+2BbWGMNIuCMb4TJzRZXj0Nm"));
    EXPECT_FALSE(parsePublicKey("untrusted comment: x\nRWQDh+/96Zzj3YdA+2BbWGMNIuCMb4TJzRZXj0NmwRDIHkqFSuzJNa!O\n"));
    EXPECT_FALSE(parsePublicKey("comment\nRWQDh+/96Zzj3YdA+2BbWGMNIuCMb4TJzRZXj0NmwRDIHkqFSuzJNaLO\n"));
}

}  // namespace
