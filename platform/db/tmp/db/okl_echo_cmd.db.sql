-- The main application's deferred-notification database /tmp/db/okl_echo_cmd.db, laid
-- out empty at every start: tabECHO holds the lines held back while the device is busy,
-- tabEDID the texts of EDID notifications (written by the EDID tools).
CREATE TABLE tabECHO(
  cmd_id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid INTEGER,
  thread_id INTEGER,
  cmd_echo TEXT);

CREATE TABLE tabEDID(
  cmd_id INTEGER PRIMARY KEY AUTOINCREMENT,
  cmd_echo TEXT);
