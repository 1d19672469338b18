// Module commands: what sits in each slot and fixed board (identity, type, version,
// parameter list, UART speed) and the card parameter values of a port.
#include <cstring>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

using oklq7::Scan;

namespace {

constexpr char kProductRecord[] = "nelvor_version";
constexpr int kParamListMax = 64;

// The widths are minimums, so 1, 2 and 3 become 01.02.0003, while a build of 12345 keeps all five
// digits.
std::string version_text(int major, int minor, int build) { return oklq7::fmt("%02d.%02d.%04d", major, minor, build); }

std::string record_version(const char *name)
{
    int major = 0, minor = 0, build = 0;
    okl_xbar_app_get_version(name, &major, &minor, &build);
    return version_text(major, minor, build);
}

// The stored version of a fixed board's slot.
std::string board_version(OBJ_Q7_MSG *s, u32 slot)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    int v = okl_xbar_get_card_infor_version(h, slot);
    int b = okl_xbar_get_card_infor_ver_build(h, slot);
    // A negative result carries no version. Left as it is, -1 would pass the masks below as 255 in
    // every part; clamped to 0 it prints as zeros.
    if (v < 0)
        v = 0;
    if (b < 0)
        b = 0;
    // Major sits in bits 8 to 15 of v and minor in bits 0 to 7: v = 0x0203 with b = 7 gives
    // 02.03.0007.
    return version_text((v >> 8) & 0xFF, v & 0xFF, b & 0xFF);
}

// One module line; false when the id is not a module.
bool module_line(OBJ_Q7_MSG *s, long long id, std::string &line)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // A slot carries two ports, so slot ids run from 1 to half the port count. With 34 ports these
    // are 1 to 17; a larger id goes on to the fixed boards in the switch.
    if (oklq7::in_range(id, 1, okl_cmdset_ports(s) / 2)) {
        OKL_XBAR_OBJ_CARD card{};
        if (okl_xbar_get_card_information(h, static_cast<u32>(id), &card) == -2)
            return false;
        if (card.card_status == em_matrix_card_normal) {
            // The ports of a slot are 2 * id - 1 and 2 * id, so slot 3 reports 5 and 6. The
            // closing 0 is the state code of a working card.
            line = oklq7::fmt("%lld,%d,%lld,%lld,%d,%s,%d,0", id, static_cast<int>(card.io_dir), 2 * id - 1, 2 * id,
                              card.type_id, version_text(card.ver_major, card.ver_minor, card.ver_build).c_str(),
                              static_cast<int>(card.iap_support));
        } else {
            // The code becomes the last field: 3 for offline, 2 for a UART error, 1 for any other
            // state that isn't normal. Card data is reported only in the normal state; here the
            // other fields are fixed.
            const int code = card.card_status == em_matrix_card_offline      ? 3
                             : card.card_status == em_matrix_card_uart_error ? 2
                                                                             : 1;
            line = oklq7::fmt("%lld,2,0,0,0,00.00.0000,0,%d", id, code);
        }
        return true;
    }
    switch (id) {
    case 0: line = "0,2,0,0,0," + record_version(kProductRecord) + ",1,0"; return true;
    case 201: line = "201,2,0,0,0," + record_version("okl_panel_soft") + ",1,0"; return true;
    case 202: line = "202,2,0,0,0," + record_version("okl_panel_hard") + ",0,0"; return true;
    case 203: line = "203,2,0,0,0," + board_version(s, 19) + ",1,0"; return true;
    case 204: line = "204,2,0,0,0," + board_version(s, 18) + ",1,0"; return true;
    case 205: line = "205,2,0,0,0," + board_version(s, 20) + ",1,0"; return true;
    case 206:
        // Only the low seven bits of the version are shown: 0x85 gives 5 and the text 00.00.0005.
        line = oklq7::fmt("206,2,0,0,0,00.00.%04d,1,0", okl_xbar_get_version(h, em_matrix_ver_back_hd) & 0x7F);
        return true;
    default: return false;
    }
}

// Sends one answer for each id, either the line or the range error, which lets the "*" request
// call it in a loop.
void module_info_one(OBJ_Q7_MSG *s, long long id)
{
    std::string line;
    if (module_line(s, id, line))
        okl_cmdset_s_back(s, line.c_str());
    else
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
}

