-- FolderWatcher: watches a folder tree (TARVEL_WATCH_FOLDER, else ~/Downloads) and shows
-- in its tray item how many times something changed there; its menu lists the folders
-- that changed last, and choosing one opens it with xdg-open.

properties = properties or {}
properties.changes = properties.changes or 0

local folder = os.getenv("TARVEL_WATCH_FOLDER") or ((os.getenv("HOME") or "") .. "/Downloads")
local recent = {}

local function menu()
  local lines = {"Watching " .. folder, "---disable", "---separatorItem"}
  if #recent == 0 then
    lines[#lines + 1] = "No changes yet"
    lines[#lines + 1] = "---disable"
  end
  for _, path in ipairs(recent) do lines[#lines + 1] = "---title " .. path end
  return lines
end

local function show()
  return {menuBarItemTitle = "Changes: " .. properties.changes, menuItemList = menu(),
          autoAddQuitMenuItem = 1}
end

function doInit(activeApp, host)
  local record = show()
  -- The stream reports folders; paths are used as given, so "~" is expanded here.
  record.fsEventFolderList = {folder}
  return record
end

function doFSEvent(paths, activeApp, host)
  properties.changes = properties.changes + 1
  for _, path in ipairs(paths) do
    tarvel.NSLog("changed: " .. path)
    for i = #recent, 1, -1 do
      if recent[i] == path then table.remove(recent, i) end
    end
    table.insert(recent, 1, path)
  end
  while #recent > 10 do table.remove(recent) end
  return show()
end

function doSelectMenuItem(title, tag, activeApp, host)
  return {command = {commandPath = "/usr/bin/xdg-open", argvList = {title}, handler = "Opened"}}
end

function doCommandResultOpened(outputs, command, activeApp, host) end
