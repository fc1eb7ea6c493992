/*
 * Tests the settings file named Yorsabat.INI: reading one key of the MSSQL section with a
 * fallback, and writing one key while keeping every other byte, the file's line-end style and its
 * encoding. Each test works inside an InTemporaryDirectory, which is the working directory while
 * it lives; its file() names the settings file there, and refusedWrite checks that this matches
 * pathInWorkingDirectory. The functions settings::load, saveLogin and saveYear take no path, so
 * they are tested through plain::TextBox values against that same file. Cases that need POSIX
 * modes skip on other systems, and cases that need another user skip when AsAnotherUser cannot
 * become active.
 */
#include "tests/support/AsAnotherUser.h"
#include "tests/support/InTemporaryDirectory.h"
#include "core/Error.h"
#include "tests/support/PlainPorts.h"
#include "core/Settings.h"
#include "core/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using yorsabat::SettingsFile;

using yorsabat::testing::InTemporaryDirectory;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On failure the QVERIFY and QCOMPARE here only return from this helper. The test that called it
// goes on, but Qt Test has already recorded the failure.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void newFileIsPrivate();
    void fileOpenToOthersMadePrivate_data();
    void fileOpenToOthersMadePrivate();
    void refusedWrite_data();
    void refusedWrite();
    void removedWorkingDirectory();
    void folderWithoutCreateRights_data();
    void folderWithoutCreateRights();
    void pathFollowsWorkingDirectory();
    void loadShowsDefaultsAndCreatesNothing();
    void loadKeepsEmptyAndTypedValues();
    void saveLoginAndYear();
};

void TestSettingsFile::read_data()
{
    // Rows write the file only when content is not null, so a null array means there is no file at
    // all.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no file") << QByteArray() << "Sunucu"
                             << "default";
    QTest::newRow("other section only") << QByteArray("[Genel]\r\nSunucu=x\r\n") << "Sunucu"
                                        << "default";
    QTest::newRow("key missing") << QByteArray("[MSSQL]\r\nKullanici=sa\r\n") << "Sunucu"
                                 << "default";
    // An empty value is returned as empty; the default is used only when the key is absent.
    QTest::newRow("empty value is not the default") << QByteArray("[MSSQL]\r\nParola=\r\n") << "Parola"
                                                    << "";
    QTest::newRow("backslash kept") << QByteArray("[MSSQL]\r\nSunucu=.\\VEZ\r\n") << "Sunucu"
                                    << ".\\VEZ";
    // Section and key names match in any case, and blanks around names and values are trimmed,
    // while the backslash inside the value stays.
    QTest::newRow("names any case, blanks trimmed") << QByteArray("[ mssql ]\r\n  sUNUCU  =  db01\\X  \r\n") << "Sunucu"
                                                    << "db01\\X";
    QTest::newRow("line feeds only") << QByteArray("[MSSQL]\nNO=2023\n") << "NO"
                                     << "2023";
    QTest::newRow("no final line end") << QByteArray("[MSSQL]\r\nNO=2023") << "NO"
                                       << "2023";
    // One pair of surrounding double quotes is removed, and the blanks inside them are kept.
    QTest::newRow("quotes around value removed") << QByteArray("[MSSQL]\r\nParola=\" a b \"\r\n") << "Parola"
                                                 << " a b ";
    // Only the first '=' splits the key from the value.
    QTest::newRow("equals sign inside value") << QByteArray("[MSSQL]\r\nParola=a=b\r\n") << "Parola"
                                              << "a=b";
    // A key found only under a later section does not count for MSSQL.
    QTest::newRow("key of a later section") << QByteArray("[MSSQL]\r\nNO=1\r\n[Diger]\r\nSunucu=x\r\n") << "Sunucu"
                                            << "default";
    // When the section appears twice, the first one's value wins.
    QTest::newRow("first of two sections") << QByteArray("[MSSQL]\r\nNO=1\r\n[MSSQL]\r\nNO=2\r\n") << "NO"
                                           << "1";
    // A line starting with ';' is a comment, so even asking for the key ";NO" finds nothing.
    QTest::newRow("comment line") << QByteArray("[MSSQL]\r\n;NO=1\r\n") << ";NO"
                                  << "default";
    // The same expected letters must come back whether the file holds Windows-1254 bytes or UTF-8
    // (next row).
    QTest::newRow("Windows-1254 letters") << QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                        "ahin\xFD\xF0\r\n")
                                          << "Kullanici" << QStringLiteral("Şahinığ");
    QTest::newRow("UTF-8 letters") << QByteArray("[MSSQL]\r\nKullanici=Şahinığ\r\n") << "Kullanici"
                                   << QStringLiteral("Şahinığ");
    // A leading UTF-8 byte order mark must not hide the first section header.
    QTest::newRow("UTF-8 byte order mark") << QByteArray("\xEF\xBB\xBF[MSSQL]\r\nNO=2022\r\n") << "NO"
                                           << "2022";
}

