/*
 * Turns raw scanner bytes into text and reads scanned fields. ScanText checks and decodes a scan,
 * ReadScannedLongForm undoes the long form's reversal and scrambling before parsing, and
 * ScannedAmount pulls out a signed amount.
 */
#include "aftercare/ScannedCode.h"

#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"
#include "taxkey/CodeScrambler.h"

#include <algorithm>

namespace kvnt {
namespace {

bool HasControl(const std::string& text)
{
    // Only bytes below 0x20 and DEL count, so the high bytes of GBK or UTF-8 characters pass.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

} // namespace

std::optional<std::string> ScanText(const std::string& bytes)
{
    // The limit applies to the raw bytes before trimming, so surrounding blanks count toward
    // MaxScanBytes.
    if (bytes.size() > MaxScanBytes)
        return std::nullopt;
    const std::string trimmed = Trim(bytes);
    if (trimmed.empty() || HasControl(trimmed))
        return std::nullopt;
    try {
        return GbkToUtf8(trimmed);
    } catch (const std::exception&) {
        // GBK decoding is tried first; only when it throws is the trimmed text kept as it stands,
        // and then only if it is valid UTF-8.
        if (IsValidUtf8(trimmed))
            return trimmed;
        return std::nullopt;
    }
}

std::optional<LongFormCode> ReadScannedLongForm(const std::string& scanned)
{
    // The printed form is reversed byte by byte, so the bytes are turned back before unscrambling.
    std::string unreversed(scanned.rbegin(), scanned.rend());
    std::string restored;
    try {
        restored = GbkToUtf8(splitAntiCounterfeitCode(unreversed));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ReadLongFormCode(restored);
}

std::optional<Fen> ScannedAmount(const std::string& field)
{
    // The parse starts at the first "-", so zeros padding in front of a negative amount are
    // skipped; without a minus sign, the whole field goes to ParseFen.
    const std::size_t minus = field.find('-');
    return ParseFen(minus == std::string::npos ? field : field.substr(minus));
}

} // namespace kvnt
