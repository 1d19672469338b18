// A full import on the 34-port simulated chassis with the card UART paced at its baud
// rate (10 bits a byte): every port's parameters and input EDIDs differ, all 60 presets
// and every route. Wall time of okl_cfgtool beside its floor: the pauses the tool must
// make (3 s before the stop script; 200 ms after each parameter set and each AudioMute
// resend; 500 ms for each port of the EDID pass that writes nothing; 1 s after each pass)
// plus the wire time of the bytes that crossed the card UART during the import.
// The binary starts itself again inside platform/okl_sandbox.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "okl_test_support.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"

#include "bench_running_system.h"

namespace {

using namespace std::chrono_literals;

std::string doc_text() { return okltest::read_file(okltest::path("/nandflash/webserver/thttpd/www/configuration.json")); }

// Whether the parse succeeded is not passed on. Callers get only the value, so settled() tests it
// with isObject() before it reads members.
Json::Value parse(const std::string &t)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string e;
    std::istringstream in(t);
    Json::parseFromStream(b, in, &v, &e);
    return v;
}

// configuration.json with every card working and unchanged for 3 s.
std::string settled(std::chrono::seconds limit)
{
    // Only slots that hold a card are waited for; an empty slot would otherwise keep the wait from
    // ending. Slots stop at 17, two ports each for the 34 of this chassis.
    std::vector<int> slots;
    const Json::Value status = okltest::simctl({"status"});
    for (const Json::Value &s : status["slots"])
        if (s["slot"].asInt() <= 17 && s["card"].isObject())
            slots.push_back(s["slot"].asInt());
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (std::chrono::steady_clock::now() < end) {
        const std::string t = doc_text();
        const Json::Value v = parse(t);
        // The && below stops at the first false, so a text that did not give an object is never
        // indexed. Slots count from 1 and the card array from 0: slot 17 is card[16].
        bool all = v.isObject();
        for (int s : slots)
            all = all && v["data"]["card"][s - 1]["type"].asInt() >= 0;
        // Needs two equal readings 3 s apart, so the first pass cannot succeed: last is still
        // empty then.
        if (all && t == last)
            return t;
        last = t;
        std::this_thread::sleep_for(3s);
    }
    // An empty string means the limit ran out; main gives up on it.
    return std::string();
}

// Sum of both directions as a running total, so a caller takes two readings and subtracts. baud
// may be null when only the bytes matter.
long uart_bytes(long *baud)
{
    const Json::Value u = okltest::simctl({"status"})["uart"];
    if (baud)
        *baud = u["baud"].asInt64();
    return static_cast<long>(u["bytes_in"].asInt64() + u["bytes_out"].asInt64());
}

// Counts lines, not occurrences: a line with the needle twice still adds one.
size_t count_lines(const std::vector<std::string> &lines, const std::string &needle)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(needle) != std::string::npos;
    return n;
}

}  // namespace