void TestSettingsFile::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    InTemporaryDirectory wd;
    if (!content.isNull())
        writeBytes(wd.file(), content);
    const SettingsFile file(wd.file());
    QCOMPARE(file.read(u"MSSQL", key, QStringLiteral("default")), expected);
    // Reading never creates the file: it exists afterwards only if the row wrote one.
    QCOMPARE(QFileInfo::exists(wd.file()), !content.isNull()); // reading creates nothing
}

void TestSettingsFile::write_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << QByteArray() << "NO"
                              << "2024" << QByteArray("[MSSQL]\r\nNO=2024\r\n");
    QTest::newRow("backslash stored as is") << QByteArray() << "Sunucu"
                                            << ".\\VEZ" << QByteArray("[MSSQL]\r\nSunucu=.\\VEZ\r\n");
    // Only the value part of the matched line changes. The indent and key spelling "  no " stay,
    // the old value with its blanks is replaced, and the comment, blank lines, other sections and
    // the missing final line end are untouched.
    QTest::newRow("value replaced in its own line, all else kept")
        << QByteArray(
               "; not\r\n[Genel]\r\nA=1\r\n\r\n[MSSQL]\r\nSunucu=eski\r\n  no = 2023 \r\nX=y\r\n\r\n[Son]\r\nB=2")
        << "NO"
        << "2025"
        << QByteArray("; not\r\n[Genel]\r\nA=1\r\n\r\n[MSSQL]\r\nSunucu=eski\r\n  no =2025\r\nX=y\r\n\r\n[Son]\r\nB=2");
    // A new key goes after the section's last key line, before the blank line that leads to the
    // next section.
    QTest::newRow("new key at the end of its section")
        << QByteArray("[MSSQL]\r\nSunucu=x\r\n\r\n[Son]\r\nB=2\r\n") << "NO"
        << "2024" << QByteArray("[MSSQL]\r\nSunucu=x\r\nNO=2024\r\n\r\n[Son]\r\nB=2\r\n");
    // A line end is first added to the unterminated last line, then the new key is appended.
    QTest::newRow("new key after a last line without line end")
        << QByteArray("[MSSQL]\r\nSunucu=x") << "NO"
        << "2024" << QByteArray("[MSSQL]\r\nSunucu=x\r\nNO=2024\r\n");
    // A file that uses LF only gets LF for the new section and key, and its missing final line end
    // is added.
    QTest::newRow("new section follows the file's line ends")
        << QByteArray("[Genel]\nA=1") << "NO"
        << "2024" << QByteArray("[Genel]\nA=1\n[MSSQL]\nNO=2024\n");
    QTest::newRow("empty value") << QByteArray("[MSSQL]\r\nNO=2024\r\n") << "NO"
                                 << "" << QByteArray("[MSSQL]\r\nNO=\r\n");
    // A file that reads as Windows-1254 gets the new value in the same encoding.
    QTest::newRow("Windows-1254 file stays Windows-1254") << QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                                        "ahin\r\nParola=x\r\n")
                                                          << "Parola" << QStringLiteral("Işık")
                                                          << QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                                        "ahin\r\nParola=I\xFE\xFDk\r\n");
    QTest::newRow("UTF-8 file stays UTF-8")
        << QByteArray("[MSSQL]\r\nKullanici=Şahin\r\n") << "Parola" << QStringLiteral("Işık")
        << QByteArray("[MSSQL]\r\nKullanici=Şahin\r\nParola=Işık\r\n");
    // When the value has letters Windows-1254 lacks, only that value is written as UTF-8, and the
    // existing line keeps its Windows-1254 bytes.
    QTest::newRow("letters outside Windows-1254 in UTF-8") << QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                                         "ahin\r\n")
                                                           << "Parola" << QStringLiteral("пароль")
                                                           << QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                                         "ahin\r\nParola=")
                                                                  + QStringLiteral("пароль").toUtf8() + "\r\n";
    // Blanks at either end are kept by wrapping the value in quotes, which reading removes again.
    QTest::newRow("blanks at the ends kept by quotes") << QByteArray() << "Parola"
                                                       << " pa ss " << QByteArray("[MSSQL]\r\nParola=\" pa ss \"\r\n");
}

void TestSettingsFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    InTemporaryDirectory wd;
    if (!before.isNull())
        writeBytes(wd.file(), before);
    SettingsFile(wd.file()).write(u"MSSQL", key, value);
    QCOMPARE(readBytes(wd.file()), after);
    // The write leaves no backup or temporary file beside the settings file, whose name is
    // Yorsabat.INI.
    QCOMPARE(QDir(wd.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Yorsabat.INI"});
}

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    const QList<QByteArray> files{QByteArray(), QByteArray("[MSSQL]\r\nKullanici=\xDE"
                                                           "ahin\r\n")};
    // The values stress quoting and encoding: empty, a backslash, blanks at the edges, quotes
    // inside and around, ';' and '=', letters outside Windows-1254, a lone quote, and a
    // 300-character value. Each runs against a new file and a Windows-1254 file, which makes 24
    // rows.
    const QStringList values{"",
                             ".\\VEZ",
                             " lead",
                             "trail\t",
                             "\"quoted\"",
                             "'q'",
                             "a\"b",
                             "x=y; z",
                             QStringLiteral("Şifre;ğüİıÇ"),
                             QStringLiteral("日本"),
                             "\"",
                             QString(300, u'ş')};
    for (const QByteArray &file : files)
        for (const QString &value : values)
            QTest::addRow("%s file, %s", file.isNull() ? "new" : "Windows-1254", qPrintable(value.left(12)))
                << file << value;
}

void TestSettingsFile::roundTrip()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    InTemporaryDirectory wd;
    if (!before.isNull())
        writeBytes(wd.file(), before);
    const SettingsFile file(wd.file());
    file.write(u"MSSQL", u"Parola", value);
    // Whatever is written reads back exactly, even a value that itself starts and ends with a
    // quote.
    QCOMPARE(file.read(u"MSSQL", u"Parola", QStringLiteral("default")), value);
    // Writing Parola must not change how the existing Windows-1254 Kullanici line decodes.
    if (!before.isNull()) // the other line still reads as before
        QCOMPARE(file.read(u"MSSQL", u"Kullanici", QString()), QStringLiteral("Şahin"));
}

