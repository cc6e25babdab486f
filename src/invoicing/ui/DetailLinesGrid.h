#pragma once
#include "invoicing/PageFields.h"

#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kvnt {

// The detail lines of a page, one column per LineColumn and a check box per line.
// A checked line is editable; an unchecked one is locked (read-only or disabled, grey)
// and empty. Lines are numbered from 1.
class DetailLinesGrid : public QWidget {
    Q_OBJECT
public:
    DetailLinesGrid(const PageFields& page, int lineCount, QWidget* parent = nullptr);

    int LineCount() const { return static_cast<int>(checks_.size()); }
    QCheckBox* Check(int line) const;
    // The line's field of the column with that role; nullptr when the page has none.
    QLineEdit* Cell(int line, LineRole role) const;
    const std::vector<QLineEdit*>& CellsOf(int line) const;
    bool IsChecked(int line) const;
    void SetChecked(int line, bool checked);
    // Line 1 checked and editable, the others unchecked, locked and empty, line 1 emptied too.
    void Reset();
    // The amount texts of all lines, in line order.
    std::vector<std::string> Amounts() const;
    // Makes the nature field of the line editable (free text) or read-only again.
    void SetNatureEditable(int line, bool editable);

signals:
    void lineToggled(int line, bool checked);
    void amountChanged(int line);
    void areaOrPriceChanged(int line, LineRole role);
    void natureDoubleClicked(int line);
    void natureCaptionDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* MakeCell(const LineColumn& column, int line);
    void ApplyLock(int line);

    const PageFields& page_;
    std::vector<QCheckBox*> checks_;
    std::vector<std::vector<QLineEdit*>> cells_;  // [line-1][column]
    QLabel* natureCaption_ = nullptr;
};

} // namespace kvnt
