#pragma once
#include "printing/Bmp.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kvnt {

class DataSet;

// The picture that the issue layouts print as the 2-D code; each drawing replaces it.
inline constexpr const char* CodeImageFile = "temp.bmp";

// The QR symbol of the text's GBK bytes in byte mode (error correction M, quiet zone of four
// modules), each module `moduleSize` pixels square. Throws std::runtime_error when the text has
// no GBK form, is empty or is too long for a QR symbol.
MonoImage QrImage(const std::string& text, int moduleSize = 8);

// Writes the code of the text as programDir + "temp.bmp" and returns the picture. Callers print
// the returned picture, never the file read back: another program on the same folder may
// replace the file at any moment. Throws std::runtime_error as QrImage does, or when the file
// cannot be written.
MonoImage DrawCode(const std::string& text, const std::string& programDir);

// The verification form: ten fields joined by "|", built from the server's record of a
// verified invoice and read back from a scanned text.
struct VerificationCode {
    std::string JD_FP_DM;
    std::string JD_FP_HM;
    std::string YS_FP_DM;
    std::string YS_FP_HM;
    std::string FWM;
    std::string FPZL_DM;
    std::string FKF_ZJHM;  // twenty characters once composed
    std::string JEXX;      // twenty characters once composed
    std::string KP_RQ;
    std::string NSRLSH;
};

// Fields 7 and 8 left-padded with "0" to exactly 20 characters (a longer value keeps its last
// 20), then all ten joined by "|".
std::string ComposeVerificationCode(const VerificationCode& fields);
// The ten fields from the first row of the server's main record, by column name.
VerificationCode VerificationCodeOf(const DataSet& mainRecord);

// Scanned texts of this many characters or more are the long (scrambled) form.
inline constexpr std::size_t LongFormMinChars = 161;
bool IsLongFormText(const std::string& scanned);
// A scanned text of the short form: exactly ten "|"-separated fields, else nothing.
std::optional<VerificationCode> ReadVerificationCode(const std::string& scanned);

// The fields of a long-form code once it has been unscrambled.
struct LongFormCode {
    std::string FKF_MC;
    std::string NSR_MC;
    std::string JEXX;
    std::string YS_FP_DM;
    std::string YS_FP_HM;
    std::string JD_FP_DM;
    std::string JD_FP_HM;
    std::string CXM;
    std::string SWJG_DM;
    std::string IssueDate;  // yyyymmdd, as the server query takes it
    std::string KP_RQ;      // yyyy-mm-dd
    std::string FPZL_DM;    // "" when the kind number names no kind
};

// Reads the unscrambled text "names|...@@fixed columns". Nothing when "@@" is missing or the
// fixed part is shorter than its 80 characters.
std::optional<LongFormCode> ReadLongFormCode(const std::string& restored);
// "1" to "8" (leading zeros allowed) give the kind code; anything else "".
std::string KindOfLongFormNumber(const std::string& number);

} // namespace kvnt
