// okl_labelweb run directly with a CGI environment: the default file, the change of one
// name in place, and every kind of bad request answered with exactly one reply.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "labelweb_support.h"

namespace {

using namespace labelwebtest;
using okltest::read_file;
using okltest::write_file;

// Runs the okl_labelweb program as one process per request through run_cgi and checks its reply,
// its exit status and the portName.json it leaves behind. SetUp gives a test OEM id 0 and no
// portName.json, so the test begins with fresh(), where a GET writes the default file, or with a
// file or POST of its own. Expected names come from names_of() on the earlier document with just
// the requested entries changed; comparing the whole map also shows a write that landed in a
// neighbouring field. Ports count from 1 in requests and from 0 in these vectors.
class LabelWeb : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        set_oem("0");
        // The result is ignored because the file may not exist. A file left by an earlier test
        // would otherwise be kept by GET, and fresh() would not return the default names.
        unlink(json_file().c_str());
    }
    // Creates the default file through GET and returns it.
    std::string fresh()
    {
        // The reply alone does not show that a file was made, since GET answers the same when one
        // exists. Callers that need the default text must have removed the file first, as SetUp
        // does.
        const CgiResult r = get();
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kSuccess, r.out);
        return read_file(json_file());
    }
};

TEST_F(LabelWeb, GetCreatesTheDefaultFileByOemId)
{
    struct Case {
        std::string oem;
        bool chinese;
    };
    // Id 0 and a missing database both give the English names; 1 and 7 give the Chinese ones, so
    // the choice is not tied to id 1 alone.
    for (const Case &c : {Case{"0", false}, Case{"1", true}, Case{"7", true}, Case{"", false}}) {
        SCOPED_TRACE("oem " + (c.oem.empty() ? std::string("database missing") : c.oem));
        set_oem(c.oem);
        // Needed in each round: GET keeps an existing file, so the second id would otherwise still
        // see the names of the first.
        unlink(json_file().c_str());
        const std::string doc = fresh();
        EXPECT_EQ(default_document(c.chinese), doc);
        const auto names = names_of(doc);
        // Stops here when the document did not parse, because names_of() is then empty and at()
        // below would throw.
        ASSERT_EQ(2u, names.size());
        // The literal is split before 34 because a hex escape takes every hex digit that follows
        // it, so \xBA34 would be read as one escape. Element 33 is port 34, the last one.
        EXPECT_EQ(field(c.chinese ? "\xE8\xBE\x93\xE5\x87\xBA" "34" : "OUT34"), names.at("out")[33]);
        EXPECT_EQ(field(c.chinese ? "\xE8\xBE\x93\xE5\x85\xA5" "1" : "IN1"), names.at("in")[0]);
    }
    // No temporary file is left beside it.
    for (const auto &e : std::filesystem::directory_iterator(okltest::path("/nandflash/webserver/thttpd/www")))
        EXPECT_EQ(std::string::npos, e.path().string().find(".tmp")) << e.path();
}

TEST_F(LabelWeb, GetKeepsAnExistingFile)
{
    // Valid JSON but without any port names: GET goes by the file being there and does not replace
    // it with the defaults.
    write_file(json_file(), "{\"mine\":1}");
    EXPECT_EQ(kSuccess, get().out);
    EXPECT_EQ("{\"mine\":1}", read_file(json_file()));
}

TEST_F(LabelWeb, PostChangesOneNameInPlace)
{
    const std::string before = fresh();
    okltest::Log log;
    CgiResult r = post(set_name_body("Out", "3", "Camera"));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(kSuccess, r.out);
    const std::string after = read_file(json_file());
    // A name is a field of 32 bytes padded with blanks, so replacing OUT3 by Camera must leave the
    // file's length unchanged.
    ASSERT_EQ(before.size(), after.size());
    auto want = names_of(before);
    // Port 3 is element 2. The other 67 names stay as read before the request, so the comparison
    // covers them too.
    want["out"][2] = field("Camera");
    EXPECT_EQ(want, names_of(after));

    // "Input" counts as in, "Output" as out.
    EXPECT_EQ(kSuccess, post(set_name_body("Input", "34", "Last in")).out);
    EXPECT_EQ(kSuccess, post(set_name_body("Output", "1", "First out")).out);
    // The earlier change of output 3 is still in want, so this also shows that later requests keep
    // it. Ports 34 and 1 are the two ends of the range.
    want["in"][33] = field("Last in");
    want["out"][0] = field("First out");
    EXPECT_EQ(want, names_of(read_file(json_file())));
    EXPECT_EQ(before.size(), read_file(json_file()).size());
}

