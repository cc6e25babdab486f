/*
 * Feeds arbitrary bytes to LoadPictureReply as a picture reply, then traps if any non-empty
 * picture text it filled is not found inside that reply. The bytes are kept whole, embedded zero
 * bytes included, because the length is passed along with them.
 */
#include "app/PictureReply.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    kvnt::AdvertPictures pictures;
    kvnt::LoadPictureReply(reply, pictures);
    // A picture text is always a part of the reply.
    for (const std::string* slot : {&pictures.general, &pictures.construction, &pictures.realEstate,
                                    &pictures.insuranceTwo, &pictures.insuranceOne})
        if (!slot->empty() && reply.find(*slot) == std::string::npos)
            __builtin_trap();
    return 0;
}
