#pragma once
#include "maintenance/NetworkSettings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kvnt {

// "主机信息": shows one server row, adds a new one, or edits a user row. Saving goes straight
// to the server list of the settings it was opened from.
class TFormHostInfo : public QDialog {
    Q_OBJECT
public:
    TFormHostInfo(NetworkSettings& settings, const HostInfoView& view, QWidget* parent = nullptr);

signals:
    // A row was written; the settings window shows the list anew.
    void saved();

private:
    void BuildWidgets();
    void SetEditsEnabled(bool enabled);
    ServerFields Fields() const;
    void OnAdd();
    void OnSave();

    NetworkSettings& settings_;
    std::string editedName_;  // the row "保存" writes to; empty when there is none
    bool newRow_ = false;

    QLineEdit* editName_ = nullptr;
    QLineEdit* editAddress_ = nullptr;
    QLineEdit* editPort_ = nullptr;
    QCheckBox* checkTls_ = nullptr;
    QPushButton* buttonAdd_ = nullptr;
    QPushButton* buttonSave_ = nullptr;
};

} // namespace kvnt
