#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/KeyTexts.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

template <class Read>
void Tolerate(Read read)
{
    try {
        read();
    } catch (const kvnt::KeyTextError&) {
    }
}

} // namespace

// Every text the tax key gives or takes. A reader either reads or throws KeyTextError; what it
// read writes back as the text it came from, or reads again as the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvnt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tolerate([&] { ReadKeyTaxpayerInfo(text); });
    Tolerate([&] { ReadKeyApprovalRows(text); });
    Tolerate([&] {
        for (const KeyStockRow& row : ReadKeyStockRows(text))
            Tolerate([&] { StockCount(row); });
    });
    Tolerate([&] { ReadRecordSerials(text); });
    Tolerate([&] { ReadKeyCodes(text); });
    Tolerate([&] { ReadIssuedTotals(text); });
    Tolerate([&] { ReadKeyOnlineRecord(text); });
    Tolerate([&] {
        const auto industries = ReadIndustryList(text);
        const auto again = ReadIndustryList(WriteIndustryList(industries));
        if (again.size() != industries.size())
            __builtin_trap();
    });
    Tolerate([&] {
        if (WriteKeyInvoiceRecord(ReadKeyInvoiceRecord(text)) != CleanKeyText(text))
            __builtin_trap();
    });
    Tolerate([&] {
        const std::string written = WriteFormattedKeyData(ReadFormattedKeyData(text));
        if (WriteFormattedKeyData(ReadFormattedKeyData(written)) != written)
            __builtin_trap();
    });
    return 0;
}
