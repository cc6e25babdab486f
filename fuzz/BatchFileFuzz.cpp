// Any bytes as a batch file in each of its formats: the reader returns invoices or throws
// SheetError (anything else escaping is a fault); every invoice has an ID and at least one row,
// and one that can be issued as it stands has exactly its kind's number of lines.
#include "invoicing/BatchFile.h"
#include "values/InvoiceKind.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (kvnt::BatchFormat format : {kvnt::BatchFormat::Xlsx, kvnt::BatchFormat::Csv, kvnt::BatchFormat::JsonLines}) {
        kvnt::BatchFile file;
        try {
            file = kvnt::ParseBatchFile(bytes, format);
        } catch (const kvnt::SheetError&) {
            continue;
        }
        for (const kvnt::BatchInvoice& invoice : file.invoices) {
            if (invoice.id.empty() || invoice.rows.empty())
                __builtin_trap();
            const kvnt::InvoiceKind* kind = kvnt::FindKind(invoice.draft.FPZL_DM);
            if (invoice.problem.empty() &&
                (!kind || invoice.draft.lines.size() != static_cast<std::size_t>(kind->maxLines)))
                __builtin_trap();
        }
    }
    return 0;
}