void module_type_one(OBJ_Q7_MSG *s, int slot)
{
    // The order of the tests matters. Normal and UART error are matched exactly first, because the
    // offline test is a <= and takes in every lower value as well. A higher state that is neither
    // of the two is answered as a failure.
    const int st = okl_xbar_get_card_infor_workstatus(okl_cmdset_dll(s), static_cast<u32>(slot));
    if (st == em_matrix_card_normal)
        okl_cmdset_s_back(
            s, oklq7::fmt("%d,%d,0", slot, okl_xbar_get_card_infor_typeid(okl_cmdset_dll(s), static_cast<u32>(slot)))
                   .c_str());
    else if (st == em_matrix_card_uart_error)
        okl_cmdset_s_back(s, oklq7::fmt("%d,0,2", slot).c_str());
    else if (st <= em_matrix_card_offline)
        okl_cmdset_s_back(s, oklq7::fmt("%d,0,3", slot).c_str());
    else
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
}

void module_help_one(OBJ_Q7_MSG *s, int port)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // Rounds up because two ports share a slot: ports 5 and 6 both give slot 3.
    const int slot = (port + 1) / 2;
    int present = okl_xbar_get_slot_online_state(h, static_cast<u32>(slot));
    // Folds 0 and all negative states into -1, so the client sees one value for them. Parameter
    // ids are added only when the state is exactly 1.
    if (present < 1)
        present = -1;
    std::string text = oklq7::fmt("%d,%d,%d", present, slot, port);
    if (present == 1) {
        std::vector<EM_MATRIX_PARA_LIST> ids(kParamListMax);
        u16 n = 0;
        // The loop is bounded by the array as well as by n, so a count above 64 can't lead it past
        // the end of ids. If the lookup fails, the line goes out without ids and no error is sent.
        if (okl_xbar_get_port_parameter_list(h, static_cast<u32>(port), ids.data(), kParamListMax, &n) == 0)
            for (u16 i = 0; i < n && i < kParamListMax; ++i)
                text += oklq7::fmt(",%d", static_cast<int>(ids[i]));
    }
    okl_cmdset_s_back_onlyheader(s);
    okl_cmdset_s_back_onlyresponse(s, text.c_str(), 1);
}

