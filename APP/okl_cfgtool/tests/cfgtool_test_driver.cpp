// Command line, document reading, result log and its .err copy, metadata, restart.
#include <sys/stat.h>

#include <algorithm>

#include "cfgtool_test_doc.h"
#include "okl_test_support.h"

using cfgtest::Import;
using cfgtest::document;

namespace {

// The tool prints the path it was started with, so the expected texts are built from this same
// string.
std::string tool() { return okltest::build_dir() + "/bin/okl_cfgtool"; }

// Starts the built program as a process, unlike the tests below, which call its main function
// directly. No arguments gives 1, an unknown option or a missing parameter gives 2, and the
// version and help options give 0.
TEST(CfgtoolCommandLine, StatusesAndTexts)
{
    if (okltest::build_dir().empty())
        GTEST_SKIP() << "OKL_BUILD_DIR not set";
    okltest::TempRoot root;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{}, 1, ""},
        {{"-x"}, 2, ""},
        {{"-R"}, 2, ""},
        {{"-v"}, 0, tool() + "  1.0.3(2020/10/28 11:33:53)\n"},
        {{"--version"}, 0, tool() + "  1.0.3(2020/10/28 11:33:53)\n"},
        {{"-h"}, 0,
         tool() + "  1.0.3(2020/10/28 11:33:53)\nUsage: " + tool() +
             " [OPTION] [PARAM] ...\nokl_cfgtool -R remote_file -L local_file -O log_file\n-R remote file path \n-L "
             "local file path \n-O logfile path \n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        // The argument count is printed on failure to tell which case it was.
        EXPECT_EQ(c.status, okltest::run(argv, &out)) << argv.size();
        EXPECT_EQ(c.out, out);
    }
}

TEST(CfgtoolDriver, EqualDocumentsSucceedAndRestart)
{
    Import r;
    ASSERT_EQ(0, r.go(document(), document())) << r.dump();
    EXPECT_EQ(1, r.log["success"].asInt());
    // With nothing to report, details must still be present as an empty object, not null.
    EXPECT_TRUE(r.log["details"].isObject() && r.log["details"].empty()) << r.log_text;
    EXPECT_TRUE(r.log["build-time"].isString());
    // Member order of the stripped log: build-time, success, details.
    EXPECT_LT(r.log_text.find("\"build-time\""), r.log_text.find("\"success\""));
    // The order is checked in the raw text because the parsed value sorts its members and would
    // put details before success.
    EXPECT_LT(r.log_text.find("\"success\""), r.log_text.find("\"details\""));
    // Card block: notice, 3 s, stop; reboot after the log; the reset request once stopped.
    const auto &c = r.dev.calls;
    // If the notice is absent, the index equals the list size and the ASSERT below stops the test
    // before it reads past the end.
    const size_t at = std::find(c.begin(), c.end(), "fifo #EXT-ECHO-CMD EXT-CFGFILE,2\r\n") - c.begin();
    ASSERT_LT(at + 2, c.size()) << r.dump();
    EXPECT_EQ("sleep 3000", c[at + 1]);
    EXPECT_EQ("stop", c[at + 2]);
    // After the reset request the session announces no parameter changes (nobody reads them).
    const size_t req = std::find(c.begin(), c.end(), "reboot_request") - c.begin();
    ASSERT_LT(req + 1, c.size());
    EXPECT_EQ("quiet", c[req + 1]);
    // The restart has to be the very last call, since nothing after it could be relied on to run.
    EXPECT_EQ("reboot -f -h", c.back());
    EXPECT_EQ(cfgtest::compact(document()), cfgtest::slurp(r.root.path(OKL_CFGTOOL_REMOTE_FILE)));
}

