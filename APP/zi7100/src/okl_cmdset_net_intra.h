// Pieces shared by the network command units (inside the library).
#ifndef OKL_CMDSET_NET_INTRA_H
#define OKL_CMDSET_NET_INTRA_H

#include <array>
#include <string>

#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace oklq7 {

using Quad = std::array<int, 4>;
using Mac = std::array<int, 6>;

// A scanned number kept within int, far enough out that every range check still fails.
inline int clamp_int(long long v) { return v > 1000000 ? 1000000 : (v < -1000000 ? -1000000 : static_cast<int>(v)); }

// "%d.%d.%d.%d" at the scanner.
bool scan_quad(Scan &sc, Quad &q);
// "id,address,mask,gateway" (three "%d.%d.%d.%d") with the trailing blank: NET-CONFIG's
// parameters. Otherwise false, and the format error has been replied.
bool scan_net_cfg(OBJ_Q7_MSG *s, long long &id, Quad &a, Quad &m, Quad &g);
// "%x-%x-%x-%x-%x-%x" at p (hex digits only), advancing p.
bool scan_mac(const char *&p, Mac &m);
// Hex digits at p (at least one), saturating; advances p.
bool scan_hex(const char *&p, long long &v);

std::string quad_text(const Quad &q);
// "%02X-%02X-..." (the protocol's form) and "%02X:%02X:..." (the tool's form).
std::string mac_text(const Mac &m, char sep);

// okl_ifcfg reads: false when the tool gives nothing usable.
bool ifcfg_get(int iface, const char *key, std::string &value);
bool ifcfg_quad(int iface, const char *key, Quad &q);
bool ifcfg_mac(int iface, Mac &m);
// okl_ifcfg change, waited for: the tool's exit status (-1 when it cannot be started).
int ifcfg_set(int iface, const char *key, const std::string &value);

// The slot holds a normal card that has a network interface.
bool card_net_ready(OBJ_Q7_MSG *s, int slot);
// Card slots of the chassis (1..N/2).
inline int card_slots(OBJ_Q7_MSG *s) { return okl_cmdset_ports(s) / 2; }

}  // namespace oklq7

#endif
