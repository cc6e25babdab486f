#pragma once
#include "foundation/PasswordHash.h"

namespace kvnt::bureau {

using kvnt::PasswordHash;

} // namespace kvnt::bureau
