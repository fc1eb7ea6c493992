/*
 * Parses the run command's word list into an Arguments record plus an error text, which stays
 * empty when the words are accepted. parseArguments walks the list once and matches each word
 * against two tables. In the flag table a match sets a bool. In the value table a match calls a
 * callback that stores the value and may return an error. Both kinds accept the "--name=value"
 * spelling, but a flag given a value is refused. The first error stops parsing. After the loop,
 * checkComplete applies the rules that span several fields, unless help was asked for. helpText
 * returns the fixed usage text that describes these options.
 */
#include "cli/Arguments.h"

#include "run/RunOptions.h"

#include <algorithm>
#include <functional>

namespace yorsabat::cli {

using namespace yorsabat::run; // the engine and its log, which this program drives

namespace {

// The match is case-insensitive and looks only at the suffix: "Gece.XLSX" and "a.csv" pass, while
// "run.xls" and "run.txt" fail.
bool endsWithFileKind(const QString &path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// Returns the message for the first broken rule and an empty string when every rule holds, so the
// order of the checks decides which problem the user sees. An --ini file can stand in for both
// --server and --user.
QString checkComplete(const Arguments &a)
{
    if (a.servers.isEmpty() && a.iniFile.isEmpty())
        return QStringLiteral("--server (ya da --ini) gerekli");
    if (a.user.isEmpty() && a.iniFile.isEmpty())
        return QStringLiteral("--user (ya da --ini) gerekli");
    // Compares each server with every earlier one, ignoring case, so "--server .\VEZ --server
    // .\vez" is refused as a duplicate.
    for (qsizetype i = 0; i < a.servers.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (a.servers[i].compare(a.servers[j], Qt::CaseInsensitive) == 0) // its databases would run twice
                return QStringLiteral("aynı sunucu iki kez verildi: %1").arg(a.servers[i]);
    if (a.databases.isEmpty())
        return QStringLiteral("--databases gerekli");
    // "@" with nothing after it names the file form but gives no file.
    if (a.databases == QLatin1String("@"))
        return QStringLiteral("--databases @ ile bir dosya adı gerekli");
    // A dry run only lists targets, so it is the one case that needs no script.
    if (a.scriptFile.isEmpty() && !a.dryRun)
        return QStringLiteral("--file gerekli");
    if (!a.logFile.isEmpty() && !endsWithFileKind(a.logFile))
        return QStringLiteral("--log dosyası .xlsx ya da .csv olmalı: %1").arg(a.logFile);
    if (!a.resultFile.isEmpty() && !endsWithFileKind(a.resultFile))
        return QStringLiteral("--result dosyası .xlsx ya da .csv olmalı: %1").arg(a.resultFile);
    return {};
}

} // namespace

ParsedArguments parseArguments(const QStringList &arguments)
{
    ParsedArguments parsed;
    Arguments &a = parsed.arguments;
    // Builds a callback that writes into the given field through a reference and never fails, so a
    // repeated option keeps its last value. Only --server appends instead.
    const auto text = [](QString &field) {
        return [&field](const QString &v) {
            field = v;
            return QString();
        };
    };

    struct ValueOption
    {
        const char *name;
        std::function<QString(const QString &)> take;
    };
    // The callbacks capture a by reference and so write straight into parsed.arguments. The tables
    // live only for this call.
    const ValueOption valueOptions[] = {
        {"--server",
         [&](const QString &v) {
             a.servers.append(v);
             return QString();
         }},
        {"--user", text(a.user)},
        {"--databases", text(a.databases)},
        {"--file", text(a.scriptFile)},
        {"--log", text(a.logFile)},
        {"--result", text(a.resultFile)},
        {"--resume", text(a.ledgerFile)},
        {"--ini", text(a.iniFile)},
        {"--connection-prefix", text(a.connectionPrefix)},
        {"--parallel",
         [&](const QString &v) {
             bool ok = false;
             a.parallel = v.toInt(&ok);
             // Rejects text that toInt cannot read, such as "abc", and values outside
             // 1..kMaxParallelConnections, such as "0". Parsing then stops with this message.
             if (!ok || a.parallel < 1 || a.parallel > RunOptions::kMaxParallelConnections)
                 return QStringLiteral("--parallel 1 ile %1 arasında bir sayı olmalı: %2")
                     .arg(RunOptions::kMaxParallelConnections)
                     .arg(v);
             return QString();
         }},
    };
    struct FlagOption
    {
        const char *name;
        bool *flag;
    };
    const FlagOption flagOptions[] = {
        {"--continue-on-error", &a.continueOnError},
        {"--transaction", &a.transaction},
        {"--no-go", &a.noGo},
        {"--yes", &a.yes},
        {"--dry-run", &a.dryRun},
        {"--help", &a.help},
        {"-h", &a.help},
    };

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        QString value;
        bool inlineValue = false;
        // Splits only words that start with "--" and have "=" after the first character.
        // "--log=run.csv" becomes the name --log with the value run.csv. "-h=x" is not split and
        // is later reported as an unknown option.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
            inlineValue = true;
        }
        // The password options are refused before any table lookup, so both the spaced and the "="
        // spellings are caught.
        if (name == QLatin1String("--password") || name == QLatin1String("-p")) {
            parsed.error = QStringLiteral("parola komut satırında verilmez (ps çıktısında görünür); "
                                          "YORSABAT_PASSWORD ortam değişkenini ya da --ini kullanın");
            return parsed;
        }
        const auto flag = std::find_if(std::begin(flagOptions), std::end(flagOptions),
                                       [&](const FlagOption &o) { return name == QLatin1String(o.name); });
        // Flags take no value, so "--yes=1" is an error rather than being read as true.
        if (flag != std::end(flagOptions)) {
            if (inlineValue) {
                parsed.error = QStringLiteral("%1 değer almaz").arg(name);
                return parsed;
            }
            *flag->flag = true;
            continue;
        }
        const auto option = std::find_if(std::begin(valueOptions), std::end(valueOptions),
                                         [&](const ValueOption &o) { return name == QLatin1String(o.name); });
        // A word matching neither table is reported as an unknown option when it starts with '-',
        // and otherwise as a stray positional argument.
        if (option == std::end(valueOptions)) {
            parsed.error = name.startsWith(QLatin1Char('-')) ? QStringLiteral("bilinmeyen seçenek: %1").arg(name)
                                                             : QStringLiteral("beklenmeyen argüman: %1").arg(name);
            return parsed;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                parsed.error = QStringLiteral("%1 bir değer ister").arg(name);
                return parsed;
            }
            // The next word is taken as the value even when it looks like an option: "--user
            // --yes" sets user to "--yes".
            value = arguments[++i];
        }
        // An empty value, from "--log=" or an empty next word, is refused. The one exception is
        // --connection-prefix, which may be set to empty.
        if (value.isEmpty() && name != QLatin1String("--connection-prefix")) {
            parsed.error = QStringLiteral("%1 boş olamaz").arg(name);
            return parsed;
        }
        if (QString problem = option->take(value); !problem.isEmpty()) {
            parsed.error = problem;
            return parsed;
        }
    }
    // With --help the completeness rules are skipped, so "--help" alone parses without error.
    if (!a.help)
        parsed.error = checkComplete(a);
    return parsed;
}

