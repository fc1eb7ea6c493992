#pragma once

#include "reports/ReportRun.h"

#include <QWidget>

#include <memory>

class QMenu;
class QTableView;

namespace Ui {
class TForm3;
}

namespace yorsabat::data {
class Query;
class QueryTableModel;
} // namespace yorsabat::data

// Form3, the asset view: the report data set ADOQuery11 in a read-only grid
// with the report's 21 columns. It follows the data set: every report that
// reopens it changes what the grid shows.
class TForm3 : public QWidget, public yorsabat::reports::AssetView
{
    Q_OBJECT
public:
    explicit TForm3(yorsabat::data::Query &adoQuery11, QWidget *parent = nullptr);
    ~TForm3() override;

    // Shown without blocking, brought to the front when already shown.
    void showView() override;

    QTableView *cxGrid1() const;
    // The header's menu: one checkable entry per column, checked while shown.
    std::unique_ptr<QMenu> columnMenu();

private:
    // Widens each column to its widest value (the widest word of a text that
    // wraps) and to its header's longest word, so that no amount is cut and
    // headers break between words. Columns never narrow.
    void fitColumns();

    std::unique_ptr<Ui::TForm3> ui;
    yorsabat::data::QueryTableModel *m_model = nullptr;
    bool m_placed = false;
};
