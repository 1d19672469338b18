// Imports that end without a restart, on the running system: a header refusal, and an
// upload without data.card (the main application keeps running).
#include "cfgtool_sbx_support.h"

using namespace cfgsbx;

namespace {

class CfgtoolSbxNoRestart : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        sys_ = hubtest::shared_system();
        ASSERT_NE(nullptr, sys_);
        static std::string a;
        if (a.empty())
            a = settled_configuration(chassis_card_slots());
        ASSERT_FALSE(a.empty());
        A = hubtest::parse_json(a);
        okltest::write_file(path("/tmp/standin.log"), "");
    }
    void expect_no_restart()
    {
        const std::string standin = hubtest::standin_log();
        EXPECT_EQ(std::string::npos, standin.find("kill_matrix_app.sh")) << standin;
        EXPECT_EQ(std::string::npos, standin.find("reboot")) << standin;
        EXPECT_FALSE(hubtest::exists("/etc/okl/reboot.request"));
        // Fatal, unlike the checks before it, because the next line uses the pointer.
        ASSERT_NE(nullptr, sys_->hub());
        EXPECT_TRUE(sys_->hub()->running());
    }
    hubtest::HubSystem *sys_ = nullptr;
    Json::Value A;
};

TEST_F(CfgtoolSbxNoRestart, HeaderRefusal)
{
    Json::Value up = A;
    up["manufacturer"] = "OTHER";
    // A valid change after the bad header: if this name reached the database, the import went on
    // in spite of the refusal.
    up["data"]["matrix"]["name"] = "NOTSTORED";
    const ToolRun r = run_tool(compact(up));
    EXPECT_EQ(3, r.status);
    // Exactly one record shows that the import stopped at the header and did not go on to compare
    // the rest.
    EXPECT_EQ(1u, r.records()) << r.log_text;
    EXPECT_TRUE(r.has("/manufacturer", "manufacturer's value different")) << r.log_text;
    EXPECT_EQ(0, r.log["success"].asInt());
    EXPECT_NE("NOTSTORED", hubtest::hub_db_text("SELECT name FROM tabdevice"));
    expect_no_restart();
}

TEST_F(CfgtoolSbxNoRestart, WithoutCardBlock)
{
    Json::Value up = A;
    up["data"].removeMember("card");
    up["data"]["matrix"]["name"] = "no-card_1";
    const ToolRun r = run_tool(compact(up));
    EXPECT_EQ(0, r.status) << r.log_text;
    EXPECT_TRUE(r.has("/data.card", "remote lack of card")) << r.log_text;
    // 2 stands beside exit status 0 and a record of what was missing; a refused import gives 0
    // here and status 3.
    EXPECT_EQ(2, r.log["success"].asInt()) << r.log_text;
    EXPECT_EQ("NO-CARD_1", hubtest::hub_db_text("SELECT name FROM tabdevice"));
    expect_no_restart();
    // The skipped reset request is in the tool's log.
    okltest::Log log;
    log.rewind();
    EXPECT_TRUE(log.contains("reset request not sent"));
}

}  // namespace
