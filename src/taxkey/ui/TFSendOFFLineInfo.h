#pragma once
#include "taxkey/OfflineUpload.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kvnt {

class HttpClient;

// "上传离线开具的发票信息": opened by the login instead of the hall while the tax key holds offline
// invoices not yet uploaded. "确定上传" reads them from the key, zips the document and sends it;
// when the bureau accepts, the records are marked in the key and the hall opens from here.
// Records that cannot be read are listed with their NO. and the reason: they stay in the key.
// "取消上传" (or closing) goes back to the login.
class TFSendOFFLineInfo : public QDialog {
    Q_OBJECT
public:
    // What the upload reaches out to; the window has its own HTTP client.
    struct Ports {
        LoginContext& login;
        const AppConfig& config;
        LocalStore& store;
        Prompter& prompter;
        const Clock& clock;
        const ErrorLog& log;
        TaxKey& key;
        CaFunctions& ca;
    };
    // openHall runs the hall modally; it returns when the program is to end.
    TFSendOFFLineInfo(const Ports& ports, std::function<void()> openHall, QWidget* parent = nullptr);
    ~TFSendOFFLineInfo() override;

    // Whether the upload succeeded and the hall was opened.
    bool HallOpened() const { return hallOpened_; }
    void Upload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnProgress(std::int64_t total, std::int64_t sent);
    void ShowUnreadable();
    void Finish();
    void Paint();
    void WrapWhole(QLabel* label);

    std::unique_ptr<HttpClient> client_;
    OfflineUpload upload_;
    std::function<void()> openHall_;
    bool hallOpened_ = false;
    enum class Work { NotStarted, Sending, Done };
    Work work_ = Work::NotStarted;
    std::int64_t unit_ = 1;

    QPushButton* uploadButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* unreadable_ = nullptr;
    QLabel* panel0_ = nullptr;
    QLabel* panel1_ = nullptr;
};

} // namespace kvnt
