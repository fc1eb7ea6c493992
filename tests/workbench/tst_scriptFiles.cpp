/*
 * Checks ScriptFiles, which opens and saves the editor's script through the FileDialogs port,
 * against a temporary folder. It covers how file bytes become editor text and back again (line
 * breaks, UTF-8 with or without a BOM, Windows-1254), which names the dialogs propose, and what a
 * cancel, a missing file or a failed write leaves behind. ScriptedDialogs hands out the answers
 * each test queues and records every proposal, so the order of open and save calls decides which
 * answer each dialog gets. Results are checked on disk with readAll and folder listings.
 */
#include "core/Error.h"
#include "tests/support/PlainPorts.h"
#include "core/FileDialogs.h"
#include "workbench/ScriptFiles.h"
#include "tests/support/AsAnotherUser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace yorsabat;
using namespace yorsabat::workbench;

namespace {

// Answers each dialog with the next queued name (nullopt: cancel) and records
// what each one proposed.
struct ScriptedDialogs : FileDialogs
{
    QList<std::optional<QString>> openAnswers;
    QList<std::optional<QString>> saveAnswers;
    QStringList openProposals;
    QStringList saveProposals;

    // Each dialog call consumes one queued answer, so a test must queue an answer for every dialog
    // it causes.
    std::optional<QString> openFileName(const QString &proposed) override
    {
        openProposals << proposed;
        return openAnswers.takeFirst();
    }
    std::optional<QString> saveFileName(const QString &proposed) override
    {
        saveProposals << proposed;
        return saveAnswers.takeFirst();
    }
};

// A file that cannot be opened reads as the marker "<missing>", which matches no expected content
// here, so an absent file fails a comparison instead of passing as empty.
QByteArray readAll(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A failing QVERIFY or QCOMPARE here returns only from this helper; the calling test goes on but
// is already recorded as failed.
void writeAll(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

const QString kTurkish = QStringLiteral("ğüşıöçĞÜŞİÖÇ");
const QByteArray kTurkish1254("\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7");

} // namespace

class ScriptFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void loadAndSave_data();
    void loadAndSave();
    void textThatNoLongerFitsWindows1254IsSavedAsUtf8();
    void newTextIsSavedAsUtf8();
    void everyByteSurvivesWindows1254();
    void cancelledDialogsChangeNothing_data();
    void cancelledDialogsChangeNothing();
    void rememberedNames();
    void yeniThenKaydetEmptiesTheLoadedFile();
    void unreadableFileLeavesEditorAlone();
    void failedSaveKeepsTheOldFile();
    void unwritableTargetRaises();
    void savesInPlaceInFolderWithoutCreateRights();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Load a file's bytes into the editor, then save the editor's text again:
// what the editor shows and what lands on disk.
void ScriptFilesTest::loadAndSave_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<QByteArray>("saved");

    // An empty file gives empty text and is saved as zero bytes.
    QTest::newRow("empty") << QByteArray() << QString() << QByteArray();
    QTest::newRow("crlf, last line without break")
        << QByteArray("USE A\r\nSELECT 1") << QStringLiteral("USE A\nSELECT 1") << QByteArray("USE A\r\nSELECT 1");
    // In every row the editor holds \n breaks and the save writes \r\n, whatever breaks the file
    // had.
    QTest::newRow("lf becomes crlf")
        << QByteArray("a\nb\n") << QStringLiteral("a\nb\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("lone cr becomes crlf")
        << QByteArray("a\rb") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
    // \n followed by \r counts as two breaks, so an empty line appears between b and c.
    QTest::newRow("mixed breaks, blank lines kept")
        << QByteArray("a\r\n\r\nb\n\rc") << QStringLiteral("a\n\nb\n\nc") << QByteArray("a\r\n\r\nb\r\n\r\nc");
    QTest::newRow("utf-8 turkish")
        << (QByteArray("-- ") + kTurkish.toUtf8() + "\r\nSELECT 'ş'")
        << (QStringLiteral("-- ") + kTurkish + QStringLiteral("\nSELECT 'ş'"))
        << (QByteArray("-- ") + kTurkish.toUtf8() + "\r\nSELECT 'ş'");
    // The BOM is left out of the editor text but written back on save.
    QTest::newRow("utf-8 with bom keeps its bom")
        << (QByteArray("\xEF\xBB\xBF") + kTurkish.toUtf8() + "\nx")
        << (kTurkish + QStringLiteral("\nx"))
        << (QByteArray("\xEF\xBB\xBF") + kTurkish.toUtf8() + "\r\nx");
    // Bytes that are not valid UTF-8 are loaded as Windows-1254 and saved in it again, so the
    // file's encoding survives the round trip.
    QTest::newRow("windows-1254 turkish stays windows-1254")
        << (QByteArray("UPDATE T SET A='") + kTurkish1254 + "'\n")
        << (QStringLiteral("UPDATE T SET A='") + kTurkish + QStringLiteral("'\n"))
        << (QByteArray("UPDATE T SET A='") + kTurkish1254 + "'\r\n");
    QTest::newRow("windows-1254 euro and quotes")
        << QByteArray("\x80 \x93x\x94") << QStringLiteral("€ “x”") << QByteArray("\x80 \x93x\x94");
    // An incomplete UTF-8 sequence at the end is enough to read the whole file as Windows-1254,
    // and the save writes the same bytes back.
    QTest::newRow("truncated utf-8 sequence reads as windows-1254")
        << QByteArray("a\xC3") << QStringLiteral("aÃ") << QByteArray("a\xC3");
}

void ScriptFilesTest::loadAndSave()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, editorText);
    QFETCH(QByteArray, saved);

