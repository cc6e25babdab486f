#include "taxkey/KeyTexts.h"
#include "taxkey/OfflineUpload.h"

#include <cstddef>
#include <cstdint>
#include <string>

// A record as the key gives it to the upload: read completely into the data sets, or refused
// with KeyTextError and nothing left behind.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kvnt;
    const std::string text(reinterpret_cast<const char*>(data), size);
    UploadDataSets sets;
    std::size_t lines = 0;
    try {
        AppendUploadRecord(sets, text);
    } catch (const KeyTextError&) {
        if (sets.main.RowCount() != 0 || !sets.serials.empty())
            __builtin_trap();
        return 0;
    }
    for (const DataSet& detail : sets.details)
        lines += detail.RowCount();
    if (sets.main.RowCount() != 1 || sets.serials.size() != 1 || (lines > 0 && !UploadDetailOf(sets.main.Text(0, "FPZL_DM"))))
        __builtin_trap();
    return 0;
}