// MODULE-FUNC(?) up to the port's stage: false when an error was answered.
bool port_para_args(OBJ_Q7_MSG *s, bool query, long long &id, long long &stage, long long &port, long long &value)
{
    // A set has a fourth field, the value. In a query, value keeps the 0 its caller gave it and so
    // passes the range test below.
    Scan sc(s->commandMessage.currentParameters);
    bool ok = sc.num(id) && sc.lit(',') && sc.num(stage) && sc.lit(',') && sc.num(port);
    if (!query)
        ok = ok && sc.lit(',') && sc.num(value);
    if (!(ok && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return false;
    }
    // The value range spans signed and unsigned 32-bit numbers, so -1 and 4294967295 are both
    // accepted; the setter's cast turns them into the same u32.
    if (!oklq7::in_range(id, 1, 255) || port < 1 || !oklq7::in_range(value, -2147483648LL, 4294967295LL)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    // Fans, temperature and voltage have commands of their own; 0xEB would open a frame.
    if (id == 35 || id == 125 || id == 126 || id == 235) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    if (!(stage == 0 || stage == 1 || (query && stage == 3))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    if (port <= 34) {
        const int dir = okl_xbar_app_get_vid_active_port_dir(s->app_dev_info, static_cast<int>(port));
        // Stage 3 in a query asks for whichever direction the port has. As stage is a reference,
        // the caller's reply then shows the real direction and not the 3.
        if (stage == 3)
            stage = dir;
        // The test for a negative dir is needed on its own: once stage 3 has been replaced by dir,
        // the two are equal even if the lookup failed.
        if (stage != dir || dir < 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return false;
        }
    } else if (port != 405 && port != 406 && port != 409 && port != 410) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    return true;
}

}  // namespace

extern "C" void okl_cmdset_module_info(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = s->commandMessage.currentParameters;
    if (p[0] == '*') {
        if (std::string(p) != "* ") {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
        // The product comes first, then the slots, then the fixed boards, each as its own reply.
        // An id that module_line rejects yields a range error within the list and the loop goes
        // on.
        module_info_one(s, 0);
        for (int id = 1; id <= okl_cmdset_ports(s) / 2; ++id)
            module_info_one(s, id);
        for (int id = 201; id <= 206; ++id)
            module_info_one(s, id);
        return;
    }
    Scan sc(p);
    long long id = 0;
    if (!(sc.num(id) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    module_info_one(s, id);
}

extern "C" void okl_cmdset_module_type(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = s->commandMessage.currentParameters;
    if (p[0] == '*') {
        for (int slot = 1; slot <= okl_cmdset_ports(s) / 2; ++slot)
            module_type_one(s, slot);
        return;
    }
    Scan sc(p);
    long long slot = 0;
    if (!(sc.num(slot) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!oklq7::in_range(slot, 1, okl_cmdset_ports(s) / 2)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    module_type_one(s, static_cast<int>(slot));
}

extern "C" void okl_cmdset_get_os_version(int *version)
{
    if (version == nullptr)
        return;
    char text[512];
    version[0] = 1;
    version[1] = 0;
    // The caller's array must hold three ints. The length test has to come before strstr, because
    // text is uninitialised and may be searched only after the call has delivered something. The
    // last part is 1 if the kernel text contains 2018, otherwise 0.
    version[2] = okl_cmdset_get_ext_kernel_info_string(text, sizeof(text)) > 0 && std::strstr(text, "2018") ? 1 : 0;
}

extern "C" int okl_cmdset_get_ext_kernel_info_string(char *buffer, int length)
{
    if (buffer == nullptr || length < 32)
        return -1;
    const char *argv[] = {"uname", "-a", nullptr};
    return okl_btool_run_argv_back(argv, buffer, length, nullptr);
}

extern "C" void okl_cmdset_module_ver(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!oklq7::one_number(s, id))
        return;
    if (!(oklq7::in_range(id, 0, okl_cmdset_ports(s) / 2) || id == 220)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::string v;
    if (id == 0) {
        v = record_version(kProductRecord);
    } else if (id == 220) {
        int os[3];
        okl_cmdset_get_os_version(os);
        v = version_text(os[0], os[1], os[2]);
    } else {
        OKL_XBAR_OBJ_CARD card{};
        if (okl_xbar_get_card_information(okl_cmdset_dll(s), static_cast<u32>(id), &card) == -2) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        // The reply has no field for a card state, unlike the information line, so a card that
        // isn't normal is answered as an error.
        if (card.card_status != em_matrix_card_normal) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        v = version_text(card.ver_major, card.ver_minor, card.ver_build);
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%s", id, v.c_str()).c_str());
}

extern "C" void okl_cmdset_module_help(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const int n = okl_cmdset_ports(s);
    const long long port = oklq7::lead_num(s->commandMessage.currentParameters);
    // A leading port number is tried first, and only other text is compared with "*". The full
    // list sends one answer per port, so each slot appears twice.
    if (oklq7::in_range(port, 1, n)) {
        module_help_one(s, static_cast<int>(port));
        return;
    }
    if (oklq7::bare(s->commandMessage.currentParameters) != "*") {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    for (int p = 1; p <= n; ++p)
        module_help_one(s, p);
}

extern "C" void okl_cmdset_get_module_uart(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    long long slot = 0;
    if (!(sc.num(slot) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // A slot outside 1 to 65535 doesn't reach the lookup; the -2 sends it to the same failure
    // answer as a negative speed.
    const int speed = oklq7::in_range(slot, 1, 0xFFFF)
                          ? okl_xbar_get_card_uart_maxspeed(okl_cmdset_dll(s), static_cast<u32>(slot))
                          : -2;
    if (speed < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%d", slot, speed).c_str());
}

extern "C" void okl_cmdset_set_ext_port_para(OBJ_Q7_MSG *s)
{
    long long id = 0, stage = 0, port = 0, value = 0;
    if (s == nullptr || !port_para_args(s, false, id, stage, port, value))
        return;
    // A value of -1 goes to the card as 4294967295, while the reply below repeats the number as
    // the client wrote it.
    if (okl_xbar_set_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(port),
                                          static_cast<EM_MATRIX_PARA_LIST>(id), static_cast<u32>(value)) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%lld,%lld,%lld", id, stage, port, value).c_str());
}

extern "C" void okl_cmdset_get_ext_port_para(OBJ_Q7_MSG *s)
{
    long long id = 0, stage = 0, port = 0, unused = 0;
    if (s == nullptr || !port_para_args(s, true, id, stage, port, unused))
        return;
    u32 value[1] = {0};
    u16 n = 0;
    if (okl_xbar_get_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(port),
                                          static_cast<EM_MATRIX_PARA_LIST>(id), value, 1, &n) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The value is printed unsigned, so a parameter set to -1 reads back as 4294967295.
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%lld,%lld,%u", id, stage, port, value[0]).c_str());
}
