/*
 * Lays out one radio button per option in a row, each button's id in the button group being its
 * option's position, so Index, SetIndex and the chosen signal all count in those positions, while
 * Text gives the checked button's label.
 */
#include "invoicing/ui/ChoiceGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>

namespace kvnt {

ChoiceGroup::ChoiceGroup(const std::vector<std::string>& options, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto* button = new QRadioButton(QString::fromStdString(options[i]), this);
        group_->addButton(button, static_cast<int>(i));
        layout->addWidget(button);
    }
    layout->addStretch();
    // Starts with the first option checked; with no options nothing is checked and Index gives
    // QButtonGroup's -1.
    SetIndex(0);
    connect(group_, &QButtonGroup::idClicked, this, &ChoiceGroup::chosen);
}

int ChoiceGroup::Index() const
{
    return group_->checkedId();
}

void ChoiceGroup::SetIndex(int index)
{
    if (QAbstractButton* button = group_->button(index))
        button->setChecked(true);
}

QString ChoiceGroup::Text() const
{
    QAbstractButton* button = group_->checkedButton();
    return button ? button->text() : QString();
}

} // namespace kvnt
