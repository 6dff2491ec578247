/*
 * Takes batches of bus signals, resolves their senders to well-known names, and shows the
 * resulting notifications as window text or JSON lines. Launching builds the window if there is no
 * output stream, then attaches the queue to both buses; from then on the queue calls drain on the
 * main context. Each accepted signal passes through allDistributedNotifications, which filters
 * repeats and either writes a line or adds to the pending text. Window text is inserted once per
 * batch, and stream output is flushed once the queue is empty.
 */
#include "monitor/HarkwellAppDelegate.h"

#include <cerrno>

#include "app/JsonValues.h"
#include "platform/linux/GVariantValues.h"

namespace tarvel::monitor {

namespace {
constexpr const char* kFont = "Monaco,monospace 13";

std::string printed(GVariant* value) {
  // FALSE leaves out type annotations, so a uint32 of 5 prints as "5" and not as "uint32 5".
  gchar* text = g_variant_print(value, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}
}  // namespace

HarkwellAppDelegate::HarkwellAppDelegate(bool dontPrintSameNotification, std::FILE* out)
    : dontPrintSameNotification_(dontPrintSameNotification), out_(out) {}

HarkwellAppDelegate::~HarkwellAppDelegate() {
  // The queue's callback uses the other members, so it has to go while they still exist; the flush
  // then covers the lines already written.
  queue_.reset();
  flush();
}

bool HarkwellAppDelegate::applicationDidFinishLaunching() {
  checkedDic_.clear();
  if (!out_) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Harkwell");
    gtk_window_set_default_size(GTK_WINDOW(window), 720, 540);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    textView = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(textView), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(textView), FALSE);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView));
    fontTag_ = gtk_text_buffer_create_tag(buffer, "entry", "font", kFont, nullptr);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    // FALSE gives the mark right gravity: text inserted at its position lands before it.
    gtk_text_buffer_create_mark(buffer, "end", &end, FALSE);
    gtk_container_add(GTK_CONTAINER(scrolled), textView);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
  }
  queue_ =
      std::make_unique<BusSignalQueue>([this](std::vector<QueuedSignal>& batch) { drain(batch); });
  bool any = false;
  for (auto [type, kind] :
       {std::pair{G_BUS_TYPE_SESSION, "session"}, std::pair{G_BUS_TYPE_SYSTEM, "system"}}) {
    // Held by pointer so that the object listen has filled keeps its address when it moves into
    // the map. If the bus cannot be reached it is simply dropped.
    auto owners = std::make_unique<platform::BusNameOwners>();
    if (!queue_->listen(type, kind, *owners)) continue;
    any = true;
    // drain finds the owners by the signal's bus text, so the key must be the same kind that was
    // given to listen.
    owners_[kind] = std::move(owners);
  }
  return any;
}

void HarkwellAppDelegate::drain(std::vector<QueuedSignal>& batch) {
  for (auto& queued : batch) {
    platform::BusNameOwners& owners = *owners_[queued.bus];
    GVariant* body = queued.body.get();
    // Ownership changes are applied in arrival order, before the sender lookup, so that later
    // signals of the batch resolve against the new owner. The type check comes first because
    // g_variant_get requires a matching format; the three texts are borrowed from the body.
    if (queued.member == "NameOwnerChanged" && queued.interface == "org.freedesktop.DBus" &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
      const gchar *name, *oldOwner, *newOwner;
      g_variant_get(body, "(&s&s&s)", &name, &oldOwner, &newOwner);
      owners.nameOwnerChanged(name, oldOwner, newOwner);
    }
    const std::string* wellKnown = owners.wellKnownNameOf(queued.sender);
    // On the system bus a sender without a well-known name is skipped, except the bus itself. A
    // sender ":1.42" with no such name is therefore dropped there, but shown under ":1.42" on the
    // session bus.
    bool counts = !(g_str_equal(queued.bus, "system") && !wellKnown &&
                    queued.sender != "org.freedesktop.DBus");
    if (counts) {
      platform::BusSignal signal;
      signal.bus = queued.bus;
      signal.sender = wellKnown ? *wellKnown : queued.sender;
      signal.path = std::move(queued.path);
      signal.interface = std::move(queued.interface);
      signal.member = std::move(queued.member);
      signal.parameters = body;
      allDistributedNotifications(platform::busNotificationOfSignal(signal));
    }
  }
  batch.clear();
  if (!pendingText_.empty()) appendText(pendingText_);
  pendingText_.clear();
  // While more signals wait, the flush is left to a later drain, so a busy stream is written in
  // larger pieces.
  if (queue_->empty()) flush();
}

void HarkwellAppDelegate::allDistributedNotifications(
    const platform::BusNotification& notification) {
  // The name and the object, kept apart so that "n" with the object "o" is not taken for
  // "no" without one.
  std::string key = notification.name;
  // The separator also keeps an empty object apart from none: the key is then one NUL longer.
  // userInfo takes no part, so a repeat that differs only there still counts as the same
  // notification.
  if (notification.object) key += '\0' + *notification.object;
  auto [it, isNew] = checkedDic_.emplace(key, key);
  if (!isNew && dontPrintSameNotification_) return;
  if (out_)
    std::fputs(jsonLine(notification).c_str(), out_);
  else
    pendingText_ += entryText(notification);
}

std::string HarkwellAppDelegate::entryText(const platform::BusNotification& notification) {
  std::string text = "name: " + notification.name + "\nobject: ";
  text += notification.object ? *notification.object : "(null)";
  text += "\nuserInfo: ";
  text += notification.userInfo ? printed(notification.userInfo.get()) : "(null)";
  text += "\n\n--\n\n";
  return text;
}

std::string HarkwellAppDelegate::jsonLine(const platform::BusNotification& notification) {
  Json line = Json::object();
  line["name"] = notification.name;
  line["object"] = notification.object ? Json(*notification.object) : Json(nullptr);
  // Stays null when there is no userInfo or it has no script value, so the key is present in every
  // line.
  line["userInfo"] = nullptr;
  if (notification.userInfo)
    if (auto info = platform::scriptValueFromGVariant(notification.userInfo.get()))
      line["userInfo"] = jsonFromScriptValue(*info);
  // An indent of -1 keeps the object on one line, and invalid UTF-8 is replaced where the default
  // handler would throw.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

void HarkwellAppDelegate::appendText(const std::string& text) {
  if (!textView) return;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(textView));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert_with_tags(buffer, &end, text.data(), static_cast<gint>(text.size()),
                                   fontTag_, nullptr);
  // The end of the text stays in view.
  GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "end");
  // The insertion changed the buffer, so the end is fetched again before the mark moves there.
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_move_mark(buffer, mark, &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(textView), mark);
}

void HarkwellAppDelegate::applicationWillTerminate() {
  // Draining comes before the flush because it may still write lines. The queue is null until
  // launching has created it.
  if (queue_) queue_->drainNow();
  flush();
}

void HarkwellAppDelegate::flush() {
  if (!out_ || outputFailed_) return;
  // The results of fputs are not checked; ferror stays set after a failed write, so the failure is
  // noticed here even if this fflush succeeds.
  if (std::fflush(out_) == 0 && !std::ferror(out_)) return;
  int error = errno;
  // Set before the callback runs, so that a flush from within it or after it returns early and the
  // failure is reported once. errno is saved first because later calls may change it.
  outputFailed_ = true;
  if (outputFailed) outputFailed(error);
}

}  // namespace tarvel::monitor
