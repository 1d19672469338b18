-- The OEM database /nandflash/database/matrix_oem_info.db as the device delivers it: the
-- OEM records (name, device-name template with %d for the port count, host name) and
-- which record is current.
CREATE TABLE tabname(oem_id TEXT, oem_name TEXT, dev_name TEXT, localhost TEXT);
CREATE TABLE tabrecord(lab TEXT, val TEXT);
INSERT INTO tabrecord VALUES('current_oem_id', '1'), ('changeto_oem_id', '1');
INSERT INTO tabname VALUES('1', 'Okl', 'QJ-%d', 'okl');
