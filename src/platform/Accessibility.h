#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform {

// Error codes of accessibility requests; 0 is success.
namespace axerror {
constexpr int kSuccess = 0;
constexpr int kFailure = -25200;
constexpr int kIllegalArgument = -25201;
constexpr int kInvalidElement = -25202;
constexpr int kCannotComplete = -25204;
constexpr int kAttributeUnsupported = -25205;
constexpr int kActionUnsupported = -25206;
constexpr int kNotificationUnsupported = -25207;
constexpr int kApiDisabled = -25211;
}  // namespace axerror

// An element of another application's user interface. Two handles of the same element
// are equal: `id` is the backend's identity of the element within its process, and the
// application element of a process has the empty id.
struct AccessibilityElement {
  std::int32_t pid = -1;
  std::string id;

  bool operator==(const AccessibilityElement&) const = default;
};

// An attribute value as an application serves it. Booleans are numbers; values of other
// kinds (URLs, dates, ...) arrive as `Other` with the backend's text form of them.
struct AccessibilityValue {
  enum class Kind { Text, Integer, Real, Element, List, Point, Size, Rect, Range, Other };

  Kind kind = Kind::Other;
  std::string text;  // Text, and the text form of Other
  std::int64_t integer = 0;
  double real = 0;
  AccessibilityElement element;
  std::vector<AccessibilityValue> items;
  double x = 0, y = 0, width = 0, height = 0;  // Point (x, y), Size (width, height), Rect
  std::int64_t location = 0, length = 0;       // Range

  static AccessibilityValue ofText(std::string text) {
    AccessibilityValue value;
    value.kind = Kind::Text;
    value.text = std::move(text);
    return value;
  }
  static AccessibilityValue ofInteger(std::int64_t integer) {
    AccessibilityValue value;
    value.kind = Kind::Integer;
    value.integer = integer;
    return value;
  }
  static AccessibilityValue ofReal(double real) {
    AccessibilityValue value;
    value.kind = Kind::Real;
    value.real = real;
    return value;
  }
  static AccessibilityValue ofElement(AccessibilityElement element) {
    AccessibilityValue value;
    value.kind = Kind::Element;
    value.element = std::move(element);
    return value;
  }
  static AccessibilityValue ofList(std::vector<AccessibilityValue> items) {
    AccessibilityValue value;
    value.kind = Kind::List;
    value.items = std::move(items);
    return value;
  }
  static AccessibilityValue ofPoint(double x, double y) {
    AccessibilityValue value;
    value.kind = Kind::Point;
    value.x = x;
    value.y = y;
    return value;
  }
  static AccessibilityValue ofSize(double width, double height) {
    AccessibilityValue value;
    value.kind = Kind::Size;
    value.width = width;
    value.height = height;
    return value;
  }
  static AccessibilityValue ofRect(double x, double y, double width, double height) {
    AccessibilityValue value = ofPoint(x, y);
    value.kind = Kind::Rect;
    value.width = width;
    value.height = height;
    return value;
  }
  static AccessibilityValue ofRange(std::int64_t location, std::int64_t length) {
    AccessibilityValue value;
    value.kind = Kind::Range;
    value.location = location;
    value.length = length;
    return value;
  }
  static AccessibilityValue ofOther(std::string textForm) {
    AccessibilityValue value;
    value.kind = Kind::Other;
    value.text = std::move(textForm);
    return value;
  }

  bool isNumber() const { return kind == Kind::Integer || kind == Kind::Real; }
  double number() const { return kind == Kind::Integer ? static_cast<double>(integer) : real; }
  bool operator==(const AccessibilityValue&) const = default;
};

// Receives the notifications registered with it, on the main thread.
class AccessibilityObserver {
 public:
  virtual ~AccessibilityObserver() = default;
  // Registers a notification name on an element; 0 or an error code.
  virtual int addNotification(const AccessibilityElement& element,
                              const std::string& notification) = 0;
};

// The accessibility service: synchronous requests to other applications on the main
// thread. A failed request answers no value or an error code, never throws.
class Accessibility {
 public:
  using NotificationCallback =
      std::function<void(const AccessibilityElement& element, const std::string& notification)>;

  virtual ~Accessibility() = default;

  // The application element of a process; none when no such process is reachable.
  virtual std::optional<AccessibilityElement> applicationElement(std::int32_t pid) = 0;
  virtual std::optional<std::vector<std::string>> attributeNames(
      const AccessibilityElement& element) = 0;
  // Reads any attribute, listed or not.
  virtual std::optional<AccessibilityValue> attributeValue(const AccessibilityElement& element,
                                                           const std::string& attribute) = 0;
  virtual int setAttributeValue(const AccessibilityElement& element, const std::string& attribute,
                                const AccessibilityValue& value) = 0;
  // The value of an attribute the element lists among its names; none when it does not
  // list it. A backend may answer this in one request.
  virtual std::optional<AccessibilityValue> listedAttributeValue(
      const AccessibilityElement& element, const std::string& attribute) {
    auto names = attributeNames(element);
    if (!names) return std::nullopt;
    for (const auto& name : *names)
      if (name == attribute) return attributeValue(element, attribute);
    return std::nullopt;
  }
  // The element's children with the value of one attribute of each (none where a child
  // has no such value); none when the children cannot be read. A backend may answer this
  // in one request.
  virtual std::optional<
      std::vector<std::pair<AccessibilityElement, std::optional<AccessibilityValue>>>>
  childrenWithAttribute(const AccessibilityElement& element, const std::string& attribute) {
    auto children = attributeValue(element, "AXChildren");
    if (!children || children->kind != AccessibilityValue::Kind::List) return std::nullopt;
    std::vector<std::pair<AccessibilityElement, std::optional<AccessibilityValue>>> result;
    for (const auto& child : children->items)
      if (child.kind == AccessibilityValue::Kind::Element)
        result.emplace_back(child.element, attributeValue(child.element, attribute));
    return result;
  }
  virtual std::optional<std::vector<std::string>> actionNames(
      const AccessibilityElement& element) = 0;
  virtual int performAction(const AccessibilityElement& element, const std::string& action) = 0;

  // An observer of one process whose callback runs for every notification registered with
  // it; none, with the error code in `error`, when it cannot be created.
  virtual std::unique_ptr<AccessibilityObserver> createObserver(std::int32_t pid,
                                                                NotificationCallback callback,
                                                                int& error) = 0;
  // Called on the main thread with the pid of every application that starts; an empty
  // callback stops the watching (a backend may watch launches only while one is set).
  virtual void setLaunchCallback(std::function<void(std::int32_t pid)> callback) = 0;
};

}  // namespace tarvel::platform
