/*
 * Lays out the given fields three to a row, each as a caption and its widget in neighbouring grid
 * columns, and finds a field again by its object name.
 */
#include "invoicing/ui/InsuranceExtras.h"

#include "invoicing/PageFields.h"
#include "invoicing/ui/FieldWidgets.h"
#include "invoicing/ui/PaperStyle.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

namespace kvnt {

InsuranceExtras::InsuranceExtras(const std::vector<PageField>& fields, QWidget* parent) : QFrame(parent)
{
    setObjectName("InsuranceExtras");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(6);
    constexpr int PerRow = 3;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int row = static_cast<int>(i) / PerRow;
        // Field i goes to row i/3 and to the column pair starting at (i%3)*2: the fifth field,
        // i=4, lands in row 1 with its caption in column 2 and its widget in column 3.
        const int column = (static_cast<int>(i) % PerRow) * 2;
        auto* caption = new QLabel(QString::fromStdString(fields[i].caption) + QStringLiteral("："), this);
        caption->setProperty("caption", true);
        caption->setFont(paper::Song(10));
        grid->addWidget(caption, row, column, Qt::AlignRight);
        grid->addWidget(MakeField(fields[i], this), row, column + 1);
        grid->setColumnStretch(column + 1, 1);
    }
}

QComboBox* InsuranceExtras::Field(const std::string& name) const
{
    // Found by the object name MakeField sets from the field name; a field that is not a combo box
    // gives nullptr.
    return findChild<QComboBox*>(QString::fromStdString(name));
}

} // namespace kvnt
