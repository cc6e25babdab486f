#pragma once
#include <optional>
#include <string>

namespace kvnt {

class DataSet;

// What the hall reads from the tax key when it opens. Each read reports nothing itself; a
// failed read answers false or none.
class HallKeyReads {
public:
    virtual ~HallKeyReads() = default;
    // The approval data (FPZL_DM, XKZS, DZZDJE, XKJE_LX, XKJE_ALL) into the dataset.
    virtual bool getNsrHdxx(DataSet& approval) = 0;
    // The industries stored in the key, in the grammar of XHHYDM.
    virtual std::optional<std::string> getHYXX() = 0;
    // Advert picture 1 to 4 as hexadecimal text.
    virtual std::optional<std::string> getAdPicture(int index) = 0;
};

} // namespace kvnt
