/*
 * Both skin operations accept their arguments and do nothing at all.
 */
#include "ui/skin/skin.h"

namespace vantrel {

void AttachSkin(int, int) {}

void AdjustSkinColour(int, int) {}

}  // namespace vantrel
