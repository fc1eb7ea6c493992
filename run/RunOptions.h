#pragma once

#include <QString>
#include <QStringList>

namespace yorsabat {
class SettingsFile;
}

namespace yorsabat::run {

// How "Başlat" runs the editor's text over the checked databases. The
// defaults run it as the tool always has, except that a script's GO lines
// split it into batches.
struct RunOptions
{
    static constexpr int kMaxParallelConnections = 8;

    bool continueOnError = false;        // a failing database stays checked, the run goes on
    bool transactionPerDatabase = false; // the text in one transaction per database
    bool splitAtGo = true;               // GO lines end a batch
    bool confirmBeforeStart = false;     // ask before running in every database
    int parallelConnections = 1;         // 1 .. kMaxParallelConnections

    bool operator==(const RunOptions &) const = default;
};

// Kept in the settings file in a section of their own, so the login section
// keeps its keys. A missing or unreadable value gives its default; the
// connection count is held to 1 .. kMaxParallelConnections.
RunOptions loadRunOptions(const SettingsFile &file);
// Raises yorsabat::Error when the file cannot be written.
void saveRunOptions(const SettingsFile &file, const RunOptions &options);

// "Satır numaraları" of the "Çalıştır" menu: the editor's line numbers,
// kept in the same section; off unless stored as on.
bool loadLineNumbersShown(const SettingsFile &file);
// Raises yorsabat::Error when the file cannot be written.
void saveLineNumbersShown(const SettingsFile &file, bool shown);

// "Başlatmadan önce sor": the question before a run over these databases.
QString confirmationQuestion(const QStringList &databases);

// The settings file's section and keys, for whoever reads the file by hand.
inline constexpr char16_t kRunOptionsSection[] = u"Calistir";

} // namespace yorsabat::run
