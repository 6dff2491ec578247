// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xutil.h>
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
    std::ofstream(entryPath_) << "[Desktop Entry]\nType=Application\nName=Tarvel Probe\nExec=true\n"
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

// A window of another X client (its own connection), with a class and a process id.
class ForeignWindow {
 public:
  explicit ForeignWindow(const char* className) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 120, 80, 0, 0, 0);
    setClass(className);
    long pid = 999999;  // no such process: only the class describes it
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~ForeignWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  void setClass(const char* className) {
    XClassHint hint{const_cast<char*>("probe"), const_cast<char*>(className)};
    XSetClassHint(display_, window_, &hint);
    XSync(display_, False);
  }
  bool open() const { return display_ != nullptr; }

 private:
  Display* display_;
  Window window_ = 0;
};

std::optional<RunningApplication> applicationWithPid(const EwmhWorkspace& workspace, int pid) {
  for (const RunningApplication& application : workspace.runningApplications())
    if (application.processIdentifier == pid) return application;
  return std::nullopt;
}

// The list is read again only after the server announced a change: asking again costs no
// request, and a change another client made is in the very next answer, also before the
// main loop has dispatched its announcement.
TEST(EwmhWorkspace, FollowsAnnouncedChangesAndAsksNothingOtherwise) {
  SKIP_WITHOUT_DESKTOP();
  if (!windowManagerRunning()) GTEST_SKIP() << "no EWMH window manager";
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  EwmhWorkspace workspace;
  auto window = std::make_unique<ForeignWindow>("TarvelForeignOne");
  ASSERT_TRUE(window->open());
  ASSERT_TRUE(test::waitUntil([&] { return applicationWithPid(workspace, 999999).has_value(); }));
  EXPECT_EQ(applicationWithPid(workspace, 999999)->localizedName, "TarvelForeignOne");

  // The window manager goes on announcing the new window for a moment (its activation).
  auto askingCostsNothing = [&] {
    unsigned long start = NextRequest(display);
    workspace.runningApplications();
    workspace.runningApplications();
    return NextRequest(display) == start;
  };
  EXPECT_TRUE(test::waitUntil(askingCostsNothing));
  unsigned long before = NextRequest(display);

  window->setClass("TarvelForeignTwo");
  EXPECT_EQ(applicationWithPid(workspace, 999999)->localizedName, "TarvelForeignTwo");
  EXPECT_GT(NextRequest(display), before) << "the changed window was read again";

  window.reset();
  EXPECT_TRUE(test::waitUntil([&] { return !applicationWithPid(workspace, 999999); }));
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
