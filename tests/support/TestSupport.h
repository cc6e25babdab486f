#pragma once
#include "foundation/Clock.h"
#include "foundation/Prompter.h"
#include "invoicing/InvoiceDraft.h"

#include <deque>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvnt {
class LocalStore;
class SecretStore;
}

namespace kvnt::test {

// A fresh program folder, set as KVNT_HOME while the object lives, removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& Dir() const { return dir_; }  // ends in "/"
    std::string File(const std::string& name) const { return dir_ + name; }

private:
    std::string dir_;
};

// Records every message as "kind:text"; answers confirmations and input from queues.
class RecordingPrompter : public Prompter {
public:
    void ShowPlain(const std::string& text) override { messages.push_back("plain:" + text); }
    void ShowInfo(const std::string& text) override { messages.push_back("info:" + text); }
    void ShowWarning(const std::string& text) override { messages.push_back("warning:" + text); }
    void ShowError(const std::string& text) override { messages.push_back("error:" + text); }
    void ShowSystemWarning(const std::string& text) override { messages.push_back("system:" + text); }
    bool AskConfirm(const std::string& text) override;
    std::string AskInput(const std::string& prompt) override;
    void InfoLine(const std::string& text) override { messages.push_back("line:" + text); }

    std::string Last() const { return messages.empty() ? std::string() : messages.back(); }

    std::vector<std::string> messages;
    std::deque<bool> confirmAnswers;       // empty: answer true
    std::deque<std::string> inputAnswers;  // empty: answer ""
};

class FixedClock : public Clock {
public:
    explicit FixedClock(LocalDateTime t = {2026, 12, 12, 10, 30, 0}) : now(t) {}
    LocalDateTime Now() const override { return now; }
    LocalDateTime now;
};

// The general print sample FROM of 打印调试 (with its lines) stored again as the issued invoice KPJL_LSH.
void StoreGeneralSampleAsIssued(LocalStore& store, const std::string& from, const std::string& kpjlLsh);

// Runs a shell command and returns its exit status (tests that need a real peer).
int RunCommand(const std::string& command);
// Runs a shell command and returns what it wrote to stdout; its exit status into STATUS when
// given (-1 when it could not run or did not exit).
std::string CommandOutput(const std::string& command, int* status = nullptr);

// An Ed25519 key pair for signed updates, made by the openssl command in DIR: the private key
// (update-sign.pem) and the public key as a client looks for it (update-key.pem).
struct UpdateKeys {
    std::string privateKey;
    std::string publicKey;
};
UpdateKeys MakeUpdateKeys(const std::string& dir);
// The manifest a bureau signs for a program: "name=", "version=", "size=" and "sha256=" lines.
std::string ManifestOf(const std::string& name, const std::string& version, const std::string& bytes);
// The text of a signature file: the Base64 of the Ed25519 signature of the message.
std::string SignatureOf(const std::string& message, const std::string& privateKey);
// Writes FILE.manifest and FILE.manifest.sig as the bureau signs FILE under the name and version.
void SignPackage(const std::string& file, const std::string& name, const std::string& version,
                 const std::string& privateKey);
// Copies a file (a hard link where it can: never change the copy in place), replacing the target.
void CopyProgram(const std::string& from, const std::string& to);

// A bare PKCS#1 signature of `text` made by the openssl command with the private key KEYFILE over
// DIGEST ("sha256", "sha1"), as packets carry it (Base64 lines); its files go into HOME.
std::string OpenSslSignature(const TempHome& home, const std::string& keyFile, const std::string& digest,
                             const std::string& text);

// The file's bytes ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);
// The permission bits of a file or folder (0777 and the like); 0 when there is none.
unsigned ModeOf(const std::string& path);

// The process's umask while the object lives: files the code under test makes must not depend
// on it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The desktop keyring while the object lives, and none afterwards, also when a check stops a
// test halfway: the keyring must outlive it (declare it first).
class KeyringInstalled {
public:
    explicit KeyringInstalled(SecretStore& keyring);
    ~KeyringInstalled();
    KeyringInstalled(const KeyringInstalled&) = delete;
    KeyringInstalled& operator=(const KeyringInstalled&) = delete;
};
// The bytes of the first 2-D code among the PDF's pictures, as a scanner reads them (pdfimages and
// zbarimg, in HOME's folder "images"); a text saying what failed when there is none.
std::string CodeInPdf(const TempHome& home, const std::string& pdf);

// A general invoice for a meal (one line "餐费" of `amount`, industry 7/48) to the usual payer, on the
// printed code and number given.
InvoiceDraft MealDraft(const std::string& code, const std::string& number, const std::string& amount);

// The bureau's savefpinfo answer to REQUEST (the packet sent): that packet with the server's
// placeholders filled — record serial 202612120000009, line serial 202612120000019, machine-printed
// code 120260001101 and number 00000009, FWM 12345678901234567890, CXM 20261212000000000009,
// issue date 2026-12-12.
std::string IssuedReply(const std::string& request);

// The online records the software key at KEYPATH holds, each as "kind printed-NO. fen date type".
std::vector<std::string> KeyOnlineRecords(const std::string& keyPath);

} // namespace kvnt::test
