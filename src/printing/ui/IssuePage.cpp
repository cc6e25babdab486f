/*
 * Opens an issue layout on one stored invoice and puts it on paper or into a PDF. OpenIssuePage
 * loads the record, fills the layout's boxes and, when the record has a main part, adds the 2-D
 * code and advert pictures. PrintIssuePage paints that page onto a device whose page is already
 * set. WriteIssuePdf first sets the layout's paper on a PDF writer and then paints through
 * PrintIssuePage.
 */
#include "printing/ui/IssuePage.h"

#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "printing/QrCode.h"
#include "printing/ui/QrPicture.h"

#include <QByteArray>
#include <QPainter>
#include <QPdfWriter>

#include <stdexcept>

namespace kvnt {

IssuePage OpenIssuePage(LocalStore& store, const PrintLayout& layout, const std::string& kpjlLsh, IssueTable table,
                        const LoginContext& login, const std::string& advertHex)
{
    const LayoutRecord record = LoadIssueRecord(store, layout, kpjlLsh, table, login);
    IssuePage out{LayoutPage(layout), FillLayout(layout, record), {}};
    // Without a main record both pictures stay null, and PaintLayout skips null pictures, so only
    // the bare form is printed.
    if (!record.hasMain)
        return out;
    // Printed from memory: "temp.bmp" may already hold another program's code.
    out.pictures.code = ToQImage(DrawCode(record.main.at("防伪码"), login.ProgramDir));
    const std::string advert = HexToBytes(advertHex);
    // Advert bytes that do not load as an image give a null QImage, which PaintLayout leaves out.
    out.pictures.advert = QImage::fromData(QByteArray(advert.data(), static_cast<qsizetype>(advert.size())));
    return out;
}

void PrintIssuePage(QPagedPaintDevice& device, const IssuePage& issue)
{
    QPainter painter;
    // Both begin and end are checked, so a device that fails to start or to finish raises an
    // exception instead of returning normally.
    if (!painter.begin(&device))
        throw std::runtime_error("printing could not start");
    PaintLayout(painter, issue.page, issue.boxes, issue.pictures);
    if (!painter.end())
        throw std::runtime_error("printing did not finish");
}

void WriteIssuePdf(const IssuePage& issue, const std::string& file)
{
    QPdfWriter writer(QString::fromStdString(file));
    writer.setCreator(QStringLiteral("kvnt"));
    // The page is set before painting because PaintLayout places the boxes using the device's
    // resolution and the page margins.
    if (!SetLayoutPage(writer, issue.page))
        throw std::runtime_error("the PDF refuses the page size of " + std::string(issue.page.layout->name));
    PrintIssuePage(writer, issue);
}

} // namespace kvnt