void TestSettingsFile::newFileIsPrivate()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permission bits");
#else
    InTemporaryDirectory wd;
    // With umask 022 a file created with the usual 0666 would end up 0644, so finding 0600 shows
    // the write sets owner-only bits itself.
    const mode_t oldMask = ::umask(022);
    SettingsFile(wd.file()).write(u"MSSQL", u"Parola", QStringLiteral("gizli"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(wd.file()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    ::umask(oldMask);
#endif
}

void TestSettingsFile::fileOpenToOthersMadePrivate_data()
{
    // true means the folder refuses new files, so the save cannot go through a temporary file and
    // must rewrite the existing one.
    QTest::addColumn<bool>("inPlace"); // the folder takes no new file: rewritten in place
    QTest::newRow("through a temporary file") << false;
    QTest::newRow("rewritten in place") << true;
}

void TestSettingsFile::fileOpenToOthersMadePrivate()
{
#ifndef Q_OS_UNIX
    QSKIP("POSIX permission bits");
#else
    // A settings file the user (or an older version) left readable to all
    // is owner-only once the login with its password is saved into it.
    QFETCH(bool, inPlace);
    InTemporaryDirectory wd;
    writeBytes(wd.file(), QByteArray("[MSSQL]\r\nNO=2023\r\n"));
    const QByteArray file = QFile::encodeName(wd.file());
    // The file starts readable by everyone, 0644.
    QVERIFY(::chmod(file.constData(), 0644) == 0);
    std::unique_ptr<yorsabat::testing::AsAnotherUser> nobody;
    if (inPlace) {
        // The file is the other user's own; its folder is closed to it.
        if (::geteuid() != 0)
            QSKIP("giving the file to another user needs root");
        const auto other = yorsabat::testing::AsAnotherUser::kNobody;
        QVERIFY(::chown(file.constData(), other, other) == 0);
        // The folder stays the test user's own with mode 0755, so the other user cannot create
        // files in it. It owns the file, though, so it can still change the file's mode.
        QVERIFY(::chmod(QFile::encodeName(wd.dir.path()).constData(), 0755) == 0);
        nobody = std::make_unique<yorsabat::testing::AsAnotherUser>();
        if (!nobody->active())
            QSKIP("cannot act as another user here");
        // This proves the folder is closed to the other user before the save is tried.
        QVERIFY(!QFile(wd.dir.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
    }
    yorsabat::settings::saveLogin(yorsabat::plain::TextBox(QStringLiteral("SQL Server Yetkilendirmesi")),
                                  yorsabat::plain::TextBox(QStringLiteral("db")),
                                  yorsabat::plain::TextBox(QStringLiteral("sa")),
                                  yorsabat::plain::TextBox(QStringLiteral("gizli")));
    // The other user's scope ends here, so the checks below run as the test's own user.
    nobody.reset();
    struct stat st
    {
    };
    QCOMPARE(::stat(file.constData(), &st), 0);
    // Both ways must end owner-only, with the password readable and no extra file left.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(SettingsFile(wd.file()).read(u"MSSQL", u"Parola", QString()), QStringLiteral("gizli"));
    QCOMPARE(QDir(wd.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Yorsabat.INI"});
#endif
}

void TestSettingsFile::refusedWrite_data()
{
    QTest::addColumn<bool>("throughSettings");
    QTest::newRow("settings file object") << false;
    QTest::newRow("year save") << true;
}

void TestSettingsFile::refusedWrite()
{
    QFETCH(bool, throughSettings);
    // Tests run as root, where permission bits refuse nothing: a folder in the
    // file's place makes the write fail.
    InTemporaryDirectory wd;
    // A folder under the file's name makes the write fail even for root.
    QVERIFY(QDir(wd.dir.path()).mkdir(QStringLiteral("Yorsabat.INI")));
    const QString path = SettingsFile::pathInWorkingDirectory();
    // saveYear takes no path, so this confirms that the path it uses is the same file as
    // wd.file().
    QCOMPARE(QFileInfo(path).canonicalFilePath(), QFileInfo(wd.file()).canonicalFilePath());
    try {
        if (throughSettings)
            yorsabat::settings::saveYear(yorsabat::plain::TextBox(QStringLiteral("2024")));
        else
            SettingsFile(path).write(u"MSSQL", u"NO", QStringLiteral("2024"));
        // Reached only when no exception was thrown.
        QFAIL("the write was not refused");
    } catch (const yorsabat::Error &e) {
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + path);
    }
    // After the refusal, reading gives the default, and the folder still holds only the blocking
    // folder.
    QCOMPARE(SettingsFile(path).read(u"MSSQL", u"NO", QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(QDir(wd.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"Yorsabat.INI"});
}

void TestSettingsFile::removedWorkingDirectory()
{
#ifndef Q_OS_UNIX
    QSKIP("a working directory cannot be removed while in use");
#else
    const QString previous = QDir::currentPath();
    QString gone;
    {
        // QTemporaryDir removes its folder when the block ends, leaving the process in a working
        // directory that no longer exists.
        QTemporaryDir dir;
        gone = dir.path();
        QDir::setCurrent(gone);
    }
    QVERIFY(!QFileInfo::exists(gone));
    // The path is still formed even though the working directory is gone.
    const QString path = SettingsFile::pathInWorkingDirectory();
    // Remembered so the test can check that the write did not land in the root folder instead.
    const bool rootHadFile = QFileInfo::exists(QStringLiteral("/Yorsabat.INI"));
    QString message;
    try {
        SettingsFile(path).write(u"MSSQL", u"NO", QStringLiteral("2024"));
    } catch (const yorsabat::Error &e) {
        message = e.message();
    }
    // The working directory is restored before any check, so a failed check cannot leave later
    // tests in the removed folder.
    QDir::setCurrent(previous);
    QVERIFY2(message.startsWith(QStringLiteral("Unable to write to ")), qPrintable(message));
    QVERIFY(message.contains(QStringLiteral("Yorsabat.INI")));
#ifdef Q_OS_LINUX
    // The message names the folder that is gone.
    QVERIFY2(message.contains(QStringLiteral("Çalışma klasörü bulunamadı")), qPrintable(message));
    // On Linux the message also names the removed folder's path.
    QVERIFY2(message.contains(gone), qPrintable(message));
#endif
    QCOMPARE(QFileInfo::exists(QStringLiteral("/Yorsabat.INI")), rootHadFile);
#endif
}

void TestSettingsFile::folderWithoutCreateRights_data()
{
    // An empty 'after' means the write must be refused.
    QTest::addColumn<QByteArray>("before"); // the file's bytes; empty: no file
    QTest::addColumn<QByteArray>("after");  // empty: the write is refused
    QTest::newRow("writable file, rewritten in place")
        << QByteArray("[Diger]\r\nA=1\r\n[MSSQL]\r\nNO=2023\r\nSunucu=db\r\n")
        << QByteArray("[Diger]\r\nA=1\r\n[MSSQL]\r\nNO=2024\r\nSunucu=db\r\n");
    QTest::newRow("no file, none can be made") << QByteArray() << QByteArray();
}

void TestSettingsFile::folderWithoutCreateRights()
{
#ifndef Q_OS_UNIX
    QSKIP("needs file modes");
#else
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    InTemporaryDirectory wd;
    if (!before.isEmpty()) {
        writeBytes(wd.file(), before);
        // Mode 0666 lets the other user write the file even though it cannot write the folder.
        QVERIFY(::chmod(QFile::encodeName(wd.file()).constData(), 0666) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(wd.dir.path()).constData(), 0755) == 0);
    QString message;
    {
        yorsabat::testing::AsAnotherUser nobody;
        if (!nobody.active())
            QSKIP("cannot act as another user here");
        // This proves new files cannot be made in the folder before the write.
        QVERIFY(!QFile(wd.dir.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
        try {
            SettingsFile(SettingsFile::pathInWorkingDirectory()).write(u"MSSQL", u"NO", QStringLiteral("2024"));
        } catch (const yorsabat::Error &e) {
            message = e.message();
        }
    }
    // Without a file the write is refused and nothing is created. With a writable file it is
    // rewritten in place, only NO changes, and no error is raised.
    if (after.isEmpty()) {
        QCOMPARE(message, QStringLiteral("Unable to write to ") + SettingsFile::pathInWorkingDirectory());
        QVERIFY(!QFileInfo::exists(wd.file()));
    } else {
        QCOMPARE(message, QString());
        QCOMPARE(readBytes(wd.file()), after);
    }
    QCOMPARE(QDir(wd.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), after.isEmpty() ? 0 : 1);
#endif
}

void TestSettingsFile::pathFollowsWorkingDirectory()
{
    QTemporaryDir a, b;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(a.path());
    // The path is formed at each call from the current directory, so changing directory changes
    // the result.
    const QString inA = SettingsFile::pathInWorkingDirectory();
    QDir::setCurrent(b.path());
    const QString inB = SettingsFile::pathInWorkingDirectory();
    QDir::setCurrent(previous);
    // The expected form is the canonical folder path with native separators, then a separator,
    // then the fixed file name.
    QCOMPARE(inA, QDir::toNativeSeparators(QDir(a.path()).canonicalPath()) + QDir::separator() + "Yorsabat.INI");
    QCOMPARE(inB, QDir::toNativeSeparators(QDir(b.path()).canonicalPath()) + QDir::separator() + "Yorsabat.INI");
}

void TestSettingsFile::loadShowsDefaultsAndCreatesNothing()
{
    InTemporaryDirectory wd;
    yorsabat::plain::TextBox auth, server, user, password, year;
    yorsabat::settings::load(auth, server, user, password, year);
    // With no file, every box shows its default and load creates nothing.
    QCOMPARE(auth.value, QStringLiteral("SQL Server Yetkilendirmesi"));
    QCOMPARE(server.value, QStringLiteral(".\\VEZ"));
    QCOMPARE(user.value, QStringLiteral("sa"));
    QCOMPARE(password.value, QStringLiteral("vqx"));
    QCOMPARE(year.value, QStringLiteral("2024"));
    QVERIFY(!QFileInfo::exists(wd.file()));
}

void TestSettingsFile::loadKeepsEmptyAndTypedValues()
{
    InTemporaryDirectory wd;
    // Empty Parola and NO stay empty rather than taking defaults, while the missing Sunucu and
    // Kullanici fall back.
    writeBytes(wd.file(), "[MSSQL]\r\nYetkilendirme=Benim yetkim\r\nParola=\r\nNO=\r\n");
    yorsabat::plain::TextBox auth, server, user, password, year;
    yorsabat::settings::load(auth, server, user, password, year);
    QCOMPARE(auth.value, QStringLiteral("Benim yetkim"));
    QCOMPARE(server.value, QStringLiteral(".\\VEZ"));
    QCOMPARE(user.value, QStringLiteral("sa"));
    QCOMPARE(password.value, QString());
    QCOMPARE(year.value, QString());
}

void TestSettingsFile::saveLoginAndYear()
{
    InTemporaryDirectory wd;
    using yorsabat::plain::TextBox;
    // Saving the year into a missing file creates the MSSQL section holding only NO.
    yorsabat::settings::saveYear(TextBox(QStringLiteral("2023")));
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=2023\r\n"));
    // saveLogin appends its four keys in a fixed order after NO, and an empty password is stored
    // as an empty value.
    yorsabat::settings::saveLogin(TextBox(QStringLiteral("Windows Yetkilendirmesi")), TextBox(QStringLiteral(".\\VEZ")),
                                  TextBox(QStringLiteral("sa")), TextBox(QString()));
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=2023\r\nYetkilendirme=Windows Yetkilendirmesi\r\n"
                                              "Sunucu=.\\VEZ\r\nKullanici=sa\r\nParola=\r\n"));
    // Saving the year again changes NO in place, so it stays ahead of the login keys.
    yorsabat::settings::saveYear(TextBox(QStringLiteral("2024")));
    QCOMPARE(readBytes(wd.file()), QByteArray("[MSSQL]\r\nNO=2024\r\nYetkilendirme=Windows Yetkilendirmesi\r\n"
                                              "Sunucu=.\\VEZ\r\nKullanici=sa\r\nParola=\r\n"));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsFile.moc"
