#pragma once
#include <string>

namespace kvnt {

struct InvoiceKind;

// Prints a stored invoice with the kind's issue layout straight to the printer, and draws the
// 2-D code of an anti-counterfeit code. Issuing calls it; the printer of the windows implements it.
class InvoicePrinter {
public:
    virtual ~InvoicePrinter() = default;
    // True when the invoice went to the printer; a printer that is missing reports itself.
    virtual bool PrintIssuedInvoice(const InvoiceKind& kind, const std::string& kpjlLsh) = 0;
};

// Until print layouts exist: prints nothing and answers so, so that no caller counts an
// invoice as printed.
class NotPrintingInvoicePrinter final : public InvoicePrinter {
public:
    bool PrintIssuedInvoice(const InvoiceKind&, const std::string&) override { return false; }
};

} // namespace kvnt