    const QString source = path(QStringLiteral("in.sql"));
    const QString target = path(QStringLiteral("out.sql"));
    writeAll(source, file);
    // The data rows share out.sql, so it is removed first; otherwise a save that wrote nothing
    // could still match the previous row's bytes.
    QFile::remove(target);

    plain::Editor editor;
    // Opening must replace this text completely.
    editor.setText(QStringLiteral("old text"));
    ScriptedDialogs dialogs;
    dialogs.openAnswers << source;
    dialogs.saveAnswers << target;
    ScriptFiles files(editor, dialogs);

    files.open();
    QCOMPARE(editor.text(), editorText);
    files.save();
    QCOMPARE(readAll(target), saved);

    // And the saved file reads back to the same text.
    QCOMPARE(ScriptFiles::readScript(target).text, editorText);
}

// Bytes that are not UTF-8 set encoding() to Windows1254; once the text gains characters that code
// page lacks (✓ and Ω), the save writes UTF-8 instead, and the file reads back to the same text.
void ScriptFilesTest::textThatNoLongerFitsWindows1254IsSavedAsUtf8()
{
    const QString source = path(QStringLiteral("legacy.sql"));
    writeAll(source, QByteArray("SELECT '") + kTurkish1254 + "'");
    plain::Editor editor;
    ScriptedDialogs dialogs;
    dialogs.openAnswers << source;
    dialogs.saveAnswers << source;
    ScriptFiles files(editor, dialogs);
    files.open();
    QCOMPARE(files.encoding(), ScriptEncoding::Windows1254);

    editor.setText(editor.text() + QStringLiteral(" -- ✓ Ω"));
    files.save();
    const QByteArray bytes = readAll(source);
    QCOMPARE(bytes, (QStringLiteral("SELECT '") + kTurkish + QStringLiteral("' -- ✓ Ω")).toUtf8());
    QCOMPARE(ScriptFiles::readScript(source).text, editor.text());
}

void ScriptFilesTest::newTextIsSavedAsUtf8()
{
    // Even after a Windows-1254 file was loaded, "Yeni" starts a UTF-8 text.
    const QString source = path(QStringLiteral("legacy2.sql"));
    const QString target = path(QStringLiteral("new.sql"));
    writeAll(source, kTurkish1254);
    plain::Editor editor;
    ScriptedDialogs dialogs;
    dialogs.openAnswers << source;
    dialogs.saveAnswers << target;
    ScriptFiles files(editor, dialogs);
    files.open();
    // newScript sets the encoding back for new text, so the Windows-1254 of the opened file no
    // longer applies.
    files.newScript();
    editor.addLine(kTurkish);
    files.save();
    QCOMPARE(readAll(target), kTurkish.toUtf8());
}

