/*
 * Reads and writes the run options and the line-number switch as keys of one settings section. It
 * also words the question asked before a run. Flags are stored as "1" or "0". The connection count
 * is held to 1..kMaxParallelConnections both when read and when saved, so an out-of-range value
 * never takes effect.
 */
#include "run/RunOptions.h"

#include "core/SettingsFile.h"

#include <algorithm>

namespace yorsabat::run {

namespace {

constexpr QStringView kContinueOnError = u"HatadaDevam";
constexpr QStringView kTransactionPerDatabase = u"VeritabaniBasinaIslem";
constexpr QStringView kSplitAtGo = u"GoSatirindaBol";
constexpr QStringView kConfirmBeforeStart = u"BaslatmadanSor";
constexpr QStringView kParallelConnections = u"ParalelBaglanti";
constexpr QStringView kLineNumbers = u"SatirNumaralari";

QStringView section() { return QStringView(kRunOptionsSection); }

bool readFlag(const SettingsFile &file, QStringView key, bool fallback)
{
    // Only an exact "1" or "0" after trimming counts. For example, "true", "yes" or a missing key
    // gives the fallback.
    const QString value = file.read(section(), key, QString()).trimmed();
    if (value == u"1")
        return true;
    if (value == u"0")
        return false;
    return fallback;
}

QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

RunOptions loadRunOptions(const SettingsFile &file)
{
    const RunOptions defaults;
    RunOptions options;
    options.continueOnError = readFlag(file, kContinueOnError, defaults.continueOnError);
    options.transactionPerDatabase = readFlag(file, kTransactionPerDatabase, defaults.transactionPerDatabase);
    options.splitAtGo = readFlag(file, kSplitAtGo, defaults.splitAtGo);
    options.confirmBeforeStart = readFlag(file, kConfirmBeforeStart, defaults.confirmBeforeStart);
    bool ok = false;
    // For example, "12" gives 8 and "0" gives 1. A value that is not a number gives the default.
    const int connections = file.read(section(), kParallelConnections, QString()).trimmed().toInt(&ok);
    options.parallelConnections =
        ok ? std::clamp(connections, 1, RunOptions::kMaxParallelConnections) : defaults.parallelConnections;
    return options;
}

void saveRunOptions(const SettingsFile &file, const RunOptions &options)
{
    file.write(section(), kContinueOnError, flag(options.continueOnError));
    file.write(section(), kTransactionPerDatabase, flag(options.transactionPerDatabase));
    file.write(section(), kSplitAtGo, flag(options.splitAtGo));
    file.write(section(), kConfirmBeforeStart, flag(options.confirmBeforeStart));
    // Clamped here too, so the file never holds a count that loading would have to correct.
    file.write(section(), kParallelConnections,
               QString::number(std::clamp(options.parallelConnections, 1, RunOptions::kMaxParallelConnections)));
}

bool loadLineNumbersShown(const SettingsFile &file) { return readFlag(file, kLineNumbers, false); }

void saveLineNumbersShown(const SettingsFile &file, bool shown) { file.write(section(), kLineNumbers, flag(shown)); }

QString confirmationQuestion(const QStringList &databases)
{
    // At most three names are shown. For example, with five databases the question gives the count
    // 5 and "ilk üçü: " followed by the first three names. With three or fewer, all names are
    // listed.
    const QStringList named = databases.mid(0, 3);
    const QString which = databases.size() > 3 ? QStringLiteral("ilk üçü: %1").arg(named.join(QStringLiteral(", ")))
                                               : named.join(QStringLiteral(", "));
    return QStringLiteral("Düzenleyicideki SQL %1 veritabanında çalıştırılacak (%2). Devam edilsin mi?")
        .arg(databases.size())
        .arg(which);
}

} // namespace yorsabat::run
