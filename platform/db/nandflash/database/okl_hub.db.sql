-- The application database /nandflash/database/okl_hub.db as the device delivers it: the
-- main application's five tables, the device row 0 and the sixty empty presets.
-- Column names and order are the ones the main application's statements are built from.

CREATE TABLE tabdevice(
  dev_id INTEGER PRIMARY KEY,
  model TEXT,
  type INTEGER,
  sn TEXT,
  name TEXT,
  uart_rate INTEGER,
  vid_in_number INTEGER,
  vid_out_number INTEGER,
  aud_in_number INTEGER,
  aud_out_number INTEGER,
  busy_stat INTEGER);

CREATE TABLE tabcard(
  slot_id INTEGER PRIMARY KEY,
  direction INTEGER,
  link_mode INTEGER);

CREATE TABLE tabpipe(
  tab_id INTEGER PRIMARY KEY AUTOINCREMENT,
  phy_index INTEGER,
  type INTEGER,
  direction INTEGER,
  force_set INTEGER,
  output_delay INTEGER);

CREATE TABLE tabconnect(
  tab_id INTEGER PRIMARY KEY AUTOINCREMENT,
  type INTEGER,
  up_pipe_id INTEGER,
  down_pipe_id INTEGER);

CREATE TABLE tabmacro(
  tab_id INTEGER PRIMARY KEY,
  used INTEGER,
  aud TEXT,
  vid TEXT);

INSERT INTO tabdevice VALUES(0, 'QJ-34QZ', 34, '00000000000000', 'NELVOR_0000', 115200, 0, 0, 0, 0, 0);

WITH RECURSIVE preset(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM preset WHERE n < 60)
INSERT INTO tabmacro(tab_id, used, aud, vid) SELECT n, 0, '', '' FROM preset;
