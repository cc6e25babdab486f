/*
 * Shows a batch's progress on one stream and acts as its prompter. Start opens the run, each
 * Settled counts an invoice, prints its line and then the messages held meanwhile, and Finish
 * closes the bar's line. While running, Message keeps prompter text in held_ for the next Settled;
 * otherwise it prints at once. On a terminal, Print wipes a drawn bar first and Draw puts it back.
 */
#include "cli/BatchProgress.h"

#include "cli/BatchReport.h"

namespace kvnt::cli {
namespace {

constexpr std::size_t BarWidth = 30;
constexpr const char* ClearLine = "\r\033[K";

} // namespace

BatchProgress::BatchProgress(std::ostream& out, bool terminal, std::size_t total)
    : out_(out), terminal_(terminal), total_(total)
{
}

void BatchProgress::Start()
{
    running_ = true;
    if (terminal_)
        Draw();
}

void BatchProgress::Settled(const BatchInvoice& invoice, const BatchOutcome& outcome)
{
    ++done_;
    const bool issued = outcome.result == BatchOutcome::Result::Issued ||
                        outcome.result == BatchOutcome::Result::IssuedBefore;
    issued ? ++this->issued : ++notIssued;
    std::string line = "ID " + invoice.id + "：" + ResultText(outcome.result);
    if (issued)
        line += " " + outcome.JD_FP_DM + " " + outcome.JD_FP_HM;
    if (!outcome.reason.empty())
        line += " " + outcome.reason;
    // A reason repeats the complaint it came from.
    const std::vector<std::string> held = std::move(held_);
    held_.clear();
    // Off a terminal every invoice gets a numbered line; on one, only invoices not issued do, and
    // the bar counts the rest.
    if (!terminal_)
        Print("[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + line);
    else if (!issued)
        Print(line);
    // An invoice not issued skips held messages that contain its reason, since its result line
    // already shows it; an issued one shows them all.
    for (const std::string& message : held)
        if (issued || message.find(outcome.reason) == std::string::npos)
            Print("ID " + invoice.id + "：" + message);
    if (terminal_)
        Draw();
}

void BatchProgress::Finish()
{
    running_ = false;
    if (terminal_ && drawn_)
        out_ << std::endl;
    drawn_ = false;
}

std::string BatchProgress::AskInput(const std::string& prompt)
{
    Message("输入：", prompt + " (命令行不能输入，取消)");
    return {};
}

void BatchProgress::InfoLine(const std::string& text)
{
    // Only lines that begin with ■ are shown; other progress lines are left to the bar.
    if (text.rfind("■", 0) == 0)
        Message("", text);
}

void BatchProgress::Message(const char* kind, const std::string& text)
{
    if (running_)
        held_.push_back(kind + text);
    else
        Print(kind + text);
}

void BatchProgress::Print(const std::string& line)
{
    if (terminal_ && drawn_)
        out_ << ClearLine;
    out_ << line << std::endl;
    drawn_ = false;
}

void BatchProgress::Draw()
{
    // With 8 invoices and 3 done, 3*30/8 gives 11 '#' and 19 '-'; zero invoices show a full bar
    // and avoid dividing by zero.
    const std::size_t filled = total_ == 0 ? BarWidth : done_ * BarWidth / total_;
    out_ << ClearLine << "[" << std::string(filled, '#') << std::string(BarWidth - filled, '-') << "] " << done_
         << "/" << total_ << "  已开具 " << issued << "  未开具 " << notIssued << std::flush;
    drawn_ = true;
}

} // namespace kvnt::cli
