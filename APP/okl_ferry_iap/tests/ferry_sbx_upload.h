// A LOAD upload as a client sends it over TCP: the command, then numbered packets of up to
// 1024 bytes, each acknowledged.
#ifndef FERRY_SBX_UPLOAD_H
#define FERRY_SBX_UPLOAD_H

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "okl_basetool.h"
#include "okl_test_support.h"
#include "okl_types.h"
#include "srv_sbx_support.h"

namespace ferrytest {

using namespace std::chrono_literals;

const std::string kOk = "~01@ OK\r\n";
const std::string kBusy = "~01@ ERR 006\r\n";
// "#ext-echo-cmd load,ERR!003" as every client hears it.
const std::string kFailNotice = "~01@LOAD ERR 003 \r\n";
// An output of the default chassis (slot 9).
constexpr int kOut = 17;
// The image package of the update card in slot 2 (an input card of type 54), and the
// hardware server's line for the start of its card update.
constexpr char kSlot2Package[] = "FW_[IN2_54_2.2.0]_2.XPKA";
constexpr char kCardUpdateStarts[] = "Slot[2] Start IAP";
// okl_hub's log line of a tool's start announcement (upload progress, value 1).
constexpr char kStartHandled[] = "param=0x119";

inline std::string image(size_t len)
{
    std::string b(len, '\0');
    for (size_t i = 0; i < len; ++i)
        b[i] = static_cast<char>(i * 31 + 7);
    return b;
}

inline std::string query() { return "#VID? " + std::to_string(kOut) + "\r"; }

// Greets a client: asks the handshake until it is answered (a busy device answers none).
template <typename Peer, typename Send>
bool greet(Peer &peer, Send send, std::chrono::milliseconds limit = 30s)
{
    return okltest::eventually(
        [&] {
            send("#\r");
            return peer.expect(kOk, 2s);
        },
        limit);
}

// Asks the route of kOut until it is answered rather than busy.
template <typename Peer, typename Send>
bool answered_again(Peer &peer, Send send, std::chrono::milliseconds limit = 10s)
{
    const std::string route = ">" + std::to_string(kOut);
    return okltest::eventually(
        [&] {
            peer.take(0ms);
            send(query());
            if (!peer.expect("\r\n", 3s))
                return false;
            const std::string &line = peer.skipped();
            return line.find("~01@VID ") != std::string::npos && line.find(route) != std::string::npos;
        },
        limit);
}

// One LOAD packet: number, length (data and check bytes), data, two check bytes.
inline std::string packet(u16 id, const std::string &data)
{
    const size_t len = data.size() + 2;
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    return p + data + "\x12\x34";
}

// The LOAD exchange of name and bytes on c: READY, then every packet acknowledged.
inline ::testing::AssertionResult upload(srvtest::TcpClient &c, const std::string &name, const std::string &bytes)
{
    const std::string params = name + "," + std::to_string(bytes.size());
    c.send("#LOAD " + params + "\r");
    if (!c.expect("~01@LOAD " + params + " READY\r\n", 10s))
        return ::testing::AssertionFailure() << "no READY: " << c.pending();
    u16 id = 0;
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        ++id;
        c.send(packet(id, bytes.substr(at, 1024)));
        char ack[16];
        std::snprintf(ack, sizeof ack, "~%04X OK\r\n", id);
        if (!c.expect(ack, 10s))
            return ::testing::AssertionFailure() << "packet " << id << " not acknowledged: " << c.pending();
    }
    return ::testing::AssertionSuccess();
}

// A system package (a zip archive) whose list names only the update script, built in the
// device folder stage; "" when it could not be built.
inline std::string system_package(const std::string &stage, const std::string &script)
{
    const std::string dir = okltest::path(stage);
    if (okltest::run({"mkdir", "-p", dir}) != 0)
        return "";
    okltest::write_file(dir + "/updatecfg", script);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%X",
                  okl_btool_do_crc16(0, reinterpret_cast<const u8 *>(script.data()), static_cast<u32>(script.size())));
    okltest::write_file(dir + "/info.xml", "<Package>\n  <File name='updatecfg' size='" + std::to_string(script.size()) +
                                               "' crc='" + crc + "'/>\n</Package>\n");
    if (okltest::run({"sh", "-c", "cd \"$1\" && rm -f pkg.zip && zip -q -X pkg.zip info.xml updatecfg", "sh", dir}) != 0)
        return "";
    return okltest::read_file(dir + "/pkg.zip");
}

}  // namespace ferrytest

#endif
