#pragma once
#include <QWidget>
#include <optional>
#include <string>

class QPlainTextEdit;

namespace kvnt {

class Prompter;
class SchemaUpgrader;

// The upgrade program's window: once displayed it runs the schema steps, shows each
// reported line in its memo, and closes itself a little later.
class TFupdatedbm : public QWidget {
    Q_OBJECT
public:
    TFupdatedbm(SchemaUpgrader& upgrader, Prompter& prompter, int closeDelayMs,
                QWidget* parent = nullptr);

    // Runs the steps; the window calls it itself when it is first shown.
    void updatedbm();
    // Empty until the run has ended.
    std::optional<bool> Succeeded() const { return succeeded_; }
    QStringList Lines() const;

signals:
    void finished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AppendLine(const std::string& line);

    SchemaUpgrader& upgrader_;
    Prompter& prompter_;
    int closeDelayMs_;
    QPlainTextEdit* memo_;
    bool started_ = false;
    std::optional<bool> succeeded_;
};

} // namespace kvnt