QString helpText()
{
    // The exit statuses listed at the end are only text here; this function does nothing to
    // produce them.
    return QStringLiteral(
        "Kullanım: yorsabat-run --server SUNUCU --user AD --databases DESEN --file BETİK.sql [seçenekler]\n"
        "\n"
        "Bir betiği bir ya da birkaç SQL Server'daki her eşleşen veritabanında çalıştırır.\n"
        "Parola komut satırında verilmez: YORSABAT_PASSWORD ortam değişkeninden, --ini\n"
        "dosyasından ya da terminalde görünmeden sorularak alınır.\n"
        "\n"
        "Seçenekler:\n"
        "  --server SUNUCU[\\ÖRNEK|,PORT]\n"
        "                               Bağlanılacak sunucu; birkaç kez verilebilir (aynısı iki kez değil).\n"
        "                               Örnek: --server '.\\VEZ' --server 10.0.0.5,1433\n"
        "  --user AD                    SQL Server kullanıcısı.  Örnek: --user sa\n"
        "  --databases DESEN|@DOSYA     LIKE deseni (ana penceredeki gibi) ya da her satırda bir\n"
        "                               veritabanı adı olan bir dosya.\n"
        "                               Örnek: --databases 'VEZ_%_2024'   --databases @liste.txt\n"
        "  --file BETİK.sql             Çalıştırılacak betik (GO satırları toplu işleri ayırır).\n"
        "                               Örnek: --file duzeltme.sql\n"
        "  --parallel N                 Sunucu başına 1-8 bağlantı (varsayılan 1).  Örnek: --parallel 4\n"
        "  --continue-on-error          Hata veren veritabanından sonra diğerlerine devam et.\n"
        "                               Örnek: --continue-on-error\n"
        "  --transaction                Her veritabanında betiği tek bir işlem (transaction) içinde\n"
        "                               çalıştır; hata ya da iptalde geri alınır.  Örnek: --transaction\n"
        "  --no-go                      GO satırlarını ayırıcı sayma; betik tek toplu iş.  Örnek: --no-go\n"
        "  --log DOSYA.xlsx|DOSYA.csv   Çalıştırma günlüğünü yaz.  Örnek: --log gece.xlsx\n"
        "  --result DOSYA.xlsx|.csv     Betiği sorgu olarak aç, tüm veritabanlarının satırlarını\n"
        "                               tek dosyada birleştir.  Örnek: --result bakiye.csv\n"
        "  --resume DEFTER.csv          Tamamlanan her veritabanını deftere yaz; defterde olanları\n"
        "                               atla (yarıda kalan çalıştırmayı tamamlamak için).\n"
        "                               Örnek: --resume gece-defter.csv\n"
        "  --ini DOSYA                  Ana pencerenin ayar dosyasının [MSSQL] bölümündeki sunucu,\n"
        "                               kullanıcı ve parolayı kullan.  Örnek: --ini Yorsabat.INI\n"
        "  --connection-prefix METİN    \"Ayarlar\" sekmesindeki bağlantı öneki.\n"
        "                               Örnek: --connection-prefix 'Provider=SQLOLEDB.1;Persist Security Info=False;'\n"
        "  --yes                        Başlamadan önce sorma (zamanlanmış görevler için).  Örnek: --yes\n"
        "  --dry-run                    Hedefleri listele ve çık.  Örnek: --dry-run\n"
        "  --help                       Bu yardım.\n"
        "\n"
        "Örnek:\n"
        "  YORSABAT_PASSWORD=... yorsabat-run --server '.\\VEZ' --user sa --databases 'VEZ_%_2024' \\\n"
        "      --file x.sql --parallel 4 --log run.xlsx --resume defter.csv --yes\n"
        "\n"
        "Çıkış durumu: 0 hepsi tamam; 1 bazıları hata verdi; 2 hiçbir şey başlayamadı (hatalı\n"
        "argüman, giriş reddedildi, eşleşen veritabanı yok); 130 iptal edildi.\n");
}

} // namespace yorsabat::cli
