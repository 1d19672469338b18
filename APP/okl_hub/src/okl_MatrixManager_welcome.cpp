// The welcome text /tmp/welbroadcast.txt and the switch groups applied at start-up.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "okl_MatrixManager.h"
#include "okl_ParameterCfg.h"
#include "okl_baseshelltool.h"
#include "okl_hub_text.h"
#include "okl_root.h"

namespace {
// Turns the state of the matrix into a text file and puts saved switch groups back into the
// matrix. The welcome text gathers the names, version, routes, port states and network settings
// through small helpers that give an empty string when a read fails, so one failure leaves a gap
// instead of stopping the file. The group refresh goes the other way, from configuration file to
// hardware. Both entry points work on the handle in matrixObj and do nothing while it is null.
OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

constexpr int kVersionTries = 4;

std::string oem(EM_MATRIX_OEM_INFO item)
{
    char area[128] = {0};
    if (okl_xbar_get_oem_info(handle(), item, area, sizeof area) < 0)
        return "";
    return area;
}

std::string ifcfg(int flag)
{
    char area[128] = {0};
    if (okl_shell_get_ifcfg(em_shell_ifcfg_eth0, flag, area, sizeof area) < 0)
        return "";
    return area;
}

// Tries up to four times, a second apart: a positive major is success, a negative one gives up at
// once, and zero is worth another try. The outputs are cleared before each try, so a value left
// from the last one cannot pass for an answer.
void read_version(int *major, int *minor, int *build)
{
    for (int i = 0; i < kVersionTries; ++i) {
        *major = *minor = *build = 0;
        const int rc = okl_shell_get_version("nelvor_version", major, minor, build);
        if (*major > 0)
            return;
        syslog(LOG_DEBUG, "func=[%s]Welcome get version error = %d", "okl_manager_file_build_welbroadcast", rc);
        if (*major < 0)
            return;
        if (i + 1 < kVersionTries)
            sleep(1);
    }
}

// Lists the ports that are active outputs as input>output pairs; input 3 shown on outputs 1 and 2
// gives "3>1,3>2". A negative switch state is written as input 0.
std::string routes(int medium)
{
    std::string out;
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p) {
        const int active = medium ? okl_xbar_get_active_audio_pipe_io(handle(), p)
                                  : okl_xbar_get_active_video_pipe_io(handle(), p);
        if (active != em_matrix_out)
            continue;
        int in = medium ? okl_xbar_get_audio_switch_state(handle(), p) : okl_xbar_get_video_switch_state(handle(), p);
        if (in < 0)
            in = 0;
        out += okl_fmt(out.empty() ? "%d>%u" : ",%d>%u", in, p);
    }
    return out;
}
}  // namespace

void okl_manager_file_build_welbroadcast(void)
{
    if (handle() == nullptr)
        return;
    std::ofstream f(okl_root_path(OKL_MNG_WELCOME_FILE), std::ios::binary | std::ios::trunc);
    if (!f)
        return;
    int major = 0, minor = 0, build = 0;
    read_version(&major, &minor, &build);
    f << "\r\n";
    f << oem(em_oem_name) << " ";
    f << oem(em_oem_devname) << " ";
    f << okl_fmt("Version %02d.%02d.%04d\r\n", major, minor, build);
    f << "VID " << routes(0);
    f << "\r\nAUD " << routes(1);
    f << "\r\n";
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p) {
        const int dir = okl_xbar_get_active_video_pipe_io(handle(), p);
        if (dir == em_matrix_in) {
            // A status below 1, negative results included, is reported as 0.
            f << okl_fmt("~01@SIGNAL %u,%d\r\n", p, okl_xbar_get_port_input_signal_status(handle(), p) < 1 ? 0 : 1);
        } else if (dir == em_matrix_out) {
            if (okl_xbar_get_port_output_display_status(handle(), p) < 1)
                f << okl_fmt("~01@DISPLAY %u,0\r\n", p);
            else
                f << okl_fmt("~01@DISPLAY %u,1\r\n~01@DISPLAY %u,2\r\n", p, p);
        }
    }
    f << "~01@NET-DHCP " << ifcfg(em_shell_ifcfg_eth_DHCP) << "\r\n";
    f << "~01@NET-CONFIG 0," << ifcfg(em_shell_ifcfg_eth_IP) << "," << ifcfg(em_shell_ifcfg_eth_MASK) << ","
      << ifcfg(em_shell_ifcfg_eth_GATE) << "\r\n";
    f << "~Protocol Start.\r\n";
    f << "~01@EXT-CFGFILE 1\r\n";
}

void okl_manager_refresh_switch_group(void)
{
    if (handle() == nullptr)
        return;
    std::ifstream in(okl_root_path(OKL_CFG_SWITCHGROUP_FILE));
    if (!in) {
        // The default file holds only groups of length 0, which the parser turns down, so there is
        // nothing to apply after writing it.
        okl_cfg_build_switch_group_file();
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        int group = 0, count = 0;
        s32 members[OKL_CFG_GROUP_MEMBERS_MAX] = {0};
        if (!okl_cfg_parse_group_line(line.c_str(), &group, members, &count))
            continue;
        const size_t comma = line.find(',');
        syslog(LOG_DEBUG, "func=[%s]GID=%d, Len=%d; value = %s", __func__, group,
               static_cast<int>(strtol(line.c_str() + line.find('=') + 1, nullptr, 10)),
               comma == std::string::npos ? "" : line.c_str() + comma + 1);
        // A line such as "G002=3" parses, but lists no members and is not sent.
        if (count < 1)
            continue;
        const int rc = okl_xbar_set_switch_group(handle(), em_matrix_port_v, group, members, count);
        syslog(LOG_DEBUG, "func=[%s]Set Switch Group GID_%d, GLEN_%d, result = %d", __func__, group, count, rc);
    }
}
