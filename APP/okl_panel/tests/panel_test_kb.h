// Unit tests of the panel: a pseudo-terminal stands in for the key board on ttyPSC3. The
// test side reads the panel's frames and keeps what a key board would show: the two LCD
// rows, the cursor and the LED bitmaps.
#ifndef PANEL_TEST_KB_H
#define PANEL_TEST_KB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "pty_pair.h"
#include "temp_root.h"

namespace paneltest {

using Bytes = std::vector<unsigned char>;

// What the key board saw.
struct KbModel {
    std::string rows[2] = {std::string(40, ' '), std::string(40, ' ')};
    int cursor_row = -1, cursor_col = -1;
    uint32_t lit = 0, blink = 0, enabled = 0;
    int blink_period = 0;
    std::vector<Bytes> frames;  // every frame, whole

    // Takes frames from the bytes (EB 5F type LEN payload tail).
    void feed(const Bytes &b)
    {
        pending_.insert(pending_.end(), b.begin(), b.end());
        for (;;) {
            size_t start = 0;
            while (start < pending_.size() && pending_[start] != 0xEB)
                ++start;
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start));
            if (pending_.size() < 4)
                return;
            const size_t len = pending_[3];
            if (pending_.size() < len + 5)
                return;
            Bytes f(pending_.begin(), pending_.begin() + static_cast<long>(len + 5));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len + 5));
            apply(f);
        }
    }
    static uint32_t mask(const Bytes &f) { return uint32_t{f[5]} << 24 | uint32_t{f[6]} << 16 | uint32_t{f[7]} << 8 | f[8]; }
    void apply(const Bytes &f)
    {
        frames.push_back(f);
        if (f[2] != 0x21 || f[3] == 0)
            return;
        const uint8_t kind = f[4];
        if ((kind == 1 || kind == 2 || kind == 6) && f[3] == 5)
            (kind == 1 ? lit : kind == 2 ? blink : enabled) = mask(f);
        else if (kind == 4 && f[3] > 3 && f[5] < 2 && f[6] + (f[3] - 3) <= 40)
            rows[f[5]].replace(f[6], f[3] - 3u, reinterpret_cast<const char *>(&f[7]), f[3] - 3u);
        else if (kind == 5 && f[3] == 3)
            cursor_row = f[5], cursor_col = f[6];
        else if (kind == 3 && f[3] == 3)
            blink_period = f[6];
    }
    static std::vector<int> items(uint32_t m)
    {
        std::vector<int> v;
        for (int i = 0; i < 32; ++i)
            if (m & (1u << i))
                v.push_back(i);
        return v;
    }

private:
    Bytes pending_;
};

// A fresh root, the pty linked as ttyPSC3 and the link opened on it.
class PanelUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        okl_hardkey_init();
        ASSERT_EQ(0, okl_inituart(OKL_HARD_KEY_UART_SETTINGS, OKL_HARD_KEY_UART_ID));
    }
    void TearDown() override
    {
        okl_uartclose();
        okl_hardkey_init();
    }
    // Everything the panel sent so far, into the model (and returned).
    Bytes drain(int quiet_ms = 100)
    {
        const Bytes b = pty.receive(1 << 20, quiet_ms);
        kb.feed(b);
        return b;
    }

    okltest::TempRoot root{{"/nandflash/config/edid"}};
    okltest::PtyPair pty{root, OKL_HARD_KEY_UART_ID};
    KbModel kb;
};

inline Bytes hex(const std::string &text)
{
    Bytes b;
    std::istringstream in(text);
    std::string t;
    while (in >> t)
        b.push_back(static_cast<unsigned char>(std::stoul(t, nullptr, 16)));
    return b;
}

// A row as the LCD shows it: text from column col, blanks elsewhere.
inline std::string row_at(int col, const std::string &text)
{
    std::string r(40, ' ');
    r.replace(static_cast<size_t>(col), text.size(), text);
    return r;
}

}  // namespace paneltest

#endif
