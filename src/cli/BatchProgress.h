#pragma once
#include "foundation/Prompter.h"
#include "invoicing/BatchIssuing.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace kvnt::cli {

// How far a batch is, on stderr: on a terminal a bar redrawn in place, with the messages printed
// above it; otherwise one plain line per invoice. It is also the batch's prompter: warnings and
// failure lines are shown (while the batch runs, with the invoice they came with); the progress
// lines of each exchange are left to the bar.
class BatchProgress final : public Prompter {
public:
    BatchProgress(std::ostream& out, bool terminal, std::size_t total);

    // The invoices are being issued.
    void Start();
    // An invoice is settled.
    void Settled(const BatchInvoice& invoice, const BatchOutcome& outcome);
    // The run has ended: the bar's line is closed.
    void Finish();

    void ShowPlain(const std::string& text) override { Message("", text); }
    void ShowInfo(const std::string& text) override { Message("提示：", text); }
    void ShowWarning(const std::string& text) override { Message("警告：", text); }
    void ShowError(const std::string& text) override { Message("错误：", text); }
    void ShowSystemWarning(const std::string& text) override { Message("警告：", text); }
    bool AskConfirm(const std::string&) override { return true; }  // the batch was confirmed as a whole
    std::string AskInput(const std::string& prompt) override;
    void InfoLine(const std::string& text) override;

    std::size_t issued = 0;       // now or before
    std::size_t notIssued = 0;

private:
    void Message(const char* kind, const std::string& text);
    void Print(const std::string& line);
    void Draw();

    std::ostream& out_;
    bool terminal_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool drawn_ = false;
    bool running_ = false;
    std::vector<std::string> held_;  // messages of the invoice in progress
};

} // namespace kvnt::cli
