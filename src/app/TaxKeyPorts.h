#pragma once
#include "app/HallKeyReads.h"
#include "app/LoginKeyPort.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/OfflineStock.h"
#include "maintenance/PasswordChange.h"
#include "taxkey/TaxKey.h"

#include <memory>

namespace kvnt {

class AppConfig;
class Clock;
class ErrorLog;
class Prompter;
class TaxKeyDevice;
struct LoginContext;

// The program's tax key behind the ports of the login, the hall, online issuing, the password
// change and the offline stock view. One instance for the whole run, created with the login
// window; every port reaches the same key device.
class TaxKeyPorts final : public LoginKeyPort,
                          public HallKeyReads,
                          public OnlineKeyRecorder,
                          public PasswordKeyPort,
                          public OfflineKeyReads {
public:
    TaxKeyPorts(std::unique_ptr<TaxKeyDevice> device, LoginContext& login, Prompter& prompter, const ErrorLog& log);
    ~TaxKeyPorts() override;

    TaxKey& Key() { return key_; }

    bool ensureReady() override { return key_.ensureReady(); }
    std::string getValue(const std::string& name) override { return key_.getValue(name); }
    std::string getUkeyTime(int width) override { return key_.getUkeyTime(width); }
    bool getNsr() override { return key_.getNsr(); }
    bool haveOffWscKp() override { return key_.haveOffWscKp(); }

    bool getNsrHdxx(DataSet& approval) override { return key_.getNsrHdxx(approval); }
    bool getHYXX(LocalStore& store) override { return key_.getHYXX(store); }
    std::string getAdPicture(const std::string& number) override { return key_.getAdPicture(number); }

    bool Available() override { return true; }
    bool WriteOnlineRecord(const std::string& text) override { return key_.zxkp(text); }
    void Deactivate() override { key_.setValue("6", "0"); }

    bool setPassword(const std::string& oldPassword, const std::string& newPassword) override
    {
        return key_.setPassword(oldPassword, newPassword);
    }

    bool getJCXX(DataSet& stock) override { return key_.getJCXX(stock); }
    std::string getLXKKJE(const std::string& kind, const std::string& selector) override
    {
        return key_.getLXKKJE(kind, selector);
    }

private:
    std::unique_ptr<TaxKeyDevice> device_;
    TaxKey key_;
};

// The software key at the key path of the program folder (KeyPath.h).
std::unique_ptr<TaxKeyPorts> MakeProgramTaxKey(const std::string& programDir, const AppConfig& config,
                                               const Clock& clock, const ErrorLog& log, LoginContext& login,
                                               Prompter& prompter);

} // namespace kvnt
