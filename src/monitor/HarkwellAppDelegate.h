#pragma once

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/BusSignalQueue.h"
#include "platform/linux/BusNameOwners.h"
#include "platform/linux/BusSignalNotification.h"

namespace tarvel::monitor {

// Shows every notification broadcast on the session bus and, when it can be reached, the
// system bus, mapped as Tarvel maps signals to distributed notifications: in a window's
// text view, or as JSON lines on standard output.
class HarkwellAppDelegate {
 public:
  // Without a window, JSON lines go to `out`.
  HarkwellAppDelegate(bool dontPrintSameNotification, std::FILE* out);
  ~HarkwellAppDelegate();

  // Creates `checkedDic`, the window (unless writing JSON lines) and starts listening;
  // false when no bus can be reached.
  bool applicationDidFinishLaunching();
  // Decides and shows one notification.
  void allDistributedNotifications(const platform::BusNotification& notification);
  // The text of one window entry.
  static std::string entryText(const platform::BusNotification& notification);
  // One JSON line {"name", "object", "userInfo"}.
  static std::string jsonLine(const platform::BusNotification& notification);
  void flush();
  // Called once, with errno's value, when the JSON lines can no longer be written (a
  // closed pipe, a full disk).
  std::function<void(int error)> outputFailed;
  // Shows what is still queued and flushes: the program ends.
  void applicationWillTerminate();

  GtkWidget* window = nullptr;
  GtkWidget* textView = nullptr;

 private:
  void drain(std::vector<QueuedSignal>& batch);
  void appendText(const std::string& text);

  bool dontPrintSameNotification_;
  std::FILE* out_;
  bool outputFailed_ = false;
  std::map<std::string, std::string> checkedDic_;
  std::unique_ptr<BusSignalQueue> queue_;
  std::map<std::string, std::unique_ptr<platform::BusNameOwners>> owners_;  // by bus
  std::string pendingText_;  // window entries of this loop turn
  GtkTextTag* fontTag_ = nullptr;
};

}  // namespace tarvel::monitor
