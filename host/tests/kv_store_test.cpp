#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "host/kv_store.h"

using velicor::host::isValidStoreName;
using velicor::host::KeyValueStore;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("data/prefs.json")); }
};

TEST_F(KeyValueStoreTest, SavedEntriesComeBackAfterReload) {
    KeyValueStore s(path());
    EXPECT_EQ(s.length(), 0);
    s.set(QStringLiteral("vorna.uiScale"), QStringLiteral("1.25"));
    s.set(QStringLiteral("vorna.keybinds"), QJsonObject{{"toggleMute", QJsonObject{{"type", "key"}}}});
    s.set(QStringLiteral("gone"), 1);
    EXPECT_TRUE(s.remove(QStringLiteral("gone")));
    EXPECT_FALSE(s.remove(QStringLiteral("gone")));
    ASSERT_TRUE(s.save()) << "folder is created on first save";

    KeyValueStore again(path());
    EXPECT_EQ(again.length(), 2);
    EXPECT_EQ(again.get(QStringLiteral("vorna.uiScale"))->toString(), QStringLiteral("1.25"));
    EXPECT_TRUE(again.get(QStringLiteral("vorna.keybinds"))->isObject());
    EXPECT_FALSE(again.get(QStringLiteral("gone")).has_value());
    const QJsonArray entries = again.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_TRUE(entries[0].isArray());
    EXPECT_EQ(entries[0].toArray().size(), 2);
}

TEST_F(KeyValueStoreTest, UnsavedChangesStayInMemoryAndMarkTheStoreDirty) {
    KeyValueStore s(path());
    EXPECT_FALSE(s.dirty());
    s.set(QStringLiteral("vorna.sfx"), QStringLiteral("0"));
    EXPECT_TRUE(s.dirty());
    KeyValueStore other(path());
    EXPECT_EQ(other.length(), 0);
    s.reload();
    EXPECT_EQ(s.length(), 0);
    EXPECT_FALSE(s.dirty());

    s.set(QStringLiteral("vorna.sfx"), QStringLiteral("1"));
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(s.dirty());
    EXPECT_FALSE(s.remove(QStringLiteral("missing")));
    EXPECT_FALSE(s.dirty()) << "removing nothing changes nothing";
    EXPECT_TRUE(s.remove(QStringLiteral("vorna.sfx")));
    EXPECT_TRUE(s.dirty());
}

struct Malformed {
    const char* name;
    const char* bytes;
};

class MalformedFile : public KeyValueStoreTest, public ::testing::WithParamInterface<Malformed> {};

