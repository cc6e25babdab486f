#pragma once
#include <cstdint>
#include <string>

namespace kvnt {

class ErrorLog;
class InvoiceSession;
class LocalStore;
class OnlineKeyRecorder;
class Prompter;
struct LoginContext;

// The sub-user whose tax key takes the online record of an invoice of KIND issued now: the
// login's FYHH when it issues with a key whose approval covers the kind, else "". Given to the
// journal entry before the request goes out, so that the record is not lost to a crash.
std::string KeyHolderFor(const LoginContext& login, const InvoiceSession& session, const std::string& kind);

// The online records the login's tax key has still to take: invoices of the journal that the
// bureau issued (online or red-letter) and the local store holds. Each record is written, then
// the entry noted as taken; a program that ends between the two writes it again at its next
// start, and the key counts a record it holds already only once.
class KeyRecordsDue {
public:
    KeyRecordsDue(LocalStore& store, OnlineKeyRecorder& keys, LoginContext& login, Prompter& prompter,
                  const ErrorLog& log)
        : store_(store), keys_(keys), login_(login), prompter_(prompter), log_(log)
    {
    }

    // Writes every record due to the login's key. False when the key refused one: the key is then
    // deactivated (item "6" "0", KeyState "0", "请激活ukey，否则不能开票！") and no record is due
    // any more, since loading the key again sets its totals from the bureau. Crash points
    // (KVNT_FAULT): before-key-record, after-key-record.
    bool Write();

private:
    bool WriteOne(const std::string& text);
    void Took(std::int64_t entry);

    LocalStore& store_;
    OnlineKeyRecorder& keys_;
    LoginContext& login_;
    Prompter& prompter_;
    const ErrorLog& log_;
};

} // namespace kvnt
