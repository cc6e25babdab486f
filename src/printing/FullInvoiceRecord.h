#pragma once
#include "printing/PrintLayout.h"
#include "printing/QrCode.h"

#include <string>

namespace kvnt {

class DataSet;

// The record a full-invoice layout draws: the server's copy of the invoice (its main row, every
// detail row, and NOM, the printed NO.) when it has a row; otherwise the fields decoded from an
// offline scan alone (FKF_MC, CXM, FWM, NSR_MC, JEXX, YS_FP_DM, YS_FP_HM, JD_FP_DM, JD_FP_HM,
// SWJG_DM, KP_RQ, and JEDX as JEXX in capitals): the other boxes and the status stamp stay empty.
LayoutRecord FullInvoiceRecord(const DataSet& serverMain, const DataSet& serverDetail);
LayoutRecord FullInvoiceRecord(const LongFormCode& offline, const std::string& scanned);

} // namespace kvnt
