-- Card-event conversion script of the main application: a card parameter change as the
-- text of the ASCII-protocol reply that reports it. The text is the command word, a
-- comma and the reply's parameters (the notification turns the first comma into a
-- blank); nil when the protocol has no command for the parameter.
--
--   transformation_okla_to_q7100(func_id, card_type, io, port, value)
--     func_id    card parameter id
--     card_type  card type id
--     io         card direction (0 input, 1 output)
--     port       port number
--     value      the parameter's new value as the card holds it

-- Card output-resolution codes and the protocol's resolution ids (VID-RES).
local resolution_id = {
  [56] = 0, [0] = 1, [13] = 2, [11] = 4, [9] = 5, [28] = 6, [29] = 8, [30] = 10,
  [31] = 12, [32] = 14, [7] = 16, [23] = 17, [12] = 19, [10] = 20, [24] = 21,
  [22] = 23, [26] = 25, [21] = 27, [25] = 29, [8] = 31, [35] = 32, [36] = 33,
  [37] = 34, [33] = 35, [27] = 37, [41] = 40, [40] = 41, [39] = 42, [38] = 44,
  [44] = 46, [43] = 47, [34] = 48, [42] = 50, [45] = 52, [46] = 54, [47] = 56,
  [48] = 58,
}

local function port_value(word)
  return function(func_id, card_type, io, port, value)
    return string.format("%s,%d,%d", word, port, value)
  end
end

local texts = {
  -- video parameters
  [12] = port_value("VID-PATTERN"),
  [20] = port_value("BRIGHTNESS"),
  [21] = port_value("CONTRAST"),
  [30] = function(func_id, card_type, io, port, value)
    return string.format("H-PHASE,%d,%d,%d", io + 1, port, value)
  end,
  [40] = function(func_id, card_type, io, port, value)
    return string.format("VFRZ,%d,%s", port, value == 1 and "ON" or "OFF")
  end,
  [45] = function(func_id, card_type, io, port, value)
    local id = resolution_id[value]
    if id == nil then return nil end
    return string.format("VID-RES,%d,%d,0,%d", io, port, id)
  end,
  -- audio parameters
  [81] = function(func_id, card_type, io, port, value)
    return string.format("AUD-LVL,%d,%d,%d", io, port, value)
  end,
  [84] = port_value("BALANCE"),
  [87] = port_value("BASS"),
  [88] = port_value("TREBLE"),
  -- the cards hold the mute state inverted
  [91] = function(func_id, card_type, io, port, value)
    return string.format("MUTE,%d,%d", port, (value + 1) % 2)
  end,
  [94] = port_value("MIX"),
}

function transformation_okla_to_q7100(func_id, card_type, io, port, value)
  local text = texts[func_id]
  if text == nil then return nil end
  return text(func_id, card_type, io, port, value)
end
