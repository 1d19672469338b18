// The command-line rules of okl_slotpoke: slot letters, mode words, the wait in brackets and
// the bytes each mode sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_slotpoke.h"

namespace {

// The bad values include the neighbours of the range: "@" comes just before "A", and "U" just
// after "T".
TEST(SlotPokeArgs, SlotLetters)
{
    EXPECT_EQ(1, sys_get_card_ID("A"));
    EXPECT_EQ(3, sys_get_card_ID("C"));
    EXPECT_EQ(18, sys_get_card_ID("R"));
    EXPECT_EQ(20, sys_get_card_ID("T"));
    for (const char *bad : {"U", "t", "a", "", "AB", "3", "@", "Z"})
        EXPECT_EQ(-1, sys_get_card_ID(bad)) << bad;
    EXPECT_EQ(-1, sys_get_card_ID(nullptr));
}

// "UAR" and "UARTX" fall at the length check, while "okla" has the right length and falls at the
// comparison.
TEST(SlotPokeArgs, ModeWordsAreExactAndCaseSensitive)
{
    EXPECT_EQ(0, sys_get_opt_ID("OKLA"));
    EXPECT_EQ(1, sys_get_opt_ID("UART"));
    EXPECT_EQ(2, sys_get_opt_ID("UHEX"));
    for (const char *bad : {"okla", "Uart", "UAR", "UARTX", "", "HEX"})
        EXPECT_EQ(-1, sys_get_opt_ID(bad)) << bad;
}

TEST(SlotPokeArgs, WaitInBrackets)
{
    // The value as typed, the wait expected from it, and the text that must be left in the buffer.
    struct Case {
        const char *value;
        int wait;
        const char *cut;
    };
    // Once a "]" follows the "[" the value is cut even if the number is unusable, as with "[x]"
    // and "[-5]", which give 0. Without that pair the text stays whole.
    const Case cases[] = {
        {"EB 5F 01 02 00 00 A5 [500]", 500, "EB 5F 01 02 00 00 A5 "},
        {"abc[0]", 0, "abc"},
        {"abc [60000]", 60000, "abc "},
        {"abc [60001]", 60000, "abc "},
        {"abc [99999999999999999999999]", 60000, "abc "},
        {"abc [-5]", 0, "abc "},
        {"abc [x]", 0, "abc "},
        {"abc [12", 0, "abc [12"},
        {"abc ]12[", 0, "abc ]12["},
        {"abc", 0, "abc"},
        {"[250]", 250, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The function writes into its argument, so it gets a copy. The string keeps its old
        // length afterwards; c_str() read as C text ends at the '\0' put in place of the "[".
        std::string v = c.value;
        EXPECT_EQ(c.wait, sys_get_delay_time(&v[0]));
        EXPECT_STREQ(c.cut, v.c_str());
    }
}

TEST(SlotPokeArgs, BytesOfEachMode)
{
    std::vector<u8> out;
    // The blank at the end is what the cut before "[500]" leaves behind, and hex reading must
    // accept it.
    EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_uhex, "EB 5F 01 02 00 00 A5 ", out));
    EXPECT_EQ((std::vector<u8>{0xEB, 0x5F, 0x01, 0x02, 0x00, 0x00, 0xA5}), out);
    EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_okla, "eb 5f", out));
    EXPECT_EQ((std::vector<u8>{0xEB, 0x5F}), out);
    // out still holds EB 5F from the call above, so the first empty result also shows that old
    // bytes are cleared.
    for (const char *bad : {"", "   ", "EB5F", "EB  5F", "E", "EB 5", "XX", "EB,5F", " EB"}) {
        EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_uhex, bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
    // At most the send buffer's worth of hex pairs.
    std::string many;
    // 1500 pairs, of which the first 1024 are kept.
    for (int i = 0; i < 1500; ++i)
        many += "A5 ";
    EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_uhex, many, out));
    EXPECT_EQ(1024u, out.size());

    // UART keeps the trailing blank that the hex modes ignore.
    EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_uart, "hello ", out));
    EXPECT_EQ((std::vector<u8>{'h', 'e', 'l', 'l', 'o', ' '}), out);
    // 1024 bytes are exactly the limit and pass; one more is refused.
    EXPECT_TRUE(slotpoke::bytes_to_send(em_slotpoke_uart, std::string(1024, 'x'), out));
    EXPECT_EQ(1024u, out.size());
    EXPECT_FALSE(slotpoke::bytes_to_send(em_slotpoke_uart, std::string(1025, 'x'), out));
}

}  // namespace
