#pragma once
// The pop-up stage: the card filled from what the engine shows, the
// countdown, and the "Target reached!" view. The chime, the confetti and the
// bottom-sheet layout are the page's; the core only asks for them.

#include <string>

#include "engine/ports.h"
#include "screens/view/view_tree.h"

namespace sm::screens {

void fillStage(view::ViewTree& tree, const PopupView& v);
void stageCountdown(view::ViewTree& tree, const std::string& text, bool startShown);
void stageMilestone(view::ViewTree& tree, const std::string& title, const std::string& text);
void hideStage(view::ViewTree& tree);

}  // namespace sm::screens
