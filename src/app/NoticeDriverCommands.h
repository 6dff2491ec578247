#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLineTokens.h"
#include "app/JsonValues.h"
#include "core/KestraneAppDelegate.h"
#include "platform/sim/SimNotices.h"

namespace tarvel {

// The headless driver's commands of notices, opened files and URLs and service requests
// (`click-notice`, `open-files`, `open-url`, `service-text`, `service-files`,
// `service-url`, `service`), their event lines ("notice", "clickAction", "sound") and
// state keys ("notices", "growlNotificationNames", "sounds", "serviceReplaceString").
class NoticeDriverCommands {
 public:
  NoticeDriverCommands(KestraneAppDelegate& delegate, platform::SimNotices& simulated,
                       std::function<void(const Json&)> writeEvent);

  // The answer of one of these commands; none when the command is not one of them.
  std::optional<Json> handle(const std::string& command,
                             const std::vector<DriverArgument>& arguments);
  void addState(Json& state) const;

 private:
  Json clickNotice(const std::vector<DriverArgument>& arguments);
  Json service(const ServicePasteboard& pasteboard);

  KestraneAppDelegate& delegate_;
  platform::SimNotices& simulated_;
  std::function<void(const Json&)> writeEvent_;
};

// A notice as the driver shows it.
Json noticeJson(const platform::SimNoticeCenter::Shown& shown);

}  // namespace tarvel
