/*
 * Serves the public invoice verification page at /verify for both GET and POST. A request carrying
 * none of the form's fields gets the empty form. Otherwise the client address is charged against a
 * rate limiter, the fields go through CheckVerifyForm, and the invoice is looked up on a borrowed
 * database connection. The answer is shown above the form, refilled with what was typed. Rate
 * refusals answer 429, bad fields 400 and database failures 500. One VerifyPage, shared by both
 * routes, keeps the limiter's state across requests.
 */
#include "VerifyPage.h"

#include "HtmlText.h"
#include "RateLimiter.h"
#include "VerifyForm.h"

#include "foundation/DataSet.h"
#include "values/Money.h"
#include "server/DataPacket.h"

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

namespace kvnt::bureau {
namespace {

constexpr const char* HtmlType = "text/html; charset=utf-8";
// Ten attempts at once, then one every six seconds: enough for a buyer who mistypes, far too few
// to try numbers.
constexpr int Burst = 10;
// Also sent to a refused client as Retry-After, in seconds.
constexpr auto Refill = std::chrono::seconds(6);
constexpr std::size_t Addresses = 10000;

// Serves both as AnswerOf's fallback and as the marker that Find compares against.
constexpr const char* NotFound = "查无此发票";

// Field name and label; this order is the order of the form. Handle looks only at the names.
const char* const Fields[][2] = {
    {"code", "发票代码（12位数字）"}, {"number", "发票号码（8位数字）"}, {"date", "开票日期"}, {"amount", "金额（元）"}};

// What the page answers for the invoice's state FPZT: a void invoice (also one recovered), one
// reversed by a red-letter invoice (also recovered), and a real one, which a red-letter invoice
// itself is too.
const char* AnswerOf(const std::string& status)
{
    // Any status not listed, including an empty one, falls through to NotFound, so such an invoice
    // is shown as if it did not exist.
    if (status == "0" || status == "4")
        return "发票已作废";
    if (status == "2" || status == "6")
        return "发票已开具红字发票";
    if (status == "1" || status == "3" || status == "7")
        return "发票真实有效";
    return NotFound;
}

struct Answer {
    std::string text;
    std::string taxpayer, date, amount;  // empty: nothing found
};

// By its machine-printed code and number, which the bureau keeps once, and its date and total.
Answer Find(SqlConnection& db, const PaperInvoice& paper)
{
    // All four fields must match one stored row; the amount is bound as whole fen.
    const auto rows = db.Query("SELECT packet FROM invoices WHERE jd_fp_dm = :c AND jd_fp_hm = :h AND kp_rq = :d"
                               " AND jexx_fen = :f",
                               {{":c", paper.code}, {":h", paper.number}, {":d", paper.date}, {":f", paper.fen}});
    DataSet main, detail;
    // Only the first row is read. A packet that does not parse, or does not hold exactly one main
    // row, counts as not found.
    if (rows.empty() || !ReadTwoTablePacket(rows.front().Text("packet"), main, detail) || main.RowCount() != 1)
        return {NotFound, {}, {}, {}};
    const std::string text = AnswerOf(main.Text(0, "FPZT"));
    // An unknown state also hides the taxpayer, so the answer matches that of an invoice never
    // issued.
    if (text == NotFound)
        return {NotFound, {}, {}, {}};
    // The date and amount come from the typed fields, which matched the row; only the taxpayer's
    // name is read from the packet.
    return {text, main.Text(0, "NSR_MC"), paper.date, PlainFen(paper.fen)};
}

std::string Head(const char* title)
{
    return std::string("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>") +
           title +
           "</title><style>body{font-family:sans-serif;font-size:18px;margin:1em auto;max-width:32em;padding:0 1em}"
           "label{display:block;margin-top:1em}input,button{box-sizing:border-box;font-size:20px;width:100%;"
           "padding:.5em;margin-top:.3em}button{margin-top:1.2em}#answer{border:2px solid;padding:.5em 1em;"
           "margin:1em 0}#answer h2{margin:.3em 0}dt{font-weight:bold}dd{margin:0 0 .5em 0}"
           "#problem{color:#a00}</style></head><body>";
}

std::string AnswerHtml(const Answer& answer)
{
    // Every value is escaped with HtmlText, including names taken from stored packets.
    std::string html = "<section id=\"answer\"><h2 id=\"result\">" + HtmlText(answer.text) + "</h2>";
    // An empty taxpayer means no details list, as for NotFound.
    if (!answer.taxpayer.empty())
        html += "<dl><dt>开票单位</dt><dd id=\"taxpayer\">" + HtmlText(answer.taxpayer) +
                "</dd><dt>开票日期</dt><dd id=\"issued\">" + HtmlText(answer.date) +
                "</dd><dt>金额（元）</dt><dd id=\"total\">" + HtmlText(answer.amount) + "</dd></dl>";
    return html + "</section>";
}

// The form, with what was typed in it; above it an answer or what is wrong.
std::string FormPage(const httplib::Request& req, const std::string& above)
{
    std::string html = Head("网络发票查验") + "<h1>网络发票查验</h1>" + above +
                       "<form method=\"post\" action=\"/verify\">";
    for (const auto& [name, caption] : Fields) {
        const std::string id = name;
        // The date field uses the browser's date input. The amount gets a decimal keyboard and the
        // other fields a numeric one.
        const std::string kind = id == "date" ? "date" : "text";
        const std::string mode = id == "amount" ? "decimal" : "numeric";
        html += "<label for=\"" + id + "\">" + caption + "</label><input id=\"" + id + "\" name=\"" + id +
                "\" type=\"" + kind + "\" inputmode=\"" + mode + "\" required value=\"" +
                HtmlText(req.get_param_value(name)) + "\"" + (id == "amount" ? " placeholder=\"180.00\"" : "") + ">";
    }
    return html + "<button type=\"submit\">查验</button></form></body></html>";
}

class VerifyPage {
public:
    VerifyPage(Database& database, ClientAddressOf clientAddress)
        : database_(database), clientAddress_(std::move(clientAddress)), limiter_(Burst, Refill, Addresses)
    {
    }

