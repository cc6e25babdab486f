#pragma once
#include "aftercare/AftercarePorts.h"
#include "printing/PrintLayout.h"

#include <string>

namespace kvnt {

class DataSet;

// What the verification window shows for one scan: nothing, or the preview of the invoice drawn
// whole by its full-invoice layout.
struct VerificationView {
    bool preview = false;
    const PrintLayout* layout = nullptr;
    LayoutRecord record;
    std::string codeText;    // drawn as the layout's 2-D code
    std::string comparison;  // the scanned fields against the server's record; "" offline
};

// The verification window without its widgets: reads a scanned code (verification or long form),
// asks the bureau (vfpinfo) unless it scans offline, and reports on the information lines.
class ScanVerification {
public:
    static constexpr const char* FakeText = "■此张发票很可能是假发票，请进一步核实。";

    explicit ScanVerification(AftercarePorts ports) : p_(ports) {}

    // The scanner's bytes; offline: no server, the long form shows what its code holds.
    VerificationView Verify(const std::string& scannedBytes, bool offline);

private:
    VerificationView VerifyShort(const std::string& text);
    VerificationView VerifyLong(const std::string& text, bool offline);
    // vfpinfo into the datasets; false (after its lines) when the bureau gave no answer.
    void Query(const std::string& kind, const std::string& code, const std::string& number,
               const std::string& date, DataSet& main, DataSet& detail);
    VerificationView Fake() const;
    void Line(const std::string& text) const;

    AftercarePorts p_;
};

// The scanned fields a machine compares with the server's record.
struct ScannedFields {
    std::string FWM, JD_FP_DM, JD_FP_HM, YS_FP_DM, YS_FP_HM, JEXX, KP_RQ;
};
// "比对结果：一致", or "比对结果：" and the fields that differ joined by "、", then "与服务器记录不一致".
std::string CompareWithRecord(const ScannedFields& scanned, const DataSet& serverMain);
// Whether the scanned anti-counterfeit code is the one the bureau keeps for the invoice.
bool SameAntiCounterfeitCode(const ScannedFields& scanned, const DataSet& serverMain);

} // namespace kvnt
