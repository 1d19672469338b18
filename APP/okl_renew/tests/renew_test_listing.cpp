// The archive listing judge: what an update archive may hold.
#include <gtest/gtest.h>

#include <string>

#include "okl_renew.h"

namespace {

// Feeds hand-written listings to okl_renew_check_listing, without tar or a real archive, and
// checks which are accepted and which names are kept. A listing is two parallel texts: line n of
// types gives the kind of the member on line n of names. With need_pair 1 the listing must hold
// update.config at its top and a single .tar.bz2; with 0, as for the inner archive, only paths and
// kinds count.
struct Case {
    const char *what;
    std::string names;
    std::string types;
    int need_pair;
    int expect;
};

// Used for the length limit: 55 letters and the 8 of ".tar.bz2" make 63, which passes, and 56 make
// 64, which does not.
std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(RenewListing, Table)
{
    // The refused links, devices and outside paths with need_pair 1 follow a valid pair, so the
    // third line alone causes the refusal.
    const Case cases[] = {
        {"config and update", "update.config\ndata.tar.bz2\n", "-\n-\n", 1, RETURN_SUCCESS},
        {"with readme and folder", "update.config\nsub/\nsub/data.tar.bz2\nreadme.txt\n", "-\nd\n-\n-\n", 1,
         RETURN_SUCCESS},
        {"config in a folder", "sub/update.config\ndata.tar.bz2\n", "-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"two updates", "update.config\na.tar.bz2\nb.tar.bz2\n", "-\n-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"two updates alone", "a.tar.bz2\nb.tar.bz2\n", "-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"config alone", "update.config\n", "-\n", 1, RETURN_ERR_FILEFORMAT},
        {"empty", "", "", 1, RETURN_ERR_FILEFORMAT},
        {"absolute", "update.config\ndata.tar.bz2\n/etc/x\n", "-\n-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"dot dot", "update.config\ndata.tar.bz2\n../x\n", "-\n-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"inner dot dot", "a/../../x\n", "-\n", 0, RETURN_ERR_FILEFORMAT},
        {"symlink", "update.config\ndata.tar.bz2\nlink\n", "-\n-\nl\n", 1, RETURN_ERR_FILEFORMAT},
        {"hard link", "update.config\ndata.tar.bz2\nh\n", "-\n-\nh\n", 1, RETURN_ERR_FILEFORMAT},
        {"fifo", "update.config\ndata.tar.bz2\nf\n", "-\n-\np\n", 1, RETURN_ERR_FILEFORMAT},
        {"device", "update.config\ndata.tar.bz2\nd\n", "-\n-\nc\n", 1, RETURN_ERR_FILEFORMAT},
        {"counts differ", "update.config\ndata.tar.bz2\n", "-\n", 1, RETURN_ERR_FILEFORMAT},
        {"63-char update", "update.config\n" + repeat('a', 55) + ".tar.bz2\n", "-\n-\n", 1, RETURN_SUCCESS},
        {"64-char update", "update.config\n" + repeat('a', 56) + ".tar.bz2\n", "-\n-\n", 1, RETURN_ERR_FILEFORMAT},
        {"inner plain files", "a\nb/\nb/c\n", "-\nd\n-\n", 0, RETURN_SUCCESS},
    };
    for (const Case &c : cases) {
        // A new zeroed packet for each case, so a name cannot be left over from the one before.
        OBJ_OKL_RENEW_PACKET pkt{};
        EXPECT_EQ(c.expect, okl_renew_check_listing(c.names.c_str(), c.types.c_str(), c.need_pair, &pkt)) << c.what;
        if (c.expect == RETURN_SUCCESS && c.need_pair) {
            EXPECT_STREQ("update.config", pkt.config_file.name) << c.what;
        }
    }
}

TEST(RenewListing, KeepsTheNames)
{
    OBJ_OKL_RENEW_PACKET pkt{};
    // The config is neither first nor last here, so it has to be found by name. The update keeps
    // its folder "img/", since the name is later joined to the work directory to open the file.
    ASSERT_EQ(RETURN_SUCCESS,
              okl_renew_check_listing("readme.txt\nupdate.config\nimg/rootfs.tar.bz2\n", "-\n-\n-\n", 1, &pkt));
    EXPECT_STREQ("update.config", pkt.config_file.name);
    EXPECT_STREQ("img/rootfs.tar.bz2", pkt.update_file.name);
}

}  // namespace
