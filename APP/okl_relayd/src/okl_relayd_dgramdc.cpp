// The datagram client: one socket, one local port for the relay's whole life, so the UDP
// server sees the relay as one peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "okl_relayd.h"

// Opens the one non-blocking UDP socket through which client bytes leave as datagrams and the
// server's datagrams come in. The create call must succeed first, as it fills the descriptor and
// server_addr that the write and read calls use. Where it fails it leaves a negative descriptor,
// which those calls answer with -2. Nothing is bound or connected here, so the kernel picks the
// local port at the first send, and datagrams from other senders can arrive too.
int okl_dgramdc_create(OKL_DGRAMDC_OBJ *client, const char *addr, int port)
{
    if (client == nullptr || addr == nullptr)
        return -2;
    client->udp_client_fid = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (client->udp_client_fid < 0) {
        syslog(LOG_DEBUG, "func=[%s]UDP client socket failed! \n", __func__);
        return -1;
    }
    client->server_addr = sockaddr_in{};
    client->server_addr.sin_family = AF_INET;
    client->server_addr.sin_port = htons(static_cast<u16>(port));
    if (inet_pton(AF_INET, addr, &client->server_addr.sin_addr) != 1) {
        syslog(LOG_DEBUG, "func=[%s]Incorrect ip address! \n", __func__);
        close(client->udp_client_fid);
        client->udp_client_fid = -1;
        return -2;
    }
    const int fl = fcntl(client->udp_client_fid, F_GETFL);
    if (fl < 0 || fcntl(client->udp_client_fid, F_SETFL, fl | O_NONBLOCK) < 0) {
        std::printf("fcntl error");
        close(client->udp_client_fid);
        client->udp_client_fid = -1;
        return -1;
    }
    return 0;
}

int okl_dgramdc_writebytes(OKL_DGRAMDC_OBJ *client, const u8 *bytes, int length)
{
    if (client == nullptr || bytes == nullptr || length < 1 || client->udp_client_fid < 0)
        return -2;
    // With no connected peer, each send has to name the address stored at creation. A full send
    // buffer gives -1 at once instead of stalling the relay loop.
    return static_cast<int>(sendto(client->udp_client_fid, bytes, static_cast<size_t>(length), MSG_DONTWAIT,
                                   reinterpret_cast<const sockaddr *>(&client->server_addr),
                                   sizeof(client->server_addr)));
}

int okl_dgramdc_readbytes(OKL_DGRAMDC_OBJ *client, u8 *buf, int size, struct sockaddr_in *from)
{
    if (client == nullptr || buf == nullptr || size < 1 || client->udp_client_fid < 0)
        return -2;
    // Zeroed so that a failed receive hands the caller an empty address, not stack contents.
    sockaddr_in sender{};
    socklen_t len = sizeof(sender);
    const ssize_t n = recvfrom(client->udp_client_fid, buf, static_cast<size_t>(size), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&sender), &len);
    if (from != nullptr)
        *from = sender;
    // 0 is an empty datagram, not an end; -1 includes nothing waiting.
    return static_cast<int>(n);
}
