-- The host network settings database /nandflash/database/okl_net_db as the device delivers
-- it: one table per interface; the DEFAULT row holds the factory values, the USER row the
-- user's (the JSON configuration tool updates only that row).
CREATE TABLE eth0(
  cfgname TEXT PRIMARY KEY,
  MAC TEXT,
  IP TEXT,
  MASK TEXT,
  GATEWAY TEXT,
  DHCP INTEGER);

CREATE TABLE eth1(
  cfgname TEXT PRIMARY KEY,
  MAC TEXT,
  IP TEXT,
  MASK TEXT,
  GATEWAY TEXT,
  DHCP INTEGER);

INSERT INTO eth0 VALUES('DEFAULT', '00:1A:2B:3C:4D:5E', '192.168.1.39', '255.255.255.0', '192.168.1.1', 0);
INSERT INTO eth0 VALUES('USER', '00:1A:2B:3C:4D:5E', '192.168.1.39', '255.255.255.0', '192.168.1.1', 0);
INSERT INTO eth1 VALUES('DEFAULT', '00:1A:2B:3C:4D:60', '192.168.2.39', '255.255.255.0', '192.168.2.1', 0);
INSERT INTO eth1 VALUES('USER', '00:1A:2B:3C:4D:60', '192.168.2.39', '255.255.255.0', '192.168.2.1', 0);
