#pragma once

#include "platform/sim/SimNoticeCenter.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspaceActions.h"

namespace tarvel::platform {

// The simulated desktop's notice server, sounds and notice click actions.
struct SimNotices {
  explicit SimNotices(SimDesktop& desktop) : actions(desktop) {}
  void setRunLoop(RunLoop* loop) {
    center.setRunLoop(loop);
    sounds.setRunLoop(loop);
  }
  SimNoticeCenter center;
  SimSoundPlayer sounds;
  SimWorkspaceActions actions;
};

}  // namespace tarvel::platform
