// 500 stored invoices rendered into one PDF (read, 2-D code drawn, boxes filled and painted)
// beside 500 PDF pages that hold only the same 2-D code pictures: pages per second and the ratio.
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "printing/PrintLayout.h"
#include "printing/ui/IssuePage.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Invoices copied into the store, and pages in each of the two PDFs.
constexpr int Pages = 500;
// The best time over these rounds is kept for each side.
constexpr int Rounds = 3;

// Copies of the general sample invoice, each with its own number and anti-counterfeit code.
std::vector<std::string> StoreInvoices(kvnt::LocalStore& store)
{
    // The same list serves as both the INSERT columns and the SELECT list, so every column is
    // copied from the sample row except the serial and the anti-counterfeit code, which get new
    // values.
    constexpr const char* Columns =
        "发票名称,发票种类代码,印刷发票代码,印刷发票号码,税务机关,加密码,机打发票代码,机打发票号码,金额小写,"
        "查询码,发票状态,纳税人流水号,纳税人名称,纳税人识别号,收款方标记,付款方名称,付款方证件号码,付款方标记,"
        "开票人,开票日期,征税情况,打印次数,记账状态,记账日期,广告语,金额大写,备注";
    // Reads the 打印调试 row whose serial is '1'; every copy takes its texts from that row.
    const std::string copyMain = std::string("INSERT INTO 网络发票开票记录主表(开票记录流水号,防伪码,") + Columns +
                                 ") SELECT :L, :F, " + Columns + " FROM 打印调试 WHERE 开票记录流水号='1'";
    // Each copied line's serial is the new invoice id followed by the sample line's serial minus
    // its first character, which keeps the line serials distinct across copies.
    const std::string copyLines =
        "INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额,备注) "
        "SELECT :L || substr(开票记录明细流水号, 2), :L, 项目名称, 金额, 备注 FROM 澜州省税收通用发票明细 "
        "WHERE 开票记录流水号='1'";
    std::vector<std::string> lsh;
    // One transaction around all 1 000 inserts, so the store commits once.
    store.Exec("BEGIN");
    for (int i = 0; i < Pages; ++i) {
        char id[16], code[32];
        // "B" and fourteen digits, 15 characters: i = 2 gives "B00000000000002"; the code for i =
        // 1 is 48221498 padded with zeros to 20 digits.
        std::snprintf(id, sizeof id, "B%014d", i);
        std::snprintf(code, sizeof code, "%020d", 48213579 + i * 7919);
        store.Exec(copyMain, {{":L", id}, {":F", code}});
        store.Exec(copyLines, {{":L", id}});
        lsh.emplace_back(id);
    }
    store.Exec("COMMIT");
    return lsh;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every invoice through the whole path into one PDF; keeps the code pictures for the bare side.
double RenderInvoices(kvnt::LocalStore& store, const kvnt::LoginContext& login, const std::vector<std::string>& lsh,
                      const std::string& file, std::vector<QImage>& codes)
{
    const kvnt::PrintLayout& layout = *kvnt::IssueLayoutFor(kvnt::kind::General);
    const auto start = std::chrono::steady_clock::now();
    // The writer is opened inside the timed span and the PDF is finished by painter.end(), so the
    // file write counts in the time.
    QPdfWriter writer(QString::fromStdString(file));
    kvnt::SetLayoutPage(writer, kvnt::LayoutPage(layout));
    QPainter painter(&writer);
    codes.clear();
    for (std::size_t i = 0; i < lsh.size(); ++i) {
        const kvnt::IssuePage issue =
            kvnt::OpenIssuePage(store, layout, lsh[i], kvnt::IssueTable::Issued, login, std::string());
        // The writer opens with one page already, so a new page is added only before each later
        // invoice.
        if (i > 0)
            writer.newPage();
        kvnt::PaintLayout(painter, issue.page, issue.boxes, issue.pictures);
        // The bare side then draws exactly the images this render produced.
        codes.push_back(issue.pictures.code);
    }
    painter.end();
    return Seconds(start);
}

// The same pictures, one a page, at the size the layout prints them, and nothing else.
double RenderPicturesOnly(const std::vector<QImage>& codes, const std::string& file)
{
    const kvnt::PrintLayout& layout = *kvnt::IssueLayoutFor(kvnt::kind::General);
    const auto start = std::chrono::steady_clock::now();
    QPdfWriter writer(QString::fromStdString(file));
    kvnt::SetLayoutPage(writer, kvnt::LayoutPage(layout));
    QPainter painter(&writer);
    // Converts millimetres into the writer's device units, so the box stays a 22.5 mm square
    // whatever DPI the writer reports.
    const double dotsPerMm = writer.logicalDpiX() / 25.4;
    const QRectF box(27.5 * dotsPerMm, 25.1 * dotsPerMm, 22.5 * dotsPerMm, 22.5 * dotsPerMm);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawImage(box, codes[i]);
    }
    painter.end();
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the benchmark run without a display unless the caller has chosen
    // a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvnt-print-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    kvnt::LoginContext login;
    login.ProgramDir = dir.string() + "/";
    const kvnt::SystemClock clock;
    kvnt::CreateDatabase(login.ProgramDir, kvnt::AppConfig(login.ProgramDir), clock, kvnt::RegisterKeyDevice);
    kvnt::LocalStore store;
    store.Open(login.ProgramDir + kvnt::LocalStore::FileName);
    const std::vector<std::string> lsh = StoreInvoices(store);

    // Starts far above any real time, so the first round's times always replace it.
    double ours = 1e9, bare = 1e9;
    std::vector<QImage> codes;
    for (int round = 0; round < Rounds; ++round) {
        ours = std::min(ours, RenderInvoices(store, login, lsh, (dir / "invoices.pdf").string(), codes));
        // Must follow RenderInvoices, since it draws the pictures that call has just collected.
        bare = std::min(bare, RenderPicturesOnly(codes, (dir / "pictures.pdf").string()));
    }
    std::printf("%d pages, best of %d rounds\n", Pages, Rounds);
    std::printf("stored invoices  : %8.1f pages/s  (%6.1f KiB PDF)\n", Pages / ours,
                std::filesystem::file_size(dir / "invoices.pdf") / 1024.0);
    std::printf("pictures only    : %8.1f pages/s  (%6.1f KiB PDF)\n", Pages / bare,
                std::filesystem::file_size(dir / "pictures.pdf") / 1024.0);
    // Above 1 means the full path takes longer per page than drawing the codes alone.
    std::printf("ratio (time ours / time bare): %.2f\n", ours / bare);
    store.Close();
    // The store is closed first, so the database file is no longer open when the folder is
    // removed.
    std::filesystem::remove_all(dir);
    return 0;
}
