/*
 * Shows notices described by script records through either the user notification center or Growl,
 * and carries out what a record asks for when its notice is clicked. Each posting method returns 0
 * once it has handed the notice over and -1 when it declines, which lets the other service be
 * tried. Both attach the untouched record to the notice, and clicks from either service end in the
 * same method, which reads the actions from that record. The click listeners are installed on the
 * first accepted notice of each service and capture this object, so it must stay in place while
 * they can fire.
 */
#include "commands/notices/Notices.h"

#include <cmath>

#include "commands/notices/RecordReading.h"
#include "values/RecordHelpers.h"

namespace tarvel {

using namespace notices;

namespace {
constexpr const char* kDefaultNotificationName = "Message";

// "soundname": the missing value or "" plays none, absent (or of another kind) the default.
std::optional<std::string> noticeSound(const ScriptRecord& record) {
  const ScriptValue* value = record.find("soundname");
  if (value && value->isMissing()) return std::nullopt;
  if (value && value->isText()) {
    if (value->text().empty()) return std::nullopt;
    return value->text();
  }
  return std::string(platform::kDefaultSoundName);
}
}  // namespace

Notices::Notices(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

// The flag only picks which service goes first. A record whose "postnotificationtype" is "Growl"
// is declined by the center and so reaches Growl even when the center is tried first. The second
// result is ignored: if both decline, nothing is shown.
void Notices::postNotification(const ScriptRecord& record, bool isPostFirstGrowl) {
  if (isPostFirstGrowl) {
    if (postGrowlNotification(record) != 0) postUserNotification(record);
  } else {
    if (postUserNotification(record) != 0) postGrowlNotification(record);
  }
}

int Notices::postUserNotification(const ScriptRecord& original) {
  platform::UserNotificationCenter* center = collaborators_.center;
  if (!center || !center->available()) return -1;
  // Lookups use lowercase keys, so the script may write them in any case. The original is kept for
  // userInfo, because the handler later receives the record as the script wrote it.
  ScriptRecord record = lowercaseKeyDictionary(original);
  if (const std::string* type = textOf(record, "postnotificationtype");
      type && *type != "UserNotification")
    return -1;
  if (!isCenterDelegateSet_) {
    isCenterDelegateSet_ = true;
    center->setActivationListener([this](platform::NoticeId id,
                                         platform::NoticeActivation activation,
                                         const ScriptRecord& userInfo) {
      didActivateNotification(id, activation, userInfo);
    });
  }
  platform::UserNotification notice;
  notice.userInfo = original;
  notice.title = optionalTextOf(record, "title");
  notice.subtitle = optionalTextOf(record, "subtitle");
  notice.informativeText = optionalTextOf(record, "informativetext");
  if (!notice.informativeText) notice.informativeText = optionalTextOf(record, "description");
  notice.actionButtonTitle = optionalTextOf(record, "actionbuttontitle");
  notice.otherButtonTitle = optionalTextOf(record, "otherbuttontitle");
  notice.soundName = noticeSound(record);
  // A delay that is not finite is ignored, and a negative one becomes 0: -5 gives 0, 2.5 stays
  // 2.5.
  if (auto delay = realOf(record, "deliveryaftersec"); delay && std::isfinite(*delay))
    notice.deliveryAfterSec = *delay > 0 ? *delay : 0;
  center->scheduleNotification(notice);
  return 0;
}

int Notices::postGrowlNotification(const ScriptRecord& original) {
  platform::GrowlService* growl = collaborators_.growl;
  if (!growl || !growl->isRunning()) return -1;
  ScriptRecord record = lowercaseKeyDictionary(original);
  if (const std::string* type = textOf(record, "postnotificationtype"); type && *type != "Growl")
    return -1;
  // Registration happens once, with the names of the first record that gets this far; a
  // "notificationnamelist" in later records is not read. Entries that are not text are skipped,
  // and an empty result falls back to "Message".
  if (!isGrowlDelegateSet_) {
    isGrowlDelegateSet_ = true;
    std::vector<std::string> names;
    if (const ScriptValue* list = record.find("notificationnamelist"); list && list->isList())
      for (const ScriptValue& name : list->list())
        if (name.isText()) names.push_back(name.text());
    if (names.empty()) names.push_back(kDefaultNotificationName);
    growlNotifiNameArray_ = names;
    growl->setClickListener(
        [this](const ScriptRecord& context) { growlNotificationWasClicked(context); });
    growl->registerApplication(collaborators_.applicationName, names, names);
  }

  platform::GrowlNotification notice;
  notice.title = optionalTextOf(record, "title").value_or("");
  // A "description" wins outright. Without one, subtitle and informative text are joined: "A" and
  // "B" give "A", a newline and "B", while "B" alone gets no leading newline.
  if (const std::string* description = textOf(record, "description")) {
    notice.description = *description;
  } else {
    if (const std::string* subtitle = textOf(record, "subtitle")) notice.description = *subtitle;
    if (const std::string* text = textOf(record, "informativetext")) {
      if (!notice.description.empty()) notice.description += "\n";
      notice.description += *text;
    }
  }
  notice.notificationName =
      optionalTextOf(record, "notificationname").value_or(kDefaultNotificationName);

  std::optional<platform::ImageModel> icon, image;
  if (const std::string* name = textOf(record, "icon"); name && !name->empty()) {
    if (collaborators_.iconOfApplication) icon = collaborators_.iconOfApplication(*name);
    // The icon file is set whenever an icon was found, even if the image is then chosen as the
    // picture.
    if (icon) notice.iconFile = icon->source;
  }
  if (const std::string* source = textOf(record, "image"); source && !source->empty())
    if (collaborators_.imageFromURLOrPath) image = collaborators_.imageFromURLOrPath(*source);
  const std::string* priority = textOf(record, "imagepriority");
  // The image comes first when "imagepriority" is absent or is exactly "Image"; any other value,
  // including one that is not text, puts the icon first.
  bool imageFirst = !record.find("imagepriority") || (priority && *priority == "Image");
  const auto& first = imageFirst ? image : icon;
  const auto& second = imageFirst ? icon : image;
  if (first || second) {
    notice.picture = first ? *first : *second;
    // The source must follow the picture actually used, not the preference. With the image
    // preferred but not found, first is empty, second is the icon, and fromImage becomes false, so
    // the source is Icon.
    bool fromImage = first ? imageFirst : !imageFirst;
    notice.pictureSource =
        fromImage ? platform::NoticePictureSource::Image : platform::NoticePictureSource::Icon;
  }
  notice.sticky = flagOf(record, "sticky");
  notice.identifier = optionalTextOf(record, "identifier");
  notice.priority = 0;
  notice.clickContext = original;
  growl->notify(notice);
  return 0;
}

// Both name lists are the same, and both are empty until the first Growl notice has registered.
ScriptRecord Notices::registrationDictionaryForGrowl() const {
  ScriptList names;
  if (growlNotifiNameArray_)
    for (const auto& name : *growlNotifiNameArray_) names.push_back(ScriptValue(name));
  ScriptRecord registration;
  registration.set("ApplicationName", ScriptValue(collaborators_.applicationName));
  registration.set("AllNotifications", ScriptValue(names));
  registration.set("DefaultNotifications", ScriptValue(names));
  return registration;
}

// The actions are independent, not alternatives: a record with both "openurl" and "launchapp" does
// both, in the order below. The handler comes last and runs even when there is no actions
// collaborator.
void Notices::growlNotificationWasClicked(const ScriptRecord& original) {
  ScriptRecord record = lowercaseKeyDictionary(original);
  platform::WorkspaceActions* actions = collaborators_.actions;
  if (actions) {
    if (const std::string* url = textOf(record, "openurl")) actions->openURL(*url);
    if (const std::string* path = textOf(record, "selectfile")) actions->selectFile(*path);
    if (const std::string* path = textOf(record, "openfile")) actions->openFile(*path);
    if (const std::string* name = textOf(record, "activateapp")) {
      if (collaborators_.runningApplication)
        if (auto application = collaborators_.runningApplication(*name))
          actions->activateApplication(*application);
    }
    if (const std::string* name = textOf(record, "launchapp")) actions->launchApplication(*name);
    if (const std::string* text = textOf(record, "spotlight")) actions->showSearchResults(*text);
  }
  if (const std::string* handler = textOf(record, "handler"))
    if (collaborators_.runHandler)
      collaborators_.runHandler("doNotification" + *handler, {ScriptValue(original)});
}

// The notice is removed from the center whatever the activation was, but only a click on its
// contents or its action button runs the record's actions.
void Notices::didActivateNotification(platform::NoticeId id, platform::NoticeActivation activation,
                                      const ScriptRecord& userInfo) {
  if (collaborators_.center) collaborators_.center->removeDeliveredNotification(id);
  if (activation == platform::NoticeActivation::ContentsClicked ||
      activation == platform::NoticeActivation::ActionButtonClicked)
    growlNotificationWasClicked(userInfo);
}

}  // namespace tarvel
