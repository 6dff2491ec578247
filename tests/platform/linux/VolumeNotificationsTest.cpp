// gtest comes before the X11 headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <gio/gio.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/linux/DesktopTestSupport.h"
#include "platform/linux/DesktopWorkspaceNotificationCenter.h"

// A mount with a name and a root folder, and a volume monitor that lists the mounts it is
// given: stand-ins for GIO's, whose unix-mount monitor gives no pre-unmount signal for a
// plain umount and never renames a mounted volume.
struct TestMount {
  // GObject casts between instance and parent pointers, so the parent has to be the first member.
  GObject parent;
  // Both strings are copies owned by the mount and freed in its finalizer.
  char* name;
  char* root;
};
struct TestMountClass {
  GObjectClass parent;
};
// Declared ahead because the type definition below names it before its body appears.
static void test_mount_iface_init(GMountIface* iface);
// The macro generates test_mount_get_type and test_mount_parent_class and finds the init functions
// by their names. GObject zeroes a new instance, so name and root are null until newMount sets
// them.
G_DEFINE_TYPE_WITH_CODE(TestMount, test_mount, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_MOUNT, test_mount_iface_init))
static void test_mount_init(TestMount*) {}
// Runs when the last reference is dropped. The parent's finalizer must be called too, and last,
// because it ends the object itself.
static void test_mount_finalize(GObject* object) {
  auto* mount = reinterpret_cast<TestMount*>(object);
  g_free(mount->name);
  g_free(mount->root);
  G_OBJECT_CLASS(test_mount_parent_class)->finalize(object);
}
static void test_mount_class_init(TestMountClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = test_mount_finalize;
}
// GIO's callers free the name they get, so they are given a copy.
static char* test_mount_get_name(GMount* mount) {
  return g_strdup(reinterpret_cast<TestMount*>(mount)->name);
}
static GFile* test_mount_get_root(GMount* mount) {
  return g_file_new_for_path(reinterpret_cast<TestMount*>(mount)->root);
}
// Only name and root are implemented. If the notification center comes to ask a mount for anything
// else, its entry has to be added here.
static void test_mount_iface_init(GMountIface* iface) {
  iface->get_name = test_mount_get_name;
  iface->get_root = test_mount_get_root;
}

struct TestVolumeMonitor {
  GVolumeMonitor parent;
  // The list owns one reference to each mount, dropped in the finalizer.
  GList* mounts;
};
struct TestVolumeMonitorClass {
  GVolumeMonitorClass parent;
};
G_DEFINE_TYPE(TestVolumeMonitor, test_volume_monitor, G_TYPE_VOLUME_MONITOR)
static void test_volume_monitor_init(TestVolumeMonitor*) {}
static void test_volume_monitor_finalize(GObject* object) {
  g_list_free_full(reinterpret_cast<TestVolumeMonitor*>(object)->mounts, g_object_unref);
  G_OBJECT_CLASS(test_volume_monitor_parent_class)->finalize(object);
}
// The caller of get_mounts frees the list and unrefs each element, so it gets a new list with a
// reference added for each mount; handing out the monitor's own list would leave it dangling.
static GList* test_volume_monitor_get_mounts(GVolumeMonitor* monitor) {
  return g_list_copy_deep(reinterpret_cast<TestVolumeMonitor*>(monitor)->mounts,
                          reinterpret_cast<GCopyFunc>(reinterpret_cast<void*>(g_object_ref)),
                          nullptr);
}
static void test_volume_monitor_class_init(TestVolumeMonitorClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = test_volume_monitor_finalize;
  G_VOLUME_MONITOR_CLASS(klass)->get_mounts = test_volume_monitor_get_mounts;
}

