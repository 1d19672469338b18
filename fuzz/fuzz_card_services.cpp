// Card replies the library reads outside the card-probing and order layers: measurement
// replies (voltage points, temperature), the name in a parameter's detail reply, and the
// firmware-update talk: the boot loader's handshake answers, the packet acknowledgements
// and the restart and completion reports, played by the card on the line.
//
// Input: a selector byte (n % 6), two argument bytes, then the bytes (the reply, or what the
// card sends on the line, led by two filler bytes before each reply).
// Oracle: no sanitizer report; decoded points carry the slot asked and a known alarm state;
// a name stays inside its buffer, terminated; every update step ends in one of its own
// results.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_no_pause.h"
#include "fuzz_support.h"
#include "okl_xbar_card_measure.h"
#include "okl_xbar_iap_intra.h"
#include "okl_xbar_port_param_intra.h"

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void check_point(const OKL_XBAR_OBJ_EMNT_BASE &p, int slot)
{
    const int status = static_cast<int>(p.act_status);
    check(p.slot_id == slot && status >= em_card_alarm_unknow && status <= em_card_alarm_iic);
}

// The image sent in packets: one scratch file for the process (in memory when the system
// has /dev/shm), removed at exit, rewritten only when the size changes.
std::string g_image;
size_t g_image_size = static_cast<size_t>(-1);

void remove_image() { unlink(g_image.c_str()); }

const std::string &image_of(size_t size)
{
    if (g_image.empty()) {
        const char *tmp = getenv("TMPDIR");
        const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        std::string p = dir + "/fuzz_card_services.XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0)
            abort();
        close(fd);
        g_image = p;
        std::atexit(remove_image);
    }
    if (size != g_image_size) {
        std::vector<char> bytes(size, '\x5A');
        if (FILE *f = fopen(g_image.c_str(), "wb")) {
            const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == size;
            g_image_size = fclose(f) == 0 && written ? size : static_cast<size_t>(-1);
        }
    }
    return g_image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const u8 sel = in.u8();
    const u8 a = in.u8();
    const u8 b = in.u8();
    const std::vector<uint8_t> bytes = in.rest();
    switch (sel % 6) {
    case 0: {
        // Voltage points: as many whole six-byte points as the reply carries.
        static const u32 kSlots[] = {0, 203, 205, 3};
        const u32 slot = kSlots[a % 4];
        for (size_t off = 0; off + okl_xbar::measure::kPointSize <= bytes.size(); off += okl_xbar::measure::kPointSize) {
            const std::vector<uint8_t> point(bytes.begin() + static_cast<long>(off),
                                             bytes.begin() + static_cast<long>(off) + okl_xbar::measure::kPointSize);
            check_point(okl_xbar::measure::decode_voltage_point(point.data(), slot), static_cast<int>(slot));
        }
        break;
    }
    case 1: {
        if (bytes.size() < 11)
            break;
        const u32 slot = a % 2 ? 0 : 1 + b % 17;
        check_point(okl_xbar::measure::decode_temperature(bytes.data(), slot), static_cast<int>(slot));
        break;
    }
    case 2: {
        // The reply's room is what was received; the name buffer as the caller sizes it.
        const size_t dst_size = 1 + a % 64;
        std::vector<char> dst(dst_size, '\x7F');
        const int n = okl_xbar::portparam::card_name(bytes.data(), bytes.size(), dst.data(), dst.size());
        check(n >= 0 && static_cast<size_t>(n) < dst_size && dst[static_cast<size_t>(n)] == '\0' &&
              std::strlen(dst.data()) == static_cast<size_t>(n));
        break;
    }
    case 3: {
        oklfuzz::CardLine line(bytes);
        const int rc = okl_xbar_iap_card_mainCPU_handshake(static_cast<u32>(a) << 8 | b, static_cast<u16>(a * 257u));
        check(rc == 0 || rc == -19);
        break;
    }
    case 4: {
        oklfuzz::CardLine line(bytes);
        const int rc = a & 1 ? okl_xbar_iap_card_mainCPU_waiting_restart(b, 20) : okl_xbar_iap_card_chip_waiting_over(20);
        check(rc == 0 || rc == -22 || rc == -10);
        break;
    }
    default: {
        // One to three packets of the boot loader's size or a sub-chip card's, acknowledged
        // (or not) by the line.
        const u32 payload = b & 1 ? OKL_XBAR_IAP_PAYLOAD_LARGE : OKL_XBAR_IAP_PAYLOAD_MAIN;
        const u32 file_size = 1 + static_cast<u32>(a) * 13 % (3 * payload);
        const std::string &path = image_of(file_size);
        oklfuzz::CardLine line(bytes);
        const int rc = okl_xbar_iap_card_packet_process(3, path.c_str(), file_size, payload);
        check(rc == 0 || rc == -20 || rc == -6 || rc == -21);
        break;
    }
    }
    return 0;
}