TEST(CfgtoolDriver, BadDocumentsGiveOneFormatRecord)
{
    const std::string good = cfgtest::compact(document());
    // Deep nesting could exhaust the stack of a recursive reader, so it has to end in the same
    // format record as the other bad inputs.
    std::string nested(100000, '[');
    nested = "{\"a\":" + nested + std::string(100000, ']') + "}";
    // The check is stricter than JSON itself: a leading space, a brace inside a string and an
    // escaped quote are refused too. The case with an embedded NUL needs an explicit length,
    // because the string would otherwise end at that byte.
    const std::string cases[] = {
        "",
        " " + good,
        "\xEF\xBB\xBF" + good,
        good.substr(0, good.size() / 2),
        good + "}",
        "{\"filename\":\"a{b\"}",
        "{\"a\":\"x\\\"y\"}",
        nested,
        std::string("{\"a\":1,\0\"b\":2}", 15),
        "{\"a\":[1,2}]",
    };
    for (const std::string &bad : cases) {
        // A fresh root and device for each case keep records and calls from carrying over.
        Import r;
        EXPECT_EQ(3, r.go(good, bad)) << bad.substr(0, 40);
        ASSERT_EQ(1u, r.records().size()) << r.dump();
        EXPECT_TRUE(r.has("/", "file format error,bad json;")) << r.dump();
        EXPECT_EQ(0, r.log["success"].asInt());
        // A bad document must be refused before the device is touched at all.
        EXPECT_TRUE(r.dev.calls.empty()) << r.dump();
        // The upload is stored byte for byte even when it is refused.
        EXPECT_EQ(bad, cfgtest::slurp(r.root.path(OKL_CFGTOOL_REMOTE_FILE)));
        // The suffix fits block * 32 + code without its sign: block 0 with -8 gives 8, and the
        // port block 6 with -5 gives 197 in the next test.
        EXPECT_NE(std::string::npos, r.err_text.find("__zb_error_8\""));
    }
    // A broken local document the same way.
    Import r;
    EXPECT_EQ(3, r.go("{\"a\":", good));
    EXPECT_TRUE(r.has("/", "file format error,bad json;"));
}