void ScriptFilesTest::everyByteSurvivesWindows1254()
{
    // Any file that is not UTF-8 goes through the editor byte for byte, the
    // code page's unassigned bytes and control characters included.
    QByteArray all;
    // Bytes 1 to 255 without CR and LF, which the load would turn into line breaks; starting at 1
    // also leaves out NUL.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            all.append(char(b));
    }
    const DecodedScript decoded = decodeScript(all);
    QCOMPARE(decoded.encoding, ScriptEncoding::Windows1254);
    // One character per byte shows that none was dropped or merged, and encoding back gives the
    // same bytes.
    QCOMPARE(decoded.text.size(), all.size());
    QCOMPARE(encodeScript(decoded.text, decoded.encoding), all);
}

void ScriptFilesTest::cancelledDialogsChangeNothing_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Aç") << false;
    QTest::newRow("Kaydet") << true;
}

void ScriptFilesTest::cancelledDialogsChangeNothing()
{
    QFETCH(bool, save);
    const QString first = path(QStringLiteral("first.sql"));
    writeAll(first, "SELECT 1");
    plain::Editor editor;
    ScriptedDialogs dialogs;
    // The second open answer is the cancel for the case where save is false; when save is true it
    // stays queued.
    dialogs.openAnswers << first << std::nullopt;
    dialogs.saveAnswers << std::nullopt;
    ScriptFiles files(editor, dialogs);
    files.open();
    editor.setText(QStringLiteral("edited"));
    // The listing taken before the cancel lets the test show that no file, final or temporary, was
    // created.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);

    if (save)
        files.save();
    else
        files.open();

    QCOMPARE(editor.text(), QStringLiteral("edited"));
    QCOMPARE(readAll(first), QByteArray("SELECT 1"));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    QCOMPARE(files.openName(), first);
    // saveName stays empty: the cancelled save remembers nothing, and no save happened before it.
    QCOMPARE(files.saveName(), QString());
}

void ScriptFilesTest::rememberedNames()
{
    const QString loaded = path(QStringLiteral("loaded.sql"));
    const QString other = path(QStringLiteral("other.sql"));
    const QString third = path(QStringLiteral("third.sql"));
    writeAll(loaded, "SELECT 1");
    plain::Editor editor;
    ScriptedDialogs dialogs;
    ScriptFiles files(editor, dialogs);

    // Nothing loaded or saved yet: no name proposed; then the save dialog
    // proposes its own last name.
    dialogs.saveAnswers << other << std::nullopt;
    files.save();
    files.save();
    QCOMPARE(dialogs.saveProposals, (QStringList{QString(), other}));

    // Once a file was loaded, "Kaydet" proposes it, even after saving elsewhere.
    dialogs.openAnswers << loaded << std::nullopt;
    // The first save goes to third.sql, yet the next one still proposes the loaded file and writes
    // over it with the same text.
    dialogs.saveAnswers << third << loaded;
    files.open();
    files.save();
    files.save();
    QCOMPARE(dialogs.saveProposals.mid(2), (QStringList{loaded, loaded}));
    QCOMPARE(files.saveName(), loaded);

    // The open dialog proposes its own last name; a cancel keeps it.
    files.open();
    QCOMPARE(dialogs.openProposals, (QStringList{QString(), loaded}));
    QCOMPARE(files.openName(), loaded);
    // third.sql holds the loaded text, so the save to it really wrote the editor's text.
    QCOMPARE(readAll(third), QByteArray("SELECT 1"));
}

// newScript empties the editor but keeps proposing the loaded file, so saving over it leaves an
// empty file.
void ScriptFilesTest::yeniThenKaydetEmptiesTheLoadedFile()
{
    const QString loaded = path(QStringLiteral("toempty.sql"));
    writeAll(loaded, "SELECT 1\r\nSELECT 2");
    plain::Editor editor;
    ScriptedDialogs dialogs;
    dialogs.openAnswers << loaded;
    dialogs.saveAnswers << loaded;
    ScriptFiles files(editor, dialogs);
    files.open();
    files.newScript();
    QCOMPARE(editor.text(), QString());
    files.save();
    QCOMPARE(dialogs.saveProposals, QStringList{loaded});
    QCOMPARE(readAll(loaded), QByteArray());
}