TEST_F(LabelWeb, PostWithTheFileMissingCreatesItThenChangesTheName)
{
    // No GET comes first, so the POST itself has to write the default file. With OEM id 1 the 67
    // untouched names must be Chinese, which shows that the id is used on this path too.
    set_oem("1");
    EXPECT_EQ(kSuccess, post(set_name_body("In", "2", "Player")).out);
    auto want = names_of(default_document(true));
    want["in"][1] = field("Player");
    EXPECT_EQ(want, names_of(read_file(json_file())));
}

// Names are written JSON-escaped and cut without splitting an escape or a character.
TEST_F(LabelWeb, NamesAreEscapedAndCutWithinTheirField)
{
    struct Case {
        std::string json;     // the name as the body carries it
        std::string decoded;  // the field's value as a JSON reader sees it
    };
    // One Chinese character of three UTF-8 bytes. Eleven of them take 33 bytes, one more than the
    // field holds, so the cut must drop the whole last character: 30 bytes and two blanks remain.
    const std::string zhong = "\xE4\xB8\xAD";
    std::string eleven, ten;
    for (int i = 0; i < 11; ++i)
        eleven += zhong;
    for (int i = 0; i < 10; ++i)
        ten += zhong;
    const Case cases[] = {
        {"a\\\"b\\\\c", "a\"b\\c" + std::string(32 - 7, ' ')},
        {"say \\\"hi\\\"", "say \"hi\"" + std::string(32 - 10, ' ')},
        {std::string(32, 'x'), std::string(32, 'x')},
        {std::string(40, 'y'), std::string(32, 'y')},
        {std::string(31, 'a') + "\\\"", std::string(31, 'a') + " "},
        {std::string(30, 'a') + "\\\\", std::string(30, 'a') + "\\"},
        {"line\\nbreak\\ttab", "line\nbreak\ttab" + std::string(32 - 16, ' ')},
        {"\\u0001x", "\x01x" + std::string(32 - 7, ' ')},
        {eleven, ten + "  "},
        {"\\u4e2d\\u6587", zhong + "\xE6\x96\x87" + std::string(26, ' ')},
        {"\\ud83d\\ude00!", "\xF0\x9F\x98\x80!" + std::string(27, ' ')},
        {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte" + std::string(32 - 10, ' ')},
        {"{[:,]}\\\"x", "{[:,]}\"x" + std::string(32 - 9, ' ')},
    };
    const std::string before = fresh();
    auto want = names_of(before);
    // With an empty map, want["out"] below would make an empty vector and the write into it would
    // be out of bounds.
    ASSERT_FALSE(want.empty());
    int port = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(kSuccess, post(set_name_body("Out", std::to_string(port), c.json)).out);
        // Each case has its own port and the file is read once at the end, so a case that spoils
        // the field of an earlier one is found as well. The cases may not outnumber the 34 ports.
        want["out"][port - 1] = c.decoded;
        ++port;
    }
    const std::string after = read_file(json_file());
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(want, names_of(after)) << after.substr(0, 1200);
}

// A name holding brackets, colons and commas cannot steer a later change into another field.
TEST_F(LabelWeb, CraftedNamesDoNotSteerLaterChanges)
{
    const std::string before = fresh();
    // As JSON these are harmless strings, but once decoded they look like the document's own
    // structure. The first reads as the end of a name followed by an index 4 and a new name; it
    // takes 26 bytes with its escapes, so it is stored uncut. A search that did not skip strings
    // could take it for port 4.
    const std::string crafted[] = {
        "\\\",\\\"index\\\":4,\\\"name\\\":\\\"",
        "{{{{[[[[",
        "}]}]:,:,",
        "\\\"}],\\\"in\\\":[{\\\"index\\\":",
    };
    auto want = names_of(before);
    int port = 3;
    for (const std::string &name : crafted) {
        SCOPED_TRACE(name);
        EXPECT_EQ(kSuccess, post(set_name_body("Out", std::to_string(port), name)).out);
        // The next output lies right behind the crafted name, and the input with the same number
        // lies in the array after it, so finding either one means passing over the crafted text.
        EXPECT_EQ(kSuccess, post(set_name_body("Out", std::to_string(port + 1), "next")).out);
        EXPECT_EQ(kSuccess, post(set_name_body("In", std::to_string(port), "in side")).out);
        Json::Value v;
        // The crafted name must not break the document. Without a parsed value the lookup below
        // would have nothing to read.
        ASSERT_TRUE(parse_json(read_file(json_file()), v));
        // The crafted name is taken as the file now holds it, so the comparison below is about the
        // other 67 names. Its escaping and cutting are covered by the test before.
        want["out"][port - 1] = v["portname"]["out"][port - 1]["name"].asString();
        want["out"][port] = field("next");
        want["in"][port - 1] = field("in side");
        EXPECT_EQ(want, names_of(read_file(json_file())));
        EXPECT_EQ(before.size(), read_file(json_file()).size());
        // Steps through ports 3, 8, 13 and 18, so a round does not overwrite the names of the one
        // before and want keeps growing.
        port += 5;
    }
}

