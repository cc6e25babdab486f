#pragma once
#include <string>

namespace kvnt {

class DataSet;
class LocalStore;

// What the hall reads from the tax key when it opens. Each read reports its own failure.
class HallKeyReads {
public:
    virtual ~HallKeyReads() = default;
    // The approval data (FPZL_DM, XKZS, DZZDJE, XKJE_LX, XKJE_ALL) into the dataset.
    virtual bool getNsrHdxx(DataSet& approval) = 0;
    // Marks the industries stored in the key as selectable in the local tables.
    virtual bool getHYXX(LocalStore& store) = 0;
    // Advert picture "1" to "5" as hexadecimal text; "" when the key has none.
    virtual std::string getAdPicture(const std::string& number) = 0;
};

} // namespace kvnt