// The .err copy keeps the writer's prefixes and suffixes and ends with the upload's
// CRC-16/XMODEM; config_log.json has none of them, also when member names from the upload
// look like them.
TEST(CfgtoolDriver, ErrCopyAndStrippedLog)
{
    Json::Value up = document();
    up["data"]["port"]["in"][0]["Volume"]["sid"] = 21;  // -5 in the port block: 197
    Json::Value odd = cfgtest::param(20, 1);
    // This name holds a dot, a slash and both kinds of marker, so stripping by a plain text search
    // would damage it.
    up["data"]["port"]["out"][0]["a.b/__zb_2_key__zb_error_5"] = odd;
    Import r;
    // Kept as text because the checksum is taken over exactly these bytes.
    const std::string text = cfgtest::compact(up);
    // Differences are recorded but do not fail the run, so the status is still 0.
    ASSERT_EQ(0, r.go(cfgtest::compact(document()), text)) << r.dump();
    u16 crc = 0;
    // High bit first, start value 0, no final inversion. The single byte 0x01 starts as 0x0100, is
    // shifted to 0x8000 after seven steps, and the eighth step leaves 0x1021. The casts drop what
    // moves beyond 16 bits.
    for (unsigned char ch : text) {
        crc ^= static_cast<u16>(ch << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<u16>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    char line[32];
    snprintf(line, sizeof line, "crc16=0x%04X\n", crc);
    // Guards the subtraction below, which would wrap around on a shorter text.
    ASSERT_GT(r.err_text.size(), strlen(line));
    EXPECT_EQ(line, r.err_text.substr(r.err_text.size() - strlen(line)));
    EXPECT_NE(std::string::npos, r.err_text.find("\"__zb_1_build-time\" : "));
    // 2 means finished with records; equal documents give 1 and a bad document gives 0.
    EXPECT_NE(std::string::npos, r.err_text.find("\"__zb_2_success\" : 2"));
    EXPECT_NE(std::string::npos, r.err_text.find("Volume.sid\""));
    EXPECT_NE(std::string::npos, r.err_text.find("sid's value different__zb_error_197\""));
    EXPECT_EQ(std::string::npos, r.log_text.find("crc16"));
    EXPECT_EQ(std::string::npos, r.log_text.find("__zb_1_build"));
    EXPECT_EQ(std::string::npos, r.log_text.find("__zb_error_197"));
    ASSERT_TRUE(r.log.isObject()) << r.log_text;
    // The checksum line is not JSON, so it is cut off before parsing what stands in front of it.
    EXPECT_TRUE(cfgtest::parse(r.err_text.substr(0, r.err_text.size() - strlen(line))).isObject());
    EXPECT_TRUE(r.has("/data.port.in.1.Volume.sid", "sid's value different"));
    // The upload's member names come through the strip unchanged.
    const std::string odd_name = "a.b/__zb_2_key__zb_error_5";
    // The key carries the port number 3, not the position 0 in the out list.
    EXPECT_TRUE(r.has("/data.port.out.3." + odd_name, "don't find the " + odd_name)) << r.dump();
}

TEST(CfgtoolDriver, MetadataIsMovedUnread)
{
    // Import is not used here because it would place a configuration upload and expect a log.
    okltest::TempRoot root{{"/nandflash/webserver/thttpd/www"}};
    cfgtool_fake_device dev;
    cfgtest::spit(root.path("/tmp/METADATA.JSON"), "not json at all");
    std::vector<std::string> args{"okl_cfgtool", "-R", "/tmp/METADATA.JSON"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    EXPECT_EQ(0, okl_cfgtool_main(3, argv.data(), dev));
    EXPECT_EQ("not json at all", cfgtest::slurp(root.path(OKL_CFGTOOL_METADATA_FILE)));
    // Checked with access() because reading a missing file would just give an empty text.
    EXPECT_NE(0, access(root.path("/tmp/METADATA.JSON").c_str(), F_OK));
    EXPECT_NE(0, access(root.path(OKL_CFGTOOL_LOG_FILE).c_str(), F_OK));
    EXPECT_TRUE(dev.calls.empty());
}

// A move that cannot be done leaves the upload where it is.
TEST(CfgtoolDriver, FailedMetadataMoveKeepsUpload)
{
    // A non-empty directory stands where the metadata file should go, so a file cannot be renamed
    // onto it.
    okltest::TempRoot root{{"/nandflash/webserver/thttpd/www/metadata.json/x"}};
    cfgtool_fake_device dev;
    cfgtest::spit(root.path("/tmp/METADATA.JSON"), "meta");
    std::vector<std::string> args{"okl_cfgtool", "-R", "/tmp/METADATA.JSON"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    // The failed move does not show in the status, which is 0 as for a good one.
    EXPECT_EQ(0, okl_cfgtool_main(3, argv.data(), dev));
    EXPECT_EQ("meta", cfgtest::slurp(root.path("/tmp/METADATA.JSON")));
}

// Without -R the stored upload itself is compared: the copy never truncates its source.
TEST(CfgtoolDriver, DefaultRemoteIsNotTruncated)
{
    Import r;
    const std::string doc = cfgtest::compact(document());
    cfgtest::spit(r.root.path(OKL_CFGTOOL_LOCAL_FILE), doc);
    cfgtest::spit(r.root.path(OKL_CFGTOOL_REMOTE_FILE), doc);
    // -O is passed because a run with no arguments at all ends with status 1. Source and target of
    // the copy are now the same file, and truncating the target first would empty the source.
    EXPECT_EQ(0, r.run_args({"okl_cfgtool", "-O", OKL_CFGTOOL_LOG_FILE}));
    EXPECT_EQ(doc, cfgtest::slurp(r.root.path(OKL_CFGTOOL_REMOTE_FILE)));
    EXPECT_EQ(1, r.log["success"].asInt()) << r.dump();
}

// Each added name is one level, whatever characters it holds, and free() takes levels off the end.
TEST(CfgtoolDriver, KeyPathIsAStack)
{
    okl_json_keypath k;
    k.add("data");
    k.add("port");
    EXPECT_EQ("/data.port", k.text());
    k.add("a.b/c");
    EXPECT_EQ("/data.port.a.b/c", k.text());
    EXPECT_EQ("a.b/c", k.last());
    // One level removes all of "a.b/c", although it contains a dot.
    k.free(1);
    EXPECT_EQ("/data.port", k.text());
    k.add(std::string(100, 'x'));
    // The text is capped at 63 characters: "/data.port." takes 11 and 52 of the 100 x's remain.
    EXPECT_EQ(63u, k.text().size());
    // Three levels are left, so asking for five must stop at the root.
    k.free(5);
    EXPECT_EQ("/", k.text());
    EXPECT_EQ("/", k.last());
}

TEST(CfgtoolDriver, MessagesAndBlocks)
{
    // The block follows from the path, with 1 for paths that match no other block; the bad JSON
    // record at the root has block 0. An unknown code such as -13 still gets a text.
    struct Case {
        int code;
        std::string path, last, message;
        int block;
    } cases[] = {
        {-8, "/", "/", "file format error,bad json;", 0},
        {-5, "/manufacturer", "manufacturer", "manufacturer's value different", 1},
        {-4, "/data.matrix.name", "name", "name's value error", 2},
        {-6, "/data.communication.Ethernet.0", "0", "don't find the 0", 3},
        {-11, "/data.switch.routing", "routing", "remote routing's value type error", 4},
        {-1, "/data.card.3.type", "type", "indicate card error", 5},
        {-7, "/port.5.EDID", "EDID", "set EDID's value error", 6},
        {-10, "/data.port.in", "in", "local lack of in", 6},
        {-13, "/x", "x", "no define this error ,key=x", 1},
        {-4, "/x", std::string(200, 'y'), std::string(200, 'y').substr(0, 127), 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.block, okl_json_record_block(c.code, c.path)) << c.path;
        // Just the expected length is compared, so the cut case can be given as 127 y's; the next
        // check holds the cap itself.
        EXPECT_EQ(c.message, okl_json_record_message(c.code, c.last).substr(0, c.message.size()));
        EXPECT_LE(okl_json_record_message(c.code, c.last).size(), 127u);
    }
}

}  // namespace
