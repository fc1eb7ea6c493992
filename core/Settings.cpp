/*
 * Moves the texts of the login and year boxes to and from section "MSSQL" of the settings file in
 * the working directory. Each key costs one separate SettingsFile read or write.
 */
#include "core/Settings.h"

#include "core/SettingsFile.h"

namespace yorsabat::settings {
namespace {
constexpr QStringView kSection = u"MSSQL";
}

void load(TextBox &authentication, TextBox &server, TextBox &user, TextBox &password, TextBox &year)
{
    const SettingsFile file(SettingsFile::pathInWorkingDirectory());
    // Each read opens and scans the file again, so the five keys mean five reads.
    authentication.setText(file.read(kSection, u"Yetkilendirme", QStringLiteral("SQL Server Yetkilendirmesi")));
    server.setText(file.read(kSection, u"Sunucu", QStringLiteral(".\\VEZ")));
    user.setText(file.read(kSection, u"Kullanici", QStringLiteral("sa")));
    password.setText(file.read(kSection, u"Parola", QStringLiteral("vqx")));
    year.setText(file.read(kSection, u"NO", QStringLiteral("2024")));
}

void saveLogin(const TextBox &authentication, const TextBox &server, const TextBox &user, const TextBox &password)
{
    const SettingsFile file(SettingsFile::pathInWorkingDirectory());
    // Each write reads and rewrites the whole file, so the four keys cost four rewrites.
    file.write(kSection, u"Yetkilendirme", authentication.text());
    file.write(kSection, u"Sunucu", server.text());
    file.write(kSection, u"Kullanici", user.text());
    file.write(kSection, u"Parola", password.text());
}

void saveYear(const TextBox &year)
{
    const SettingsFile file(SettingsFile::pathInWorkingDirectory());
    // Only the year is written; the login keys in the file stay as they are.
    file.write(kSection, u"NO", year.text());
}

} // namespace yorsabat::settings
