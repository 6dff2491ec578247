-- Status: shows in the tray what other programs tell it, and keeps the last ten messages
-- in its menu. From a shell, a build script or a cron job:
--
--   tarvel --run-handler Status Show '{"text": "Build passed"}'
--   tarvel --send Status TrVl Hndl '{"menuBarItemTitle": "Deploying..."}'

properties = properties or {}
properties.history = properties.history or {}

local function menuLines()
  local lines = {}
  for i = #properties.history, 1, -1 do lines[#lines + 1] = properties.history[i] end
  if #lines == 0 then
    lines = {"Nothing yet", "---disable"}
  end
  lines[#lines + 1] = "---separatorItem"
  lines[#lines + 1] = "Clear"
  return lines
end

function doInit(activeApp, host)
  local last = properties.history[#properties.history]
  return {menuBarItemTitle = last and last:match("^%S+ (.*)") or "Status",
          menuItemList = menuLines(), autoAddQuitMenuItem = 1}
end

-- {text = "..."}: shows the text and adds it to the menu; answers how many are kept.
function doHandlerShow(record, activeApp, host)
  local text = tostring(record.text or "")
  table.insert(properties.history, os.date("%H:%M") .. " " .. text)
  while #properties.history > 10 do table.remove(properties.history, 1) end
  return {menuBarItemTitle = text, menuItemList = menuLines(), result = #properties.history}
end

function doSelectMenuItem(title, tag, activeApp, host)
  if title == "Clear" then
    properties.history = {}
    return {menuBarItemTitle = "Status", menuItemList = menuLines()}
  end
end
