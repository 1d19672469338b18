/* Steps of the port EDID services (internal to the library; exported for its tests). */
#ifndef OKL_XBAR_EDID_INTRA_H
#define OKL_XBAR_EDID_INTRA_H

#include "okl_xbar_edid.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* Input EDID files of the cards that keep no EDID themselves: "%s/in_%d.edid". */
#define OKL_XBAR_EDID_DIR "/nandflash/config/edid"

/* Sets the checksum byte of block 0 or 1: 0, or -1 for another block. */
int okl_xbar_edid_CountEDIDCRC(u8 *edid, int block);
/* The common reader; cache_flag 1 reads and fills the state database's cache. */
int okl_xbar_check_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type, u8 *edid_buf,
                             int buf_len, int cache_flag);
/* Input EDID file of port phy_id. 0 (a missing or foreign file is rewritten with the card
 * default), -1 the card keeps its own EDID, -2 no card default could be built (nothing
 * changed). */
int okl_xbar_get_inport_fromfile(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, u8 *pbuffer, int buflen);
/* 0, -1 the card keeps its own EDID, -2 the file could not be written (the old one stays). */
int okl_xbar_set_inport_tofile(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, const u8 *pbuffer, int buflen);
/* Single-block cards: clears the extension count (and fixes the checksum). 0, -2. */
int okl_xbar_modify_inputport_ediddata(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, u8 *edid_buf, int buf_len);
/* The HDMI default named after the device: 0, or -1 when the device name is unusable
 * (the buffer then holds the unnamed default). */
int okl_xbar_get_edid_matrix(OBJ_OKL_XBAR_HANDLE *dllHandle, u8 *edid_buffer);

#ifdef __cplusplus
}

namespace okl_xbar::edid {

// Offsets in block 0.
constexpr int kExtensionCount = 126;
constexpr int kNameText = 95;      // the 13 text bytes of the third descriptor (the monitor name)
constexpr int kNameTextLen = 13;
constexpr size_t kNameMax = 12;    // text before the closing line feed

// The built-in default for a card type.
const u8 *default_for_type(int card_type);
// Cards whose inputs take one EDID block only.
bool single_block_type(int card_type);
// Cards whose input EDIDs live in files on the controller.
bool file_type(int card_type);
// Monitor name := text (at most 12 bytes), 0x0A, blanks to the end of the field; block-0
// checksum recomputed.
void patch_monitor_name(u8 *edid, const std::string &text);
// The card default's name: device name (d bytes) then the card name cut to 12 - d.
std::string card_monitor_name(const std::string &device_name, const std::string &card_name);
// Mapped path of the input EDID file of a port.
std::string input_file_path(u32 port);
// Reads the port's file into buf; the EDID bytes read (at least 128), or -1 when the file is
// missing, unreadable, short or was written for another card type.
int read_input_file(u32 port, int card_type, u8 *buf, int buflen);
// The input EDID file step of a read: the EDID bytes placed in buf (the file's, or the
// card default written into a missing or foreign file), -1 the card keeps its own EDID,
// -2 no card default (nothing changed).
int input_from_file(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, u8 *buf, int buflen);
// Type byte and EDID, replacing any old file whole: 0, or -2 (logged, old file kept).
int write_input_file(u32 port, int card_type, const u8 *edid, int len);
// The port's slot and its board port (0 for odd ports, 1 for even).
inline u32 slot_of(u32 port) { return (port + 1) / 2; }
inline u8 board_port_of(u32 port) { return static_cast<u8>((port + 1) % 2); }

}  // namespace okl_xbar::edid
#endif

#endif
