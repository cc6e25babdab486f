#pragma once
#include "reports/InvoiceList.h"
#include "reports/ListQuery.h"
#include "reports/ListReport.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QSpacerItem;
class QTableView;

namespace kvnt {

class Clock;
class ListFooter;
class ListModel;
class Prompter;
class QueryPanel;

// What tells the two list windows apart.
struct ListStyle {
    QString title;           // the caption and the title above the grid
    QString dateLabel;       // label and format of the single date picker
    QString dateFormat;
    bool statusColours;      // void rows blue, red-letter rows red
    bool widenToFit;         // columns widen to the widest text shown
    bool stayCaptionToggles; // "查询后隐藏" while the stay button is pressed
};

// What tests replace: the save dialog, and how many rows show before the rest is read.
struct ListWindowOptions {
    // The file an export writes, from the proposed name; empty when cancelled.
    std::function<QString(const QString& proposedName)> chooseExportFile;
    std::size_t firstRows = 200;
};

// A list window: the title, the grid with its footer, the movable query panel, the two status
// panels, sorting by a click on a column title, and the export into an .xlsx file. It opens
// maximised with the list of today. Long lists show their first rows at once and read the rest
// while the window is already usable.
class ListWindow : public QDialog {
    Q_OBJECT
public:
    ListWindow(std::unique_ptr<ListReport> report, Prompter& prompter, const Clock& clock, ListStyle style,
               ListWindowOptions options, QWidget* parent);
    ~ListWindow() override;

    void RunQuery(const ListQuery& query);
    // The query button of the panel.
    void OnQuery();
    void Export();
    void SortBy(int column);
    const InvoiceList& List() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildGrid();
    void ShowQueryType();
    void ReadMore();
    void ReadRest();
    void ListComplete();
    void FitColumns(bool fromGivenWidths);
    void SetPanelVisible(bool visible);
    void OnStayToggled(bool pressed);
    void OnGridMenu(const QPoint& at);
    bool WriteExport(const std::string& file);
    std::string Now() const;

    std::unique_ptr<ListReport> report_;
    Prompter& prompter_;
    const Clock& clock_;
    ListStyle style_;
    ListWindowOptions options_;
    InvoiceList list_;
    ListQuery query_;
    QTimer reader_;
    bool placed_ = false;
    int sortColumn_ = -1;  // none
    bool sortDescending_ = false;

    ListModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    ListFooter* footer_ = nullptr;
    QueryPanel* panel_ = nullptr;
    QSpacerItem* panelRoom_ = nullptr;
    QLabel* status1_ = nullptr;
    QLabel* status2_ = nullptr;
};

} // namespace kvnt
