/*
 * The one box shown for every function this installation does not offer.
 */
#include "foundation/Prompter.h"

namespace kvnt {

void ShowNotOpened(Prompter& prompter)
{
    prompter.ShowInfo("该功能未开通");
}

} // namespace kvnt