    void Handle(const httplib::Request& req, httplib::Response& res)
    {
        // Only the presence of any field counts. A plain GET of the page is not charged to the
        // limiter.
        bool asked = false;
        for (const auto& field : Fields)
            asked = asked || req.has_param(field[0]);
        if (!asked)
            return res.set_content(FormPage(req, ""), HtmlType);
        // The limiter is charged before the fields are checked, so malformed attempts count too.
        if (!limiter_.Allow(clientAddress_(req), RateLimiter::Clock::now())) {
            res.status = 429;
            res.set_header("Retry-After", std::to_string(Refill.count()));
            return res.set_content(Head("查询过于频繁") + "<h1>查询过于频繁</h1><p>请稍后再试。</p></body></html>",
                                   HtmlType);
        }
        const auto checked = CheckVerifyForm(req.get_param_value("code"), req.get_param_value("number"),
                                             req.get_param_value("date"), req.get_param_value("amount"));
        // Bad fields answer 400 with the form and the message above it; no database connection is
        // taken.
        if (const auto* problem = std::get_if<std::string>(&checked)) {
            res.status = 400;
            return res.set_content(FormPage(req, "<p id=\"problem\">" + HtmlText(*problem) + "</p>"), HtmlType);
        }
        try {
            // The lease lives only inside the try. A failure in Borrow or in the query ends as a
            // 500 page, with the details written only to stderr.
            const Database::Lease connection = database_.Borrow();
            res.set_content(FormPage(req, AnswerHtml(Find(*connection, std::get<PaperInvoice>(checked)))), HtmlType);
        } catch (const std::exception& e) {
            std::cerr << "kvnt-bureau: verification failed: " << e.what() << std::endl;
            res.status = 500;
            res.set_content(Head("暂时无法查验") + "<h1>暂时无法查验</h1><p>请稍后再试。</p></body></html>", HtmlType);
        }
    }

private:
    Database& database_;
    ClientAddressOf clientAddress_;
    RateLimiter limiter_;
};

} // namespace

void RegisterVerifyPage(httplib::Server& http, Database& database, ClientAddressOf clientAddress)
{
    // Held in a shared_ptr, so the GET and POST handlers share one page and one limiter.
    auto page = std::make_shared<VerifyPage>(database, std::move(clientAddress));
    const auto handle = [page](const httplib::Request& req, httplib::Response& res) { page->Handle(req, res); };
    http.Get("/verify", handle);
    http.Post("/verify", handle);
}

} // namespace kvnt::bureau
