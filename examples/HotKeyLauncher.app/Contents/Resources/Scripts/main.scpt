-- HotKeyLauncher: system-wide hot keys that start programs. The launchers are listed in
-- Contents/Resources/launchers.txt; the menu shows them with their keys, and
-- command+option+p pauses and resumes them.

local launchers = {}
local paused = false
local home = os.getenv("HOME") or "/"

local function trim(text)
  return (text:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function readLaunchers(folder)
  launchers = {}
  local file = io.open(folder .. "launchers.txt")
  if not file then
    tarvel.NSLog("HotKeyLauncher: no launchers.txt in " .. folder)
    return
  end
  for line in file:lines() do
    if line:match("%S") and not line:match("^%s*#") then
      local fields = {}
      for field in (line .. "|"):gmatch("([^|]*)|") do fields[#fields + 1] = trim(field) end
      if #fields >= 4 then
        local launcher = {name = fields[1], key = fields[2], modifiers = {}, program = fields[4],
                          arguments = {}}
        for modifier in fields[3]:gmatch("%S+") do table.insert(launcher.modifiers, modifier) end
        for i = 5, #fields do
          launcher.arguments[#launcher.arguments + 1] = fields[i]:gsub("^~", home)
        end
        launchers[#launchers + 1] = launcher
      end
    end
  end
  file:close()
end

local function launch(launcher)
  tarvel.NSLog("Launching " .. launcher.name)
  tarvel.doCommand{commandpath = launcher.program, argvlist = launcher.arguments,
                   handler = "Finished"}
end

local function hotKeys()
  local list = {}
  for _, launcher in ipairs(launchers) do
    list[#list + 1] = {name = launcher.name, keychar = launcher.key,
                       modifierkeylist = launcher.modifiers}
  end
  return list
end

local function names()
  local list = {}
  for _, launcher in ipairs(launchers) do list[#list + 1] = launcher.name end
  return list
end

local function menu()
  local lines = {}
  for _, launcher in ipairs(launchers) do
    lines[#lines + 1] = launcher.name .. "    " .. table.concat(launcher.modifiers, "+") .. "+" ..
                        launcher.key
  end
  lines[#lines + 1] = "---separatorItem"
  lines[#lines + 1] = paused and "Resume hot keys" or "Pause hot keys"
  return lines
end

local function togglePause()
  paused = not paused
  tarvel.NSLog(paused and "Hot keys paused" or "Hot keys resumed")
  if paused then return {removehotkeynamelist = names(), menuitemlist = menu()} end
  return {hotkeylist = hotKeys(), menuitemlist = menu()}
end

function doInit(activeApp, host)
  readLaunchers(host.resourcesFolderPath)
  -- A press runs "doHotKey" followed by the hot key's name (characters other than
  -- letters, digits and "_" become "_"), so each launcher gets a handler of its own.
  for _, launcher in ipairs(launchers) do
    _G["doHotKey" .. launcher.name:gsub("[^%w_]", "_")] = function() launch(launcher) end
  end
  tarvel.NSLog("HotKeyLauncher: " .. #launchers .. " launcher(s)")
  local keys = hotKeys()
  keys[#keys + 1] = {name = "Pause", keychar = "p", modifierkeylist = {"command", "option"}}
  return {menubaritemtitle = "Launch", menuitemlist = menu(), autoaddquitmenuitem = 1,
          hotkeylist = keys}
end

function doHotKeyPause()
  return togglePause()
end

function doSelectMenuItem(title, tag)
  if title == "Pause hot keys" or title == "Resume hot keys" then return togglePause() end
  for _, launcher in ipairs(launchers) do
    if title:sub(1, #launcher.name + 1) == launcher.name .. " " then launch(launcher) end
  end
end

function doCommandResultFinished(output)
  if output ~= "" then tarvel.NSLog("Finished: " .. trim(output)) end
end
