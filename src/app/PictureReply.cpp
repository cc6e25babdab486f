/*
 * Fills the hall's advertising slots from a getfppicinfo reply. Slot matches exact kind codes, and
 * LoadPictureReply trims each record, splits it on commas and trims both the code and the picture
 * text.
 */
#include "app/PictureReply.h"

#include "foundation/Helpers.h"

#include <vector>

namespace kvnt {

std::string* AdvertPictures::Slot(const std::string& kindCode)
{
    if (kindCode == "0000011")
        return &general;
    if (kindCode == "0002011")
        return &construction;
    if (kindCode == "0009011")
        return &realEstate;
    if (kindCode == "0003011")
        return &insuranceTwo;
    if (kindCode == "0003012")
        return &insuranceOne;
    return nullptr;
}

void LoadPictureReply(const std::string& reply, AdvertPictures& pictures)
{
    for (const std::string& record : SplitText(reply, '@')) {
        const std::vector<std::string> part = SplitText(Trim(record), ',');
        // Parts after the second are ignored, and a later record for the same code overwrites an
        // earlier one.
        if (part.size() < 2)
            continue;
        if (std::string* slot = pictures.Slot(Trim(part[0])))
            *slot = Trim(part[1]);
    }
}

} // namespace kvnt
