/*
 * Builds the sysdatabases name query from the pattern box and master box, runs it on the list
 * query, and loads every returned name into the check list, checked.
 */
#include "server/DatabaseList.h"

#include "core/TSql.h"
#include "data/Query.h"

namespace yorsabat::server {

QString databaseListSql(const QString &pattern, bool showMasterDatabases)
{
    static const QString head = QStringLiteral("SELECT name,filename FROM master.dbo.sysdatabases WHERE name like '");
    static const QString systemOnly = QStringLiteral("' and name NOT IN ('master','model','msdb','tempdb') ");
    static const QString withPackageMasters = QStringLiteral(
        "' and name NOT IN ('master','model','msdb','tempdb','VEZ_MASTERV8','VEZ_MASTER','VEZ_MASTERSB') ");
    // When the master box is checked, only the four system databases are left out. For example,
    // pattern AB% gives like 'AB%' and name NOT IN ('master','model','msdb','tempdb'). When it is
    // unchecked, the three package masters are also left out.
    return head + tsql::literalText(pattern) + (showMasterDatabases ? systemOnly : withPackageMasters);
}

DatabaseList::DatabaseList(data::Query &listQuery, const Controls &controls)
    : m_query(listQuery), m_controls(controls)
{
}

void DatabaseList::fill()
{
    // If open or requireField raises, the off call below is skipped and the cursor stays on until
    // the shell's timer clears it.
    m_controls.busy.on();
    m_controls.list.clear();
    m_query.setSql(databaseListSql(m_controls.pattern.text(), m_controls.showMaster.isChecked()));
    m_query.open();

    const int name = m_query.requireField(u"name");
    const data::ResultSet &rows = *m_query.result();
    for (std::int64_t row = 0, count = rows.rowCount(); row < count; ++row)
        m_controls.list.addChecked(rows.asText(row, name));

    m_controls.busy.off();
    m_controls.status.setText(QString::number(m_controls.list.count()));
}

} // namespace yorsabat::server
