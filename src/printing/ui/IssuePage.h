#pragma once
#include "printing/IssueRecord.h"
#include "printing/LayoutPage.h"
#include "printing/ui/LayoutRenderer.h"

#include <string>
#include <vector>

class QPagedPaintDevice;

namespace kvnt {

class LocalStore;
struct LoginContext;

// An issue layout opened on one stored invoice, ready to paint.
struct IssuePage {
    LayoutPage page;
    std::vector<FilledBox> boxes;
    LayoutPictures pictures;
};

// Reads the invoice (or the sample of the print adjustment), draws its anti-counterfeit code
// into "temp.bmp" of the program folder right before it is printed, and keeps the pictures.
// A layout without a stored record prints the bare form. Throws StoreError, or
// std::runtime_error when the code cannot be drawn.
IssuePage OpenIssuePage(LocalStore& store, const PrintLayout& layout, const std::string& kpjlLsh, IssueTable table,
                        const LoginContext& login, const std::string& advertHex);

// Paints the page onto a printer or a PDF whose page is set already. Throws std::runtime_error
// when the device does not start or finish.
void PrintIssuePage(QPagedPaintDevice& device, const IssuePage& issue);
// The page as a one-page PDF of the layout's paper. Throws std::runtime_error when it cannot be written.
void WriteIssuePdf(const IssuePage& issue, const std::string& file);

} // namespace kvnt