// Each bad request gets exactly one ERROR reply and leaves the file as it was.
TEST_F(LabelWeb, BadBodiesAreRefused)
{
    struct Case {
        const char *why;
        std::string body;
        const char *log;  // expected log text ("" none checked)
    };
    // The expected log text tells which check refused the body. JSON form comes first: the text
    // without a colon is reported as not well-formed, while an empty object passes that and fails
    // on its colons. A good body has five colons, and values are found by colon, not by key: with
    // an extra x in front, the first value is 1 and so not the command. Index 4294967298 would
    // become 2 in 32 bits and 18446744073709551619 would become 3 in 64 bits, so both show that a
    // wrapped number is not accepted.
    const Case cases[] = {
        {"four colons", "{\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"Out\",\"index\":3}}",
         "the json cmd format is not right"},
        {"no colon", "SetPortName Out 3 name", "the json cmd is not well-formed"},
        {"empty object", "{}", "the json cmd format is not right"},
        {"six colons", "{\"x\":1,\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"Out\",\"index\":3,\"name\":\"A\"}}",
         "is not SetPortName"},
        {"command", set_name_body("Out", "3", "A").replace(8, 3, "Get"), "is not SetPortName"},
        {"command cut short", "{\"cmd\":\"SetPort\",\"c\":{\"dir\":\"Out\",\"index\":3,\"name\":\"A\"}}",
         "is not SetPortName"},
        {"command not quoted", "{\"cmd\":SetPortName,\"c\":{\"dir\":\"Out\",\"index\":3,\"name\":\"A\"}}",
         "is not well-formed"},
        {"overlong command not starting right", "{\"cmd\":\"X" + std::string(300, 'S') +
         "\",\"c\":{\"dir\":\"Out\",\"index\":3,\"name\":\"A\"}}", "is not SetPortName"},
        {"lower-case out", set_name_body("out", "3", "A"), "is either"},
        {"lower-case in", set_name_body("in", "3", "A"), "is either"},
        {"other direction", set_name_body("Up", "3", "A"), "is either"},
        {"overlong direction", set_name_body(std::string(200, 'D'), "3", "A"), "is either"},
        {"index 0", set_name_body("Out", "0", "A"), "cmd_info_index=(0) is out range"},
        {"index 35", set_name_body("Out", "35", "A"), "cmd_info_index=(35) is out range"},
        {"index quoted", set_name_body("Out", "\"3\"", "A"), "is out range"},
        {"index -1", set_name_body("Out", "-1", "A"), "is out range"},
        {"index 2^32 + 2", set_name_body("Out", "4294967298", "A"), "is out range"},
        {"index 2^64 + 3", set_name_body("Out", "18446744073709551619", "A"), "is out range"},
        {"index 3.0", set_name_body("Out", "3.0", "A"), "is out range"},
        {"index blank", set_name_body("Out", " 3", "A"), "is out range"},
        {"index hex", set_name_body("Out", "0x3", "A"), "is not well-formed"},
        {"empty name", set_name_body("Out", "3", ""), "is not right"},
        {"name starting with a blank", set_name_body("Out", "3", " A"), "is not right"},
        {"name of a NUL escape only", set_name_body("Out", "3", "\\u0000"), "is not right"},
        {"name not closed", "{\"cmd\":\"SetPortName\",\"c\":{\"dir\":\"Out\",\"index\":3,\"name\":\"", "is not well-formed"},
        // Bodies that are not whole JSON, whatever their colons would give.
        {"name's quote escaped, never closed",
         "{\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"Out\",\"index\":3,\"name\":\"x\\\"}}", "is not well-formed"},
        {"closing braces missing", "{\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"Out\",\"index\":3,\"name\":\"x\"",
         "is not well-formed"},
        {"one closing brace missing", set_name_body("Out", "3", "A").substr(0, set_name_body("Out", "3", "A").size() - 1),
         "is not well-formed"},
        {"bytes after the object", set_name_body("Out", "3", "A") + "x", "is not well-formed"},
        {"second object after the first", set_name_body("Out", "3", "A") + set_name_body("Out", "4", "B"),
         "is not well-formed"},
        {"trailing comma", "{\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"Out\",\"index\":3,\"name\":\"A\",}}",
         "is not well-formed"},
        {"raw line end in the name", set_name_body("Out", "3", "A\nB"), "is not well-formed"},
        {"unknown escape in the name", set_name_body("Out", "3", "A\\qB"), "is not well-formed"},
        {"short unicode escape", set_name_body("Out", "3", "\\u12"), "is not well-formed"},
        {"single quotes", "{'cmd':'SetPortName','cmd_info':{'dir':'Out','index':3,'name':'A'}}", "is not well-formed"},
        {"index 03", set_name_body("Out", "03", "A"), "is not well-formed"},
        {"index +3", set_name_body("Out", "+3", "A"), "is not well-formed"},
    };
    const std::string before = fresh();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Made before the request, so that the text it waits for below belongs to a log that is
        // already being watched.
        okltest::Log log;
        const CgiResult r = post(c.body);
        EXPECT_EQ(0, r.status);
        // The whole output is compared, so a second reply or any text after the first would fail
        // too.
        EXPECT_EQ(kError, r.out);
        EXPECT_EQ(before, read_file(json_file()));
        if (*c.log) {
            // An empty result means the text did not turn up within five seconds; the log may lag
            // behind the reply.
            EXPECT_NE("", log.wait_for(c.log, std::chrono::seconds(5)));
        }
    }
}

