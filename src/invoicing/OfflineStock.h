#pragma once
#include "values/Money.h"

#include <string>

namespace kvnt {

class DataSet;
class ErrorLog;

// The tax key's stock and issued totals, as the offline stock and limit view reads them. Each
// read reports its own failure.
class OfflineKeyReads {
public:
    virtual ~OfflineKeyReads() = default;
    // The key's stock rows (SL, QSHM, ZZHM, FP_MC, FP_DM) into the dataset.
    virtual bool getJCXX(DataSet& stock) = 0;
    // Selector "1": the total issued offline; "2": the further total counted only against the
    // total limit. Yuan as text; "" on failure.
    virtual std::string getLXKKJE(const std::string& kind, const std::string& selector) = 0;
};

// The amount still available offline for a kind (lxKKJe): the smaller of XKJE_LX - a and
// XKJE_ALL - b - a, with a the total issued offline and b the further total; 0 when any of the
// four is no amount.
Fen lxKKJe(OfflineKeyReads& keys, const std::string& kind, const std::string& XKJE_ALL, const std::string& XKJE_LX);

// The offline stock and limit grids: the key's stock into `stock`, and into `limits` one row per
// approval row (FP_MC the kind's name, KKJE what lxKKJe leaves, DZZD_JE the row's DZZDJE). A
// failure while filling the limits is logged ("JCSPXXUnit", "离线显示限开金额异常，：") and leaves
// them empty.
void LoadOfflineStockView(OfflineKeyReads& keys, const DataSet& approval, DataSet& stock, DataSet& limits,
                          const ErrorLog& log);

} // namespace kvnt
