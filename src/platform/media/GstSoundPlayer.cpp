/*
 * Loads a sound file into its own GStreamer playbin and wraps that in a sound with play, pause,
 * stop and seek. The loader brings the pipeline to PAUSED, and the sound then takes over the
 * pipeline reference. Two flags, playing and paused, mirror what the caller asked for, while ends
 * and errors come back as bus messages, which need a running GLib main loop to be dispatched.
 */
#include "platform/media/GstSoundPlayer.h"

#include <gst/gst.h>

#include <algorithm>

namespace tarvel::platform {

namespace {

constexpr GstClockTime kPrerollTimeout = 2 * GST_SECOND;

class GstSound : public Sound {
 public:
  // Takes over the caller's reference to the playbin, which must already be prerolled so that the
  // duration can be queried here. The duration stays 0 when the query fails.
  GstSound(std::uint64_t id, std::string path, GstElement* playbin)
      : id_(id), path_(std::move(path)), playbin_(playbin) {
    GstBus* bus = gst_element_get_bus(playbin_);
    watch_ = gst_bus_add_watch(bus, &GstSound::onMessage, this);
    gst_object_unref(bus);
    gint64 duration = 0;
    if (gst_element_query_duration(playbin_, GST_FORMAT_TIME, &duration) && duration > 0)
      duration_ = static_cast<double>(duration) / GST_SECOND;
  }
  ~GstSound() override {
    // The watch holds a raw pointer to this object, so it goes first. An element must also be in
    // the NULL state before its last reference is dropped.
    if (watch_) g_source_remove(watch_);
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(playbin_);
  }

  std::uint64_t id() const override { return id_; }
  const std::string& path() const override { return path_; }
  void setName(const std::string& name) override { name_ = name; }
  const std::string& name() const override { return name_; }

  void play() override {
    if (playing_ && !paused_) return;
    playing_ = true;
    paused_ = false;
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
  }
  void stop() override {
    // Stopping an idle or already ended sound does nothing, so finished() is not reported a second
    // time.
    if (!playing_ && !paused_) return;
    playing_ = paused_ = false;
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
    seekTo(0);
    finished(false);
  }
  void pause() override {
    if (!playing_ || paused_) return;
    paused_ = true;
    gst_element_set_state(playbin_, GST_STATE_PAUSED);
  }
  void resume() override {
    if (!paused_) return;
    paused_ = false;
    gst_element_set_state(playbin_, GST_STATE_PLAYING);
  }
  bool isPlaying() const override { return playing_ && !paused_; }
  bool isPaused() const override { return paused_; }
  void setLoops(bool loops) override { loops_ = loops; }
  bool loops() const override { return loops_; }
  void setVolume(double volume) override {
    volume_ = volume;
    g_object_set(playbin_, "volume", volume, nullptr);
  }
  double volume() const override { return volume_; }
  void setCurrentTime(double seconds) override { seekTo(std::clamp(seconds, 0.0, duration_)); }
  double currentTime() const override {
    gint64 position = 0;
    if (!gst_element_query_position(playbin_, GST_FORMAT_TIME, &position) || position < 0) return 0;
    return std::min(duration_, static_cast<double>(position) / GST_SECOND);
  }
  double duration() const override { return duration_; }

 private:
  void seekTo(double seconds) {
    // The flush drops data already queued, so the jump is heard at once. GStreamer counts in
    // nanoseconds: 1.5 seconds becomes 1500000000.
    gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            static_cast<gint64>(seconds * GST_SECOND));
  }

  static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* sound = static_cast<GstSound*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_EOS:
      case GST_MESSAGE_ERROR:
        // Only a real end loops; the pipeline is still in PLAYING, so the seek alone restarts it.
        // An error ends even a looping sound, which could otherwise fail over and over.
        if (sound->loops_ && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
          sound->seekTo(0);
          return G_SOURCE_CONTINUE;
        }
        // A message that arrives after stop(), or before the first play(), must not report an end.
        if (!sound->playing_) return G_SOURCE_CONTINUE;
        sound->playing_ = sound->paused_ = false;
        gst_element_set_state(sound->playbin_, GST_STATE_PAUSED);
        sound->seekTo(0);
        sound->finished(true);  // may drop the sound: nothing after it
        return G_SOURCE_CONTINUE;
      default:
        return G_SOURCE_CONTINUE;
    }
  }

  std::uint64_t id_;
  std::string path_;
  std::string name_;
  GstElement* playbin_;
  guint watch_ = 0;
  double duration_ = 0;
  bool playing_ = false;
  bool paused_ = false;
  bool loops_ = false;
  double volume_ = 1;
};

}  // namespace

std::unique_ptr<Sound> GstSoundPlayer::soundWithContentsOfFile(const std::string& path) {
  // GStreamer starts at the first sound (its plugin registry is read then), so an applet
  // that plays none never pays for it.
  if (!initialized_) initialized_ = gst_init_check(nullptr, nullptr, nullptr);
  if (!initialized_) return nullptr;
  // GLib converts only absolute paths, so a relative path ends here as no sound.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (!playbin) {
    g_free(uri);
    return nullptr;
  }
  // The factory returns a floating reference. Sinking it makes it ours, to be balanced by the
  // unref on failure below or in the sound's destructor.
  gst_object_ref_sink(playbin);
  // Audio only: a video stream in the file gets no window.
  g_object_set(playbin, "uri", uri, "flags", 0x2 /* audio */, nullptr);
  g_free(uri);
  GstStateChangeReturn change = gst_element_set_state(playbin, GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_ASYNC)
    change = gst_element_get_state(playbin, nullptr, nullptr, kPrerollTimeout);
  // ASYNC after the wait means that the timeout ran out before the preroll was done.
  if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC) {
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return nullptr;
  }
  return std::make_unique<GstSound>(nextId_++, path, playbin);
}

}  // namespace tarvel::platform
