#include "platform/linux/TrayItemState.h"

namespace tarvel::platform {

void applyTrayItemState(StatusBar& bar, const TrayItemState& state) {
  bar.setSendActionOn(state.sendActionOn);
  if (state.html)
    bar.setAttributedTitle(*state.html, state.htmlBaseURL, state.htmlPlainText);
  else
    bar.setTitle(state.title);
  bar.setToolTip(state.toolTip);
  bar.setImage(state.image);
  bar.setAlternateImage(state.alternateImage);
  bar.setMenu(state.menu);
}

}  // namespace tarvel::platform