TEST_P(MalformedFile, ReadsAsEmptyAndIsKeptAsideOnSave) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    writeAll(path(), GetParam().bytes);
    KeyValueStore s(path());
    EXPECT_EQ(s.length(), 0);
    EXPECT_TRUE(s.loadedMalformedFile());
    s.set(QStringLiteral("vorna.status"), QStringLiteral("online"));
    ASSERT_TRUE(s.save());
    EXPECT_EQ(readAll(path() + QStringLiteral(".bad")), QByteArray(GetParam().bytes));
    KeyValueStore again(path());
    EXPECT_FALSE(again.loadedMalformedFile());
    EXPECT_EQ(again.get(QStringLiteral("vorna.status"))->toString(), QStringLiteral("online"));
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedFile,
                         ::testing::Values(Malformed{"Truncated", "{\"vorna.token\": \"ab"},
                                           Malformed{"NotJson", "hello"}, Malformed{"Array", "[1,2,3]"},
                                           Malformed{"Scalar", "42"}, Malformed{"EmptyFile", ""},
                                           Malformed{"BinaryNoise", "\x01\x02\xff\xfe"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(KeyValueStoreTest, SaveReplacesTheFileInOneStep) {
    KeyValueStore s(path());
    s.set(QStringLiteral("vorna.micGate"), QStringLiteral("old"));
    ASSERT_TRUE(s.save());
    const QByteArray before = readAll(path());

    // A reader that opened the file before the save keeps seeing the whole
    // old contents: the new file replaces it instead of being written into it.
    QFile reader(path());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    s.set(QStringLiteral("vorna.micGate"), QString(5000, QLatin1Char('x')));
    ASSERT_TRUE(s.save());
    EXPECT_EQ(reader.readAll(), before);

    const QStringList leftovers = QDir(dir.filePath(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("prefs.json")});
}

TEST_F(KeyValueStoreTest, SaveFailureIsReportedAndKeepsTheData) {
    // The data "folder" is a file, so nothing can be written below it.
    writeAll(dir.filePath(QStringLiteral("data")), "not a folder");
    KeyValueStore s(path());
    s.set(QStringLiteral("vorna.token"), QStringLiteral("t"));
    const auto r = s.save();
    EXPECT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(s.get(QStringLiteral("vorna.token"))->toString(), QStringLiteral("t"));
}

TEST_F(KeyValueStoreTest, AFileThatCannotBeReadIsNeverOverwritten) {
    // A folder where the file should be stands in for a file without read
    // permission (tests run as root, who reads everything).
    ASSERT_TRUE(QDir().mkpath(path()));
    writeAll(path() + QStringLiteral("/inside"), "kept");
    KeyValueStore s(path());
    EXPECT_NE(s.readError().find("prefs.json"), std::string::npos) << s.readError();
    EXPECT_FALSE(velicor::host::checkStoreReadable(path()));
    EXPECT_FALSE(s.reload());
    s.set(QStringLiteral("vorna.token"), QStringLiteral("t"));
    const auto saved = s.save();
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("nada foi gravado"), std::string::npos) << saved.error();
    EXPECT_EQ(readAll(path() + QStringLiteral("/inside")), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral(".bad")));
}

TEST_F(KeyValueStoreTest, AMissingFileIsReadableAndEmpty) {
    EXPECT_TRUE(velicor::host::checkStoreReadable(path()));
    KeyValueStore s(path());
    EXPECT_TRUE(s.readError().empty());
    EXPECT_TRUE(s.reload());
}

TEST_F(KeyValueStoreTest, DataFolderIsCreatedOrRefusedWithItsPath) {
    const QString fresh = dir.filePath(QStringLiteral("a/b/com.vorna.desktop"));
    ASSERT_TRUE(velicor::host::prepareDataFolder(fresh));
    EXPECT_TRUE(QFileInfo(fresh).isDir());
    EXPECT_EQ(QDir(fresh).entryList(QDir::Files | QDir::Hidden), QStringList()) << "the write check leaves nothing";

    const QString blocked = dir.filePath(QStringLiteral("file"));
    writeAll(blocked, "x");
    const auto r = velicor::host::prepareDataFolder(blocked);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(blocked.toStdString()), std::string::npos) << r.error();
    const auto below = velicor::host::prepareDataFolder(blocked + QStringLiteral("/sub"));
    EXPECT_FALSE(below);
}

class StoreName : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(StoreName, OnlyPlainNamesInsideTheDataFolder) {
    EXPECT_EQ(isValidStoreName(QString::fromUtf8(GetParam().first)), GetParam().second) << GetParam().first;
}

INSTANTIATE_TEST_SUITE_P(Names, StoreName,
                         ::testing::Values(std::pair{"prefs.json", true}, std::pair{"settings-2.json", true},
                                           std::pair{"", false}, std::pair{"..", false},
                                           std::pair{"../prefs.json", false}, std::pair{"a/prefs.json", false},
                                           std::pair{"/etc/passwd", false}, std::pair{"a\\b.json", false},
                                           std::pair{".hidden", false}, std::pair{"prefs..json", false},
                                           std::pair{"C:prefs.json", false}, std::pair{"pre fs.json", false},
                                           std::pair{"instance.lock", false}, std::pair{"webview", false},
                                           std::pair{"prefs.json.bad", false}));

TEST(StoreNameLength, VeryLongNamesAreRefused) {
    EXPECT_FALSE(isValidStoreName(QString(300, QLatin1Char('a'))));
}

}  // namespace
