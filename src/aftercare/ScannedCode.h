#pragma once
#include "values/Money.h"
#include "printing/QrCode.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kvnt {

// What a scanner sends is outside input: at most this many bytes make a scan.
inline constexpr std::size_t MaxScanBytes = 1024;

// The scanner's bytes as text: GBK (else UTF-8), blanks and line ends around
// it trimmed. Nothing for an overlong scan, one with control characters inside, or bytes that are
// neither GBK nor UTF-8.
std::optional<std::string> ScanText(const std::string& bytes);

// A long-form code as scanned (printed reversed and scrambled), restored and read: nothing when
// the restored text cannot be read.
std::optional<LongFormCode> ReadScannedLongForm(const std::string& scanned);

// The amount a scanned field carries (a verification-form field is zero-padded to 20 characters,
// a negative amount keeps its sign behind the zeros); nothing when it is no amount.
std::optional<Fen> ScannedAmount(const std::string& field);

} // namespace kvnt
