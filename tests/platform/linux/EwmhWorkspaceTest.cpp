// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
// clang-format on
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/EwmhWorkspace.h"
#include "platform/linux/X11Properties.h"

namespace tarvel::platform {
namespace {

bool windowManagerRunning() {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  return readCardinal(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
      .has_value();
}

// A window of this process, whose class a desktop entry in a private data folder names.
class EwmhWorkspaceWithWindow : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    if (!windowManagerRunning()) GTEST_SKIP() << "no EWMH window manager";
    dataHome_ =
        std::filesystem::temp_directory_path() / ("tarvel-ewmh-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataHome_ / "applications");
    entryPath_ = dataHome_ / "applications" / "org.example.TarvelProbe.desktop";
    std::ofstream(entryPath_)
        << "[Desktop Entry]\nType=Application\nName=Tarvel Probe\nExec=true\n"
           "StartupWMClass=TarvelProbe\n";
    // GIO reads the data folders once per process, at its first look at desktop entries,
    // and drops entries whose Exec program is not on PATH (hence "true").
    g_setenv("XDG_DATA_HOME", dataHome_.c_str(), TRUE);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(window_), "tarvelprobe", "TarvelProbe");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 100);
    gtk_widget_show(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    if (!dataHome_.empty()) std::filesystem::remove_all(dataHome_);
  }

  std::optional<RunningApplication> ownApplication(const EwmhWorkspace& workspace) {
    for (const RunningApplication& application : workspace.runningApplications())
      if (application.processIdentifier == static_cast<int>(::getpid())) return application;
    return std::nullopt;
  }

  std::filesystem::path dataHome_;
  std::filesystem::path entryPath_;
  GtkWidget* window_ = nullptr;
};

TEST_F(EwmhWorkspaceWithWindow, ListsThisProcessByItsDesktopEntryAndSeesItActive) {
  EwmhWorkspace workspace;
  ASSERT_TRUE(test::waitUntil([&] {
    auto application = ownApplication(workspace);
    return application && application->active;
  })) << "the probe window never became the active client";
  RunningApplication application = *ownApplication(workspace);
  EXPECT_EQ(application.localizedName, "Tarvel Probe");
  EXPECT_EQ(application.bundleIdentifier, "org.example.TarvelProbe");
  EXPECT_EQ(application.bundlePath, entryPath_.string());
  // Only one application per process, and only one active.
  int own = 0, active = 0;
  for (const RunningApplication& each : workspace.runningApplications()) {
    own += each.processIdentifier == static_cast<int>(::getpid());
    active += each.active;
  }
  EXPECT_EQ(own, 1);
  EXPECT_EQ(active, 1);

  gtk_widget_destroy(window_);
  window_ = nullptr;
  EXPECT_TRUE(test::waitUntil([&] { return !ownApplication(workspace); }));
}

TEST(EwmhWorkspace, CurrentApplicationIsWhatTheHostSets) {
  SKIP_WITHOUT_DESKTOP();
  EwmhWorkspace workspace;
  RunningApplication self;
  self.localizedName = "Counter";
  self.processIdentifier = 42;
  workspace.setCurrentApplication(self);
  EXPECT_EQ(workspace.currentApplication(), self);
}

}  // namespace
}  // namespace tarvel::platform
