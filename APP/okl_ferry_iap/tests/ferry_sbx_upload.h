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