void ScriptFilesTest::unreadableFileLeavesEditorAlone()
{
    const QString missing = path(QStringLiteral("missing.sql"));
    plain::Editor editor;
    editor.setText(QStringLiteral("keep me"));
    ScriptedDialogs dialogs;
    dialogs.openAnswers << missing;
    ScriptFiles files(editor, dialogs);
    // The error names the missing path, and the editor keeps its text because nothing was read
    // into it.
    try {
        files.open();
        QFAIL("reading a missing file must fail");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(missing), qPrintable(e.message()));
    }
    QCOMPARE(editor.text(), QStringLiteral("keep me"));
}

void ScriptFilesTest::failedSaveKeepsTheOldFile()
{
#ifdef Q_OS_UNIX
    // A file size limit makes the write fail half-way, as a full disk would.
    const QString target = path(QStringLiteral("precious.sql"));
    writeAll(target, "SELECT 'old'");
    plain::Editor editor;
    editor.setText(QString(64 * 1024, QLatin1Char('x')));
    ScriptedDialogs dialogs;
    dialogs.saveAnswers << target;
    ScriptFiles files(editor, dialogs);

    // With SIGXFSZ ignored, going over the size limit makes the write fail with an error instead
    // of the signal ending the test process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // 4096 bytes is well below the 65,536 characters of the text, so the save cannot complete.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        files.save();
    } catch (const Error &e) {
        message = e.message();
    }
    // The limit is restored before any check, so a failing check cannot leave it in force for
    // later tests.
    setrlimit(RLIMIT_FSIZE, &old);

    QVERIFY2(message.contains(target), qPrintable(message));
    QCOMPARE(readAll(target), QByteArray("SELECT 'old'"));
    // Listing hidden files matching precious* shows that no temporary or partial copy was left
    // next to the file.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("precious*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("precious.sql")});
#else
    QSKIP("needs a file size limit");
#endif
}

void ScriptFilesTest::unwritableTargetRaises()
{
    // The folder does not exist, so the save must throw and no file may appear at the target.
    const QString target = path(QStringLiteral("no-such-folder/x.sql"));
    plain::Editor editor;
    editor.setText(QStringLiteral("SELECT 1"));
    ScriptedDialogs dialogs;
    dialogs.saveAnswers << target;
    ScriptFiles files(editor, dialogs);
    QVERIFY_THROWS_EXCEPTION(Error, files.save());
    QCOMPARE(editor.text(), QStringLiteral("SELECT 1"));
    QVERIFY(!QFile::exists(target));
}

void ScriptFilesTest::savesInPlaceInFolderWithoutCreateRights()
{
#ifdef Q_OS_UNIX
    // A shared folder where the user may change the scripts but add none.
    const QString target = path(QStringLiteral("shared.sql"));
    writeAll(target, "SELECT 'old'");
    // The file is writable by everyone, but only its owner may add files to the folder, so another
    // user can rewrite shared.sql in place yet create nothing beside it.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0666) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
    plain::Editor editor;
    editor.setText(QStringLiteral("SELECT 'new'"));
    ScriptedDialogs dialogs;
    dialogs.saveAnswers << target << path(QStringLiteral("another.sql"));
    ScriptFiles files(editor, dialogs);
    {
        // Inside this block the test acts as another user when nobody.active() is true; the probe
        // confirms the folder refuses new files before any save is tried.
        testing::AsAnotherUser nobody;
        if (!nobody.active())
            QSKIP("cannot act as another user here");
        QVERIFY(!QFile(path(QStringLiteral("probe"))).open(QIODevice::WriteOnly));
        // The first save targets shared.sql and can succeed only by writing the existing file in
        // place, since nothing new may be created there.
        files.save();
        // A new file there stays refused, with the name in the message.
        QString message;
        try {
            files.save();
        } catch (const Error &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(path(QStringLiteral("another.sql"))), qPrintable(message));
    }
    QCOMPARE(readAll(target), QByteArray("SELECT 'new'"));
    // Only shared.sql matches, so neither the refused another.sql nor any temporary copy exists.
    QCOMPARE(QDir(m_dir.path())
                 .entryList({QStringLiteral("*shared*"), QStringLiteral("*another*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("shared.sql")});
#else
    QSKIP("needs file modes");
#endif
}

QTEST_GUILESS_MAIN(ScriptFilesTest)
#include "tst_scriptFiles.moc"
