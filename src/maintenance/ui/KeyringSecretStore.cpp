/*
 * Keeps secrets in the desktop keyring through QtKeychain, with each job run synchronously by
 * RunJob. Read and Write remember every key the keyring answered in an in-memory store. The first
 * timeout or error switches the keyring off for the rest of the run.
 */
#include "maintenance/ui/KeyringSecretStore.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>

namespace kvnt {

namespace {

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Runs one keyring job and waits for it, at most waitMs. A job that outlives the wait
// finishes on its own later and deletes itself; its outcome is then dropped.
JobOutcome RunJob(QKeychain::Job* job, int waitMs)
{
    // The outcome is shared with the slot because the slot can run after RunJob has returned. The
    // QPointer turns null once the loop is destroyed, so a late finish does not quit a loop that
    // no longer exists.
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job, [outcome, waiting](QKeychain::Job* done) {
        outcome->finished = true;
        outcome->error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            outcome->text = read->textData();
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    job->start();
    // The job may already have finished inside start(); in that case the loop is not entered at
    // all.
    if (!outcome->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return *outcome;
}

} // namespace

KeyringSecretStore::KeyringSecretStore(int waitMs) : waitMs_(waitMs) {}

std::string KeyringSecretStore::Read(const std::string& key)
{
    // EntryNotFound counts as an answer: the key is remembered with no stored value, so later
    // reads return "" without asking the keyring again.
    if (keyringAnswers_ && !knownKeys_.count(key)) {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromUtf8(Service));
        job->setKey(QString::fromStdString(key));
        const JobOutcome outcome = RunJob(job, waitMs_);
        if (outcome.finished && outcome.error == QKeychain::NoError)
            known_.Write(key, outcome.text.toStdString());
        if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
            knownKeys_.insert(key);
        else
            keyringAnswers_ = false;
    }
    // Once the keyring has failed, even keys answered earlier read as empty.
    return keyringAnswers_ ? known_.Read(key) : std::string();
}

bool KeyringSecretStore::Write(const std::string& key, const std::string& value)
{
    if (!keyringAnswers_)
        return false;
    auto* job = new QKeychain::WritePasswordJob(QString::fromUtf8(Service));
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromStdString(value));
    const JobOutcome outcome = RunJob(job, waitMs_);
    if (!outcome.finished || outcome.error != QKeychain::NoError) {
        keyringAnswers_ = false;
        return false;
    }
    known_.Write(key, value);
    knownKeys_.insert(key);
    return true;
}

void InstallDesktopKeyring()
{
    // Static, so the store lives for the whole program. Reading the proxy password here pays the
    // possible wait once, at start-up.
    static KeyringSecretStore keyring;
    keyring.Read(ProxyPassword.key);
    SetDesktopKeyring(&keyring);
}

} // namespace kvnt
