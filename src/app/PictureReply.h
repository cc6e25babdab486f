#pragma once
#include <string>

namespace kvnt {

// The advertising pictures of the hall, one hexadecimal text per invoice kind.
struct AdvertPictures {
    std::string general;        // 0000011
    std::string construction;   // 0002011
    std::string realEstate;     // 0009011
    std::string insuranceTwo;   // 0003011
    std::string insuranceOne;   // 0003012

    // The slot of a kind code; nullptr for any other code.
    std::string* Slot(const std::string& kindCode);
};

// The getfppicinfo reply: records separated by "@", each "kind code,picture hex". A record
// without a comma is skipped, one of another kind ignored; slots not named keep their text.
void LoadPictureReply(const std::string& reply, AdvertPictures& pictures);

} // namespace kvnt
