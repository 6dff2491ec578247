#include "script/LuaStop.h"

#include <atomic>
#include <csignal>

#include "script/ScriptStop.h"

namespace tarvel::lua {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
std::atomic<lua_State*> runningState{nullptr};
static_assert(std::atomic<lua_State*>::is_always_lock_free, "read from a signal handler");

void stopHook(lua_State* L, lua_Debug*) {
  if (!mustStop(L)) {
    lua_sethook(L, nullptr, 0, 0);  // the stop was withdrawn: the code goes on
    return;
  }
  lua_pushliteral(L, "stopped");
  lua_error(L);
}

// lua_sethook may be called from a signal handler: it only stores the hook and its mask.
void armStopHook(lua_State* L) {
  if (L) lua_sethook(L, stopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
}

}  // namespace

bool mustStop(lua_State* L) {
  if (stopRequested) return true;
  const Runtime& rt = runtimeOf(L);
  return rt.host && rt.host->hasEnded && rt.host->hasEnded();
}

int raiseStop(lua_State* L) {
  armStopHook(L);
  armStopHook(runningState.load());
  lua_pushliteral(L, "stopped");
  return lua_error(L);
}

RunningScript::RunningScript(lua_State* L) : previous_(runningState.exchange(L)) {
  // A hook left from a stop that has been withdrawn since would only remove itself.
  if (mustStop(L)) armStopHook(L);
}

RunningScript::~RunningScript() {
  runningState.store(previous_);
}

}  // namespace tarvel::lua

namespace tarvel {

void requestScriptStop() noexcept {
  lua::stopRequested = 1;
  lua::armStopHook(lua::runningState.load());
}

void withdrawScriptStop() noexcept {
  lua::stopRequested = 0;
}

bool scriptStopRequested() noexcept {
  return lua::stopRequested != 0;
}

}  // namespace tarvel