int main(int argc, char **argv)
{
    if (!benchsupport::in_sandbox()) {
        setenv("OKL_SOURCE_DIR", OKL_SRC, 1);
        // The wire time in the floor only makes sense with a paced UART, hence --pace.
        benchsupport::reexec_in_sandbox(argc, argv, OKL_CHASSIS34, {"--sim-arg", "--pace"});
    }
    okltest::Program core({"okl_hwsrv"});
    okltest::Log start;
    if (start.wait_for("Get Device LOCK", 30s).empty()) {
        std::fprintf(stderr, "okl_hwsrv did not come up\n");
        return 1;
    }
    okltest::Program hub({"okl_hub"});
    if (start.wait_for("Q7100 Welcome Broadcast", 240s).empty()) {
        std::fprintf(stderr, "okl_hub did not come up\n");
        return 1;
    }
    // Every preset stored, so that the document lists their entries.
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    for (int p = 1; p <= 60; ++p) {
        okl_xbar_app_set_cursw2preset(h, p);
        char param[16];
        // Preset number in the top byte, 21 in the next: preset 1 gives 0x1150000, preset 60 gives
        // 0x3C150000.
        std::snprintf(param, sizeof param, "0x%X", (static_cast<unsigned>(p) << 24) | (21u << 16));
        okltest::run({"okl_isig", "0x2000", param});
    }
    okl_xbar_close(h);
    std::this_thread::sleep_for(5s);
    const std::string a = settled(600s);
    if (a.empty()) {
        std::fprintf(stderr, "configuration.json did not settle\n");
        return 1;
    }
    Json::Value up = parse(a);
    int first_in = 0;
    for (const Json::Value &p : up["data"]["port"]["in"])
        if (!first_in && p["typeid"].asInt() > 0)
            first_in = p["index"].asInt();
    for (Json::Value &r : up["data"]["switch"]["routing"])
        r["in"] = first_in;
    // Each entry changed here gets a value other than its own. With first_in 3, an entry of 3
    // becomes -1 and one of 5 becomes 3; an entry of -2 stays.
    for (Json::Value &p : up["data"]["switch"]["presets"])
        for (Json::Value &e : p["value"])
            if (e["in"].asInt() != -2)
                e["in"] = e["in"].asInt() == first_in ? -1 : first_in;
    for (const char *list : {"in", "out"})
        for (Json::Value &p : up["data"]["port"][list])
            for (const std::string &m : p.getMemberNames()) {
                // Members that are plain values, such as index and typeid, are skipped, so the
                // ports keep their identity and only parameters change.
                Json::Value &v = p[m];
                if (!v.isObject())
                    continue;
                if (m == "EDID") {
                    std::string e = v["value"].asString();
                    // One character is swapped and the length kept; a text of 40 characters or
                    // fewer stays as it was.
                    if (e.size() > 40)
                        e[40] = e[40] == 'A' ? 'B' : 'A';
                    v["value"] = e;
                } else if (v["value"].isInt()) {
                    // Flipping the lowest bit always gives a different value, and a neighbouring
                    // one: 10 becomes 11, 1 becomes 0.
                    v["value"] = v["value"].asInt() ^ 1;
                }
            }
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    okltest::write_file(okltest::path("/tmp/CONFIGURATION.JSON"), Json::writeString(w, up));

    long baud = 0;
    // Read before the clock starts, so that traffic from the bring-up and the presets drops out of
    // the difference and the query itself is not timed.
    const long bytes0 = uart_bytes(&baud);
    okltest::Log log;
    const auto t0 = std::chrono::steady_clock::now();
    const int st = okltest::run({"okl_cfgtool", "-R", "/tmp/CONFIGURATION.JSON"}, nullptr, 1800s);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long bytes = uart_bytes(nullptr) - bytes0;
    const std::vector<std::string> lines = log.lines();
    // Differences found, less the lines that name the library call: 100 and 2 give 98.
    const size_t sets = count_lines(lines, "find a diff is") - count_lines(lines, "okl_xbar_set_port_parameter_value sid=");
    const size_t mutes = count_lines(lines, "set AudioMute");
    const size_t idle = count_lines(lines, "_NoChange;") + count_lines(lines, "_NOSUP;");
    // The subtraction relies on each idle port also having a JSONEDID-LOAD line.
    const size_t edids = count_lines(lines, "JSONEDID-LOAD Port[") - idle;
    // The closing 2.0 is 1 s for each of the two passes. With 400 sets and mutes and 4 idle ports:
    // 3 + 80 + 2 + 2 = 87 s.
    const double pauses = 3.0 + 0.2 * static_cast<double>(sets + mutes) + 0.5 * static_cast<double>(idle) + 2.0;
    // At 115200 baud, 115200 bytes take 10 s. A baud of 0 gives no wire time instead of a division
    // by zero.
    const double wire = baud > 0 ? static_cast<double>(bytes) * 10.0 / static_cast<double>(baud) : 0.0;
    std::printf("okl_cfgtool exit %d; %zu parameters set, %zu AudioMute, %zu EDIDs written, %zu idle EDID ports\n", st,
                sets, mutes, edids, idle);
    std::printf("card UART: %ld bytes at %ld baud = %.2f s wire time\n", bytes, baud, wire);
    std::printf("wall %.2f s, floor %.2f s (pauses %.2f + wire %.2f), ratio %.2f\n", wall, pauses + wire, pauses, wire,
                wall / (pauses + wire));
    std::printf("result log: %s\n", okltest::read_file(okltest::path("/nandflash/webserver/thttpd/www/config_log.json")).substr(0, 300).c_str());
    // The tool's exit code is only printed above; it does not change this program's own.
    return 0;
}
