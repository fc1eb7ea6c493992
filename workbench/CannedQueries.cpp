/*
 * Puts ready-made inspection queries into the editor as text; nothing here runs SQL. The free
 * functions only build the strings, and CannedQueries gives each one to a button, reading the year
 * box only for the voucher query.
 */
#include "workbench/CannedQueries.h"

#include "core/Ports.h"
#include "core/TSql.h"

namespace yorsabat::workbench {

QString eDefterQuery()
{
    return QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL='22' AND SABITKONU>='38' ORDER BY SABITKONU ");
}

QString eFaturaQuery()
{
    return QStringLiteral("SELECT * FROM SABITLER WHERE SABITMODUL='25' AND SABITKONU>='40' ORDER BY SABITKONU ");
}

QString voucherBreakdownQuery(const QString &referenceNumber)
{
    return QStringLiteral(" SELECT MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,"
                          "MUHHARBELTUR,MUHHARTUTAR FROM MUHHAR WHERE MUHHARREFNO='")
        + tsql::literalText(referenceNumber)
        + QStringLiteral("' GROUP BY MUHHAREVRAKTAR,MUHHAREVRAKNO,MUHHARMUHKOD,MUHHARACIKLAMA,MUHHARBATIPI,"
                         "MUHHARBELTUR,MUHHARTUTAR  ORDER BY MUHHAREVRAKNO,MUHHARBATIPI ");
}

CannedQueries::CannedQueries(Editor &editor, TextBox &yearBox)
    : m_editor(editor)
    , m_yearBox(yearBox)
{
}

void CannedQueries::loadEDefterQuery() { put(eDefterQuery()); }

void CannedQueries::loadEFaturaQuery() { put(eFaturaQuery()); }

void CannedQueries::loadVoucherQuery() { put(voucherBreakdownQuery(m_yearBox.text())); }

// Clearing first leaves exactly the one line in the editor, whatever was typed before.
void CannedQueries::put(const QString &line)
{
    m_editor.clear();
    m_editor.addLine(line);
}

} // namespace yorsabat::workbench
