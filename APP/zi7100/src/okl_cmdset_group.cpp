// Switch groups: EXT-GROUP and EXT-GROUP? define and read the output lists the library
// keeps; EXT-GVID and EXT-GVID? route one input to a video group and report it.
#include <cstdint>
#include <string>
#include <vector>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_ports.h"
#include "okl_cmdset_text.h"

namespace {

// Turns group commands into library calls on lists of output numbers, each list held in a vector
// of at most kMembersMax entries. Both video group handlers get their outputs from
// read_video_group, which sends the refusal itself when it returns false, so they simply return.
// Routing stashes one connection per member and then carries them out with a single call. The
// group handlers serve video and audio, and their answers are built by group_text.
constexpr int kMembersMax = 128;

// "%d>%d[" then each member and ']'.
std::string gvid_text(long long in, long long group, const std::vector<int32_t> &members)
{
    // The closing bracket is written along with the last member, so the list must not be empty;
    // read_video_group makes sure of that. Input 3, group 2 and members 5 and 6 give "3>2[5,6]".
    std::string t = oklq7::fmt("%lld>%lld[", in, group);
    for (size_t i = 0; i < members.size(); ++i)
        t += oklq7::fmt("%d%c", members[i], i + 1 == members.size() ? ']' : ',');
    return t;
}

// "VIDEO,%d" or "AUDIO,%d" then ",%d" per member.
std::string group_text(int type, long long group, const std::vector<int32_t> &members)
{
    // Any type other than audio is written as VIDEO. An empty list leaves just the head, such as
    // "VIDEO,4".
    std::string t = oklq7::fmt("%s,%lld", type == em_matrix_port_a ? "AUDIO" : "VIDEO", group);
    for (int32_t m : members)
        t += oklq7::fmt(",%d", m);
    return t;
}

// The members of a video group 1..N; 003 or 034 answered here when there are none.
bool read_video_group(OBJ_Q7_MSG *s, long long group, std::vector<int32_t> &members)
{
    // The vector gets its full size first because the library writes through the bare pointer; it
    // is cut to the real count at the end.
    members.assign(kMembersMax, 0);
    const int got =
        okl_xbar_get_switch_group(okl_cmdset_dll(s), em_matrix_port_v, static_cast<int>(group), members.data(), kMembersMax);
    if (got < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    if (got == 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    // The count is capped at the buffer's size, so a larger return value cannot add entries the
    // library never wrote.
    members.resize(static_cast<size_t>(got < kMembersMax ? got : kMembersMax));
    return true;
}

}  // namespace

void okl_cmdset_get_ext_gvid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long group = 0;
    oklq7::Scan sc(s->commandMessage.currentParameters);
    if (!(sc.num(group) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!oklq7::in_range(group, 1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::vector<int32_t> members;
    if (!read_video_group(s, group, members))
        return;
    // One input is reported for the whole group, taken from its first member; the others are not
    // compared with it. members[0] exists because an empty group was refused above. A failed read
    // is shown as input 0.
    int in = okl_xbar_get_video_switch_state(okl_cmdset_dll(s), static_cast<u32>(members[0]));
    if (in < 0)
        in = 0;
    okl_cmdset_s_back(s, gvid_text(in, group, members).c_str());
}

void okl_cmdset_set_ext_gvid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long in = 0, group = 0;
    oklq7::Scan sc(s->commandMessage.currentParameters);
    if (!(sc.num(in) && sc.lit('>') && sc.num(group) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int n = okl_cmdset_ports(s);
    // Groups start at 1 but inputs at 0. The test for an active input comes last, so it only sees
    // a number within the port range.
    if (!oklq7::in_range(group, 1, n) || !oklq7::in_range(in, 0, n) || !oklq7::active_in(s, oklq7::kLayerVideo, in)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::vector<int32_t> members;
    if (!read_video_group(s, group, members))
        return;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    int rc;
    {
        // The guard lives for this inner block: it covers all the stash calls and the call that
        // carries them out, and is gone before the answer is sent. For "3>2" with members 5 and 6,
        // input 3 is stashed for 5 and for 6, then both are done at once.
        oklq7::SwitchGuard guard;
        for (int32_t m : members)
            ex_okl_xbar_stash_video_switch_data(h, static_cast<u32>(in), static_cast<u32>(m));
        rc = ex_okl_xbar_set_video_switch_done(h);
    }
    if (rc < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, gvid_text(in, group, members).c_str());
}

void okl_cmdset_get_ext_group(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    long long group = 0;
    int type = em_matrix_port_v;
    oklq7::Scan video(params);
    if (!(video.word("VIDEO,") && video.num(group) && video.end())) {
        // A second scanner starts again from the beginning, since the first may already have moved
        // past part of the text.
        oklq7::Scan audio(params);
        if (!(audio.word("AUDIO,") && audio.num(group) && audio.end())) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
        type = em_matrix_port_a;
    }
    // -1 is let through on purpose: it asks for the list of enabled groups instead of the members
    // of one group.
    if (!oklq7::in_range(group, -1, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::vector<int32_t> members(kMembersMax, 0);
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const EM_MATRIX_PORT_TYPE t = static_cast<EM_MATRIX_PORT_TYPE>(type);
    const int got = group == -1 ? okl_xbar_get_support_group_enable_list(h, t, members.data(), kMembersMax)
                                : okl_xbar_get_switch_group(h, t, static_cast<int>(group), members.data(), kMembersMax);
    if (got < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // No members is a valid result here, unlike in read_video_group, and is answered with the type
    // and group alone.
    members.resize(static_cast<size_t>(got < kMembersMax ? got : kMembersMax));
    okl_cmdset_s_back(s, group_text(type, group, members).c_str());
}

void okl_cmdset_set_ext_group(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string params = oklq7::bare(s->commandMessage.currentParameters);
    const size_t comma = params.find(',');
    if (comma == std::string::npos) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string kind = params.substr(0, comma);
    int type;
    // The word may stand anywhere before the first comma, and VIDEO is looked for first.
    if (kind.find("VIDEO") != std::string::npos)
        type = em_matrix_port_v;
    else if (kind.find("AUDIO") != std::string::npos)
        type = em_matrix_port_a;
    else {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int n = okl_cmdset_ports(s);
    const long long group = oklq7::lead_num(params.c_str() + comma + 1);
    if (!oklq7::in_range(group, 0, n)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::vector<int32_t> members;
    size_t pos = params.find(',', comma + 1);
    // Each round reads the number after one comma. With "VIDEO,2,5,0,6" the first comma found here
    // is the one before 5; 5 and 6 are kept if they are active outputs, and 0 is skipped without
    // an error. Numbers beyond kMembersMax members are not read.
    while (pos != std::string::npos && members.size() < kMembersMax) {
        const long long port = oklq7::lead_num(params.c_str() + pos + 1);
        if (port > 0 && oklq7::active_out(s, oklq7::kLayerVideo, port))
            members.push_back(static_cast<int32_t>(port));
        pos = params.find(',', pos + 1);
    }
    // A list with no usable output is refused, so this command cannot store an empty group.
    if (members.empty()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // A group the library did not store is not answered as defined.
    if (okl_xbar_set_switch_group(okl_cmdset_dll(s), static_cast<EM_MATRIX_PORT_TYPE>(type),
                                  static_cast<int>(group), members.data(), static_cast<int>(members.size())) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Lists the members that were kept, so the client can see which numbers were skipped.
    okl_cmdset_s_back(s, group_text(type, group, members).c_str());
}
