/*
 * Loads a plug-in library for the tests and turns raw EPLD traces back into readable chip steps.
 * The templates for one write and one read cycle serve as patterns: the trace is cut into cycles
 * by comparing it with them, and a page select is then joined with the cycle that follows it.
 * Accesses that fit no pattern are kept as single steps, so nothing in a trace is lost. The
 * templates must therefore mirror the plug-ins' bus sequence exactly.
 */
#include "xpt_testkit.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace xpttest {

const BusRegs kBus[2] = {
    {0x440, 0x430, 0x450, 0x4C0, 0x4D0},
    {0x520, 0x510, 0x530, 0x590, 0x4E0},
};

std::string plugin_file(int ports)
{
    char name[64];
    snprintf(name, sizeof name, OKL_XPT_PLUGIN_NAME_FMT, ports);
    const char *build = getenv("OKL_BUILD_DIR");
    // An unset or empty variable gives a bare file name; without a slash in it, dlopen searches
    // the library path.
    if (build == nullptr || *build == '\0')
        return name;  // the loader's search path
    return std::string(build) + "/lib/" + name;
}

// Does not throw. After a failure api() is null and error() holds the reason, so check before
// using the arrow operator.
Plugin::Plugin(int ports)
{
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test; RTLD_LOCAL
    // keeps the symbols of two loaded plug-ins apart.
    handle_ = dlopen(plugin_file(ports).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    api_ = static_cast<const okl_xpt_api_t *>(dlsym(handle_, OKL_XPT_API_SYMBOL));
    if (api_ == nullptr)
        error_ = dlerror();
}

// The table lives inside the library, so pointers taken from api() must not be used after this.
Plugin::~Plugin()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

std::vector<Access> bus_write(int chip, uint8_t addr, uint8_t data)
{
    const BusRegs &b = kBus[chip];
    return {{false, b.cs, 0},    {false, b.wr, 0},    {false, b.clock, 0},    {false, b.adb_w, addr},
            {false, b.clock, 1}, {false, b.clock, 0}, {false, b.adb_w, data}, {false, b.clock, 1},
            {false, b.cs, 1},    {false, b.clock, 0}, {false, b.clock, 1}};
}

std::vector<Access> bus_read(int chip, uint8_t addr, uint8_t answer)
{
    const BusRegs &b = kBus[chip];
    return {{false, b.clock, 1}, {false, b.cs, 0},    {false, b.wr, 0},    {false, b.clock, 0},
            {false, b.adb_w, addr}, {false, b.clock, 1}, {false, b.wr, 1},    {false, b.clock, 0},
            {false, b.clock, 1}, {false, b.clock, 0}, {true, b.adb_r, answer}, {false, b.cs, 1},
            {false, b.clock, 0}, {false, b.clock, 1}};
}

namespace {

// One bus cycle, or (chip -1) a single EPLD access that is not part of one.
struct Cycle {
    int chip;
    bool read;
    uint8_t addr;
    uint8_t data;
    std::size_t length;
    uint16_t reg;
};

// Matches a template cycle at pos, taking the address, data and answer from the trace.
std::optional<Cycle> match(const std::vector<Access> &t, std::size_t pos, int chip, bool read)
{
    const std::vector<Access> pattern = read ? bus_read(chip, 0, 0) : bus_write(chip, 0, 0);
    // Positions of the address and data bytes in the templates. They must move along if bus_write
    // or bus_read changes.
    const std::size_t addr_at = read ? 4 : 3;
    const std::size_t data_at = read ? 10 : 6;
    if (pos + pattern.size() > t.size())
        return std::nullopt;
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        const Access &a = t[pos + k];
        const Access &p = pattern[k];
        if (a.read != p.read || a.reg != p.reg)
            return std::nullopt;
        if (k != addr_at && k != data_at && a.value != p.value)
            return std::nullopt;
    }
    return Cycle{chip, read, t[pos + addr_at].value, t[pos + data_at].value, pattern.size(), 0};
}

std::string hex(unsigned v, int width)
{
    char b[8];
    snprintf(b, sizeof b, "%0*X", width, v);
    return b;
}

}  // namespace

std::vector<std::string> steps(const std::vector<Access> &trace)
{
    std::vector<Cycle> cycles;
    for (std::size_t pos = 0; pos < trace.size();) {
        std::optional<Cycle> c;
        // The order of tries does not matter: the chips share no register, and a write begins with
        // cs while a read begins with clock.
        for (int chip = 0; chip < 2 && !c; ++chip) {
            c = match(trace, pos, chip, false);
            if (!c)
                c = match(trace, pos, chip, true);
        }
        // Consuming exactly one access guarantees progress and lets matching resume right after a
        // broken cycle.
        if (!c)
            c = Cycle{-1, trace[pos].read, 0, trace[pos].value, 1, trace[pos].reg};
        cycles.push_back(*c);
        pos += c->length;
    }

    std::vector<std::string> out;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const Cycle &c = cycles[i];
        if (c.chip < 0) {
            out.push_back(c.read ? "e " + hex(c.reg, 3) : "E " + hex(c.reg, 3) + "=" + hex(c.data, 2));
            continue;
        }
        const std::string chip = std::to_string(c.chip);
        // A write to FF selects the page: FF=03 followed by 8A=1E becomes "P0 03:8A=1E". At the
        // end of the trace, or before another chip's cycle, it stays a W step.
        if (!c.read && c.addr == 0xFF && i + 1 < cycles.size() && cycles[i + 1].chip == c.chip) {
            const Cycle &n = cycles[++i];
            const std::string at = chip + " " + hex(c.data, 2) + ":" + hex(n.addr, 2);
            out.push_back(n.read ? "Q" + at : "P" + at + "=" + hex(n.data, 2));
            continue;
        }
        out.push_back(c.read ? "R" + chip + " " + hex(c.addr, 2)
                             : "W" + chip + " " + hex(c.addr, 2) + "=" + hex(c.data, 2));
    }
    return out;
}

}  // namespace xpttest
