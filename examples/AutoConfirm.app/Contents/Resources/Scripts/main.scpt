-- AutoConfirm: presses the confirming button ("OK", "Yes", "Continue") of every window that
-- an application opens. The application is TARVEL_CONFIRM_APP (a name or bundle identifier),
-- else "zenity". The tray item counts the presses; its menu pauses and resumes confirming.

properties = properties or {}
properties.pressed = properties.pressed or 0

local application = os.getenv("TARVEL_CONFIRM_APP") or "zenity"
local paused = false
local last = "nothing yet"
local confirming = "^(OK|Yes|Continue)$"

local function show()
  return {
    menuBarItemTitle = "Confirmed: " .. properties.pressed,
    menuItemList = {"Confirming windows of " .. application, "---disable", "Last: " .. last,
                    "---disable", "---separatorItem", paused and "Resume" or "Pause"},
    autoAddQuitMenuItem = 1,
  }
end

function doInit()
  local record = show()
  record.axNotificationList = {
    {appName = application, notificationList = {{name = "AXWindowCreated", target = "*"}}},
  }
  return record
end

-- The new window is the notification element: look for its button at growing depths.
local function findButton()
  for depth = 0, 5 do
    local path = {"AXEl", ""}
    for _ = 1, depth do
      path[#path + 1] = "AXRole"
      path[#path + 1] = "."
    end
    path[#path + 1] = "AXTitle"
    path[#path + 1] = confirming
    if tarvel.setUIElement{application, path} > 0 then return true end
  end
  return false
end

function doAXWindowCreated(app)
  if paused then return end
  local title = tarvel.getHadleAXNotificationElementRefValue{"AXTitle"}[1]
  if not findButton() then
    tarvel.NSLog("no confirming button in " .. tostring(title))
    return
  end
  local button = tarvel.getUIElementValue{"AXTitle"}[1]
  if tarvel.UIElPerformAction{"AXPress"} == 0 then
    properties.pressed = properties.pressed + 1
    last = tostring(button) .. " in " .. tostring(title)
    tarvel.NSLog("pressed " .. last)
  end
  return show()
end

function doSelectMenuItem(title)
  if title == "Pause" or title == "Resume" then paused = title == "Pause" end
  return show()
end
