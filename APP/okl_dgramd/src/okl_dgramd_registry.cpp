// The registry of the ten peers that get notification lines: the ten most recently
// first-seen senders; a peer is its IPv4 address and port together.
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "okl_dgramd.h"

namespace {

// Remembers senders in a fixed table used as a ring and sends notification bytes to them. Adding a
// peer scans for it first, then writes at the next slot, which once the table is full holds the
// oldest entry. Queries, lookups and the echo loop read only the slots below the active count.
sockaddr_in m_okl_dgramdecho_client_addr[OKL_DGRAMD_PEERS];
int m_okl_dgramdecho_active_number = 0;
int m_okl_dgramdecho_next = 0;

// Compares just these two fields, both in network byte order, so padding and other members of the
// structure cannot make one peer look like two.
bool same_peer(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

void okl_dgramdechodb_class_init(void)
{
    std::memset(m_okl_dgramdecho_client_addr, 0, sizeof(m_okl_dgramdecho_client_addr));
    m_okl_dgramdecho_active_number = 0;
    m_okl_dgramdecho_next = 0;
}

int okl_dgramdechodb_query_record(const struct sockaddr_in *addr)
{
    if (addr == nullptr)
        return 0;
    for (int i = 0; i < m_okl_dgramdecho_active_number; ++i)
        if (same_peer(m_okl_dgramdecho_client_addr[i], *addr))
            return 1;
    return 0;
}

int okl_dgramdechodb_add_client(const struct sockaddr_in *addr)
{
    if (addr == nullptr) {
        syslog(LOG_ERR, "func=[%s]Socket obj is NULL; \n", __func__);
        return -1;
    }
    // A known peer keeps its slot and its age: sending again does not postpone its replacement.
    if (okl_dgramdechodb_query_record(addr))
        return 1;
    const int index = m_okl_dgramdecho_next;
    m_okl_dgramdecho_client_addr[index] = *addr;
    syslog(LOG_DEBUG, "func=[%s]UPD Echo Registered: Index_%d=%X_%d; \n", __func__, index,
           static_cast<unsigned>(addr->sin_addr.s_addr), static_cast<int>(ntohs(addr->sin_port)));
    // With ten slots, the tenth peer fills slot 9 and the index returns to 0, so the eleventh
    // overwrites the first.
    m_okl_dgramdecho_next = (m_okl_dgramdecho_next + 1) % OKL_DGRAMD_PEERS;
    if (m_okl_dgramdecho_active_number < OKL_DGRAMD_PEERS)
        ++m_okl_dgramdecho_active_number;
    return index;
}

int okl_dgramdechodb_get_client_record_number(void) { return m_okl_dgramdecho_active_number; }

int okl_dgramdechodb_get_client(int index, struct sockaddr_in *out)
{
    // On failure out is left untouched.
    if (out == nullptr || index < 0 || index >= m_okl_dgramdecho_active_number)
        return -2;
    *out = m_okl_dgramdecho_client_addr[index];
    return index;
}

void upd_echo_multiple_client(int fd, const u8 *bytes, int length, const struct sockaddr_in *excluded)
{
    for (int i = 0; i < m_okl_dgramdecho_active_number; ++i) {
        const sockaddr_in &peer = m_okl_dgramdecho_client_addr[i];
        if (peer.sin_port == 0 || peer.sin_addr.s_addr == 0)
            continue;
        const unsigned ip = static_cast<unsigned>(peer.sin_addr.s_addr);
        const int port = ntohs(peer.sin_port);
        if (excluded != nullptr && same_peer(peer, *excluded)) {
            syslog(LOG_DEBUG, "func=[%s]UDP unecho to IP_%X_PORT_%d", __func__, ip, port);
            continue;
        }
        // The copy bounds the text by length, since the bytes need not end in a zero.
        syslog(LOG_DEBUG, "func=[%s]UDP Echo to IP_%X_PORT_%d [%s]", __func__, ip, port,
               std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)).c_str());
        // MSG_DONTWAIT makes a full send buffer fail instead of blocking the server; a failure is
        // logged and the remaining peers are still tried.
        if (sendto(fd, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr *>(&peer), sizeof(peer)) < 0)
            syslog(LOG_ERR, "func=[%s]UDP sendto error:%s", __func__, strerror(errno));
    }
}
