-- Key names of the card parameters in the port objects of configuration.json (34-port
-- chassis). jsonfile_get_sidname(func_id, board_type, io) returns the name, or nil to
-- let the card's own parameter name be used.

-- Card types whose parameter 171 is the PoE state (on others it is the direction of the
-- analog audio port).
local poe_boards = { [56] = true, [57] = true, [59] = true, [60] = true, [63] = true }

local names = {
  [12] = "VideoPattern",
  [14] = "SeamlessEnable",
  [20] = "Brightness",
  [21] = "Contrast",
  [30] = "HorizontalPhase",
  [36] = "PortReset",
  [40] = "VideoFreeze",
  [45] = "OutputResolution",
  [81] = "AudioVolume",
  [84] = "AudioBalance",
  [87] = "AudioBass",
  [88] = "AudioTreble",
  [91] = "AudioMute",
  [94] = "AudioMix",
  [98] = "AudioSelect",
  [104] = "ExtAudioOutDirection",
  [110] = "HdcpInVersion",
  [155] = "HdcpInEnable",
  [156] = "HdbtLongMode",
  [158] = "AnalogAudioSetting",
  [159] = "ArcEnable",
  [160] = "Analog35Direction",
  [161] = "AnalogOutSource",
  [162] = "AnalogOutSource",
  [163] = "AudioMatrixSource",
  [164] = "AudioMatrixSource",
  [165] = "HdcpVersionMax",
  [166] = "HdcpEncryptVersion",
}

function jsonfile_get_sidname(func_id, board_type, io)
  if func_id == 171 then
    if poe_boards[board_type] then return "PoEStatus" end
    return "AnalogPortDirection"
  end
  return names[func_id]
end