namespace tarvel::platform {
namespace {

// The caller owns the returned reference: known passes it to the monitor's list, while stick is
// unreferenced by its test.
GMount* newMount(const char* name, const char* root) {
  auto* mount = static_cast<TestMount*>(g_object_new(test_mount_get_type(), nullptr));
  mount->name = g_strdup(name);
  mount->root = g_strdup(root);
  return G_MOUNT(mount);
}

// Frees the old name and sends no signal. A test has to emit mount-changed itself, and an old name
// in a notification can only come from what the center remembered.
void rename(GMount* mount, const char* name) {
  auto* test = reinterpret_cast<TestMount*>(mount);
  g_free(test->name);
  test->name = g_strdup(name);
}

class VolumeNotifications : public testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves SetUp here with monitor still null, and TearDown runs all the same, hence its
    // null check.
    SKIP_WITHOUT_DESKTOP();  // the workspace reads the display's windows
    monitor = static_cast<GVolumeMonitor*>(g_object_new(test_volume_monitor_get_type(), nullptr));
    known = newMount("Old", "/media/old");
    // The mount is listed before the center is built, so that the center can learn its name from
    // the start. The list takes over the reference held by known.
    reinterpret_cast<TestVolumeMonitor*>(monitor)->mounts = g_list_append(nullptr, known);
    workspace = std::make_unique<EwmhWorkspace>();
    center = std::make_unique<DesktopWorkspaceNotificationCenter>(*workspace, monitor);
    for (const char* name : {"DidMount", "WillUnmount", "DidUnmount", "DidRenameVolume"})
      center->addObserver(std::string("NSWorkspace") + name + "Notification",
                          [this, name](const PostedNotification& posted) {
                            std::string line = name;
                            // Each notification becomes one line, the name followed by key=value
                            // pairs in the order userInfo yields them, so the expected strings
                            // depend on that order.
                            for (const auto& [key, value] : *posted.userInfo)
                              line += " " + key.text + "=" + value.text();
                            seen.push_back(line);
                          });
  }
  void TearDown() override {
    // The center was built on the monitor and the workspace, so it goes first.
    center.reset();
    if (monitor) g_object_unref(monitor);
  }
  // GLib runs the handlers before the emit returns, so the tests can read seen without running a
  // loop.
  void emit(const char* signal, GMount* mount) { g_signal_emit_by_name(monitor, signal, mount); }

  GVolumeMonitor* monitor = nullptr;
  GMount* known = nullptr;  // listed by the monitor from the start
  std::unique_ptr<EwmhWorkspace> workspace;
  std::unique_ptr<DesktopWorkspaceNotificationCenter> center;
  std::vector<std::string> seen;
};

TEST_F(VolumeNotifications, MountRenameUnmountCarryTheMountPointAndNames) {
  // This mount never enters the monitor's list; the center hears of it through the signals alone.
  GMount* stick = newMount("Stick", "/media/stick");
  emit("mount-added", stick);
  rename(stick, "Photos");
  emit("mount-changed", stick);
  emit("mount-changed", stick);  // nothing new: no notification
  emit("mount-pre-unmount", stick);
  emit("mount-removed", stick);
  emit("mount-changed", stick);  // gone: no notification
  g_object_unref(stick);
  // Six signals give four lines. The unmount lines carry Photos, so the rename also updated the
  // name the center keeps.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "DidMount NSDevicePath=/media/stick NSWorkspaceVolumeLocalizedNameKey=Stick",
                      "DidRenameVolume NSDevicePath=/media/stick "
                      "NSWorkspaceVolumeLocalizedNameKey=Photos "
                      "NSWorkspaceVolumeOldLocalizedNameKey=Stick",
                      "WillUnmount NSDevicePath=/media/stick "
                      "NSWorkspaceVolumeLocalizedNameKey=Photos",
                      "DidUnmount NSDevicePath=/media/stick "
                      "NSWorkspaceVolumeLocalizedNameKey=Photos"}));
}

// No mount-added comes first, so the name Old must have been read from the monitor's list before
// the rename.
TEST_F(VolumeNotifications, AVolumeMountedBeforeTheStartIsRenamedWithItsOldName) {
  rename(known, "Renamed");
  emit("mount-changed", known);
  EXPECT_EQ(seen, (std::vector<std::string>{"DidRenameVolume NSDevicePath=/media/old "
                                            "NSWorkspaceVolumeLocalizedNameKey=Renamed "
                                            "NSWorkspaceVolumeOldLocalizedNameKey=Old"}));
}

}  // namespace
}  // namespace tarvel::platform
