#pragma once

// The skin binding. The window takes its look from the desktop's own style here, so both
// operations keep their place in start-up and do nothing.

namespace vantrel {

// Hue -180..180 and the second adjustment -100..100; a value not given counts as 0.
void AttachSkin(int hue = 0, int adjustment = 0);
void AdjustSkinColour(int hue, int adjustment);

}  // namespace vantrel