// Overlong texts that still begin right are taken (the command and direction are compared
// by their beginning; the name is cut).
TEST_F(LabelWeb, OverlongTextsAreBoundedAndStillTaken)
{
    const std::string before = fresh();
    // The body comes to 4069 bytes, just below the 4097 that the Content-Length test expects to be
    // refused. Longer filler would therefore test the length limit instead of the cutting of the
    // texts.
    const std::string body = "{\"cmd\":\"SetPortName" + std::string(500, 'N') + "\",\"cmd_info\":{\"dir\":\"Output" +
                             std::string(500, 'O') + "\",\"index\":7,\"name\":\"" + std::string(3000, 'z') + "\"}}";
    EXPECT_EQ(kSuccess, post(body).out);
    auto want = names_of(before);
    // Of the 3000 letters the first 32 fill the field, leaving no padding.
    want["out"][6] = std::string(32, 'z');
    EXPECT_EQ(want, names_of(read_file(json_file())));
}

TEST_F(LabelWeb, ContentLengthIsCheckedBeforeReading)
{
    const std::string before = fresh();
    const std::string body = set_name_body("Out", "3", "Length");
    struct Case {
        const char *why;
        std::vector<std::string> env;
        const char *reply;
    };
    // The environment is given by hand because post() always sends the true length. A missing,
    // empty or zero length is answered with SUCCESS but changes nothing, although a valid body
    // waits on standard input. The value with 20 nines does not fit in 64 bits. In the last case
    // the input ends 10 bytes early, and the part that did arrive is not used even though it is a
    // complete request.
    const Case cases[] = {
        {"missing", {"REQUEST_METHOD=POST"}, kSuccess},
        {"empty", {"REQUEST_METHOD=POST", "CONTENT_LENGTH="}, kSuccess},
        {"zero", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=0"}, kSuccess},
        {"not a number", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=abc"}, kError},
        {"negative", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=-5"}, kError},
        {"digits and text", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=12x"}, kError},
        {"huge", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=99999999999999999999"}, kError},
        {"above the limit", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=4097"}, kError},
        {"above the body", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size() + 10)}, kError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const CgiResult r = run_cgi(c.env, body);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.reply, r.out);
        EXPECT_EQ(before, read_file(json_file()));
    }
    // A length below the body's takes only that many bytes.
    const CgiResult r = run_cgi({"REQUEST_METHOD=POST", "CONTENT_LENGTH=20"}, body);
    EXPECT_EQ(kError, r.out);
    EXPECT_EQ(before, read_file(json_file()));
}

TEST_F(LabelWeb, MethodsOtherThanGetAndPost)
{
    const std::string before = fresh();
    okltest::Log log;
    // With no REQUEST_METHOD at all the exit status is not 0, unlike the methods below, yet one
    // ERROR reply is still written.
    CgiResult r = run_cgi({});
    EXPECT_NE(0, r.status);
    EXPECT_EQ(kError, r.out);
    EXPECT_NE("", log.wait_for("func=[main]REQUEST_METHOD is nullptr"));
    // Lower-case get is refused because method names are case-sensitive, and an empty method
    // counts as an unknown one, not as a missing one.
    for (const char *m : {"PUT", "HEAD", "DELETE", "get", ""}) {
        SCOPED_TRACE(m);
        r = run_cgi({std::string("REQUEST_METHOD=") + m, "CONTENT_LENGTH=3"}, "abc");
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(kError, r.out);
    }
    EXPECT_EQ(before, read_file(json_file()));
}

TEST_F(LabelWeb, QueryStringsAreIgnored)
{
    const std::string before = fresh();
    // Quotes, backslashes and a text of over 8192 bytes: whatever the query string holds, the
    // reply and the effect of the request must be the same.
    for (const std::string &q : {std::string("a=\"quoted\"&b='x'"), "name=" + std::string(8192, 'q'),
                                 std::string("\"\"\"\\\\\\")}) {
        CgiResult r = run_cgi({"REQUEST_METHOD=GET", "QUERY_STRING=" + q});
        EXPECT_EQ(kSuccess, r.out);
        const std::string body = set_name_body("Out", "9", "Q");
        r = run_cgi({"REQUEST_METHOD=POST", "QUERY_STRING=" + q, "CONTENT_LENGTH=" + std::to_string(body.size())}, body);
        EXPECT_EQ(kSuccess, r.out);
    }
    auto want = names_of(before);
    // Each round sets output 9 to the same name, so just one entry differs after all of them.
    want["out"][8] = field("Q");
    EXPECT_EQ(want, names_of(read_file(json_file())));
}

// A damaged portName.json is never written to: POST answers ERROR and leaves it as it is.
TEST_F(LabelWeb, DamagedFileIsLeftAsItIs)
{
    const std::string doc = fresh();
    // The blank after OUT3 keeps the search from matching OUT30 to OUT34. The position is that of
    // the first byte of the name, inside its quotes.
    const size_t field3 = doc.find("OUT3 ");
    ASSERT_NE(std::string::npos, field3);
    struct Case {
        const char *why;
        std::string text;
    };
    std::string index_changed = doc;
    // The text replaced is 10 bytes long and so is the new one, so just the number changes. The
    // comma rules out index 30 to 34, and the first match is in the out array, which comes first.
    index_changed.replace(doc.find("\"index\":3,"), 10, "\"index\":9,");
    std::string narrow = doc;
    // Takes one blank out of the padding, leaving a field of 31 bytes in a document that is still
    // valid JSON.
    narrow.erase(field3 + 10, 1);
    // Being valid JSON is not enough: the changed index and the narrow field parse, yet are
    // refused. The entry's text before its name is 19 bytes long, so cutting at 20 before it ends
    // the file right behind entry 2. An empty file counts as damaged, not as missing, so no
    // default is written over it.
    const Case cases[] = {
        {"cut in half", doc.substr(0, doc.size() / 2)},
        {"last bracket missing", doc.substr(0, doc.size() - 1)},
        {"cut inside the field", doc.substr(0, field3 + 10)},
        {"cut before the field", doc.substr(0, field3 - 20)},
        {"empty", ""},
        {"trailing text", doc + "x"},
        {"two documents", doc + doc},
        {"index differs", index_changed},
        {"field narrower than a name", narrow},
        {"not JSON", "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        write_file(json_file(), c.text);
        EXPECT_EQ(kError, post(set_name_body("Out", "3", "Damaged")).out);
        // Compared byte by byte, so neither a partial change nor a repair of the file would pass.
        EXPECT_EQ(c.text, read_file(json_file()));
    }
}

TEST_F(LabelWeb, FileModeLetsTheServerReadIt)
{
    fresh();
    struct stat st {};
    ASSERT_EQ(0, stat(json_file().c_str(), &st));
    // The web server may run as another user than the CGI, and then needs the read bit for others
    // to serve the file.
    EXPECT_TRUE(st.st_mode & S_IROTH);
}

}  // namespace
