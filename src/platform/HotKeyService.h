#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvel::platform {

// Hot-key modifier bits, OR-ed into one mask.
namespace hotKeyModifier {
constexpr std::uint32_t kCommand = 0x0100;
constexpr std::uint32_t kShift = 0x0200;
constexpr std::uint32_t kOption = 0x0800;
constexpr std::uint32_t kControl = 0x1000;
}  // namespace hotKeyModifier

// A key (a virtual key code, 0 to 127) held with modifiers (a mask of the bits above).
struct KeyCombination {
  std::int32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  bool operator==(const KeyCombination&) const = default;
};

// System-wide hot keys: a press of a grabbed combination anywhere on the desktop reaches
// the press handler on the main thread, whichever window has the focus. Releases are not
// reported. Main thread only.
class HotKeyService {
 public:
  using Grab = std::uint64_t;
  static constexpr Grab kNoGrab = 0;

  virtual ~HotKeyService() = default;
  // Asks for the combination. kNoGrab when it cannot be grabbed at all (no such key on
  // this keyboard, a modifier the keyboard lacks); whether another program holds it is
  // known at the next `confirmGrabs`. The same combination may be grabbed more than
  // once; a press goes to the earliest grab still held.
  virtual Grab grab(KeyCombination combination) = 0;
  // Gives the grab up (also one that is not confirmed yet).
  virtual void release(Grab grab) = 0;
  // Waits for the desktop's answers to the grabs asked for since the last call (one
  // round trip however many there were) and returns those refused because another
  // program holds the combination; they are released already.
  virtual std::vector<Grab> confirmGrabs() = 0;
  virtual void setPressHandler(std::function<void(Grab)> handler) = 0;
};

}  // namespace tarvel::platform
