/* okl_flasher [OPTION]... SLOT: card ISP bridge, or slot power with --power on|off.
 * SLOT is 1..17, or "*" (or 0) for every card slot. */
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "okl_basespp.h"
#include "okl_flasher.h"
#include "okl_log.h"

/* Both ports start at 19200 baud, the speed the help names as the default. */
OBJ_OKL_FLASHER_DEV m_okl_flasher_dev_info = {
    1,
    0,
    -1,
    {"eth0", 5000, -1},
    {
        {"/dev/ttyPSC4", 5, {19200, em_uart_param_parity_N, em_uart_param_databits_8, em_uart_param_stopbits_1}, -1},
        {"/dev/ttyPSC2", 3, {19200, em_uart_param_parity_N, em_uart_param_databits_8, em_uart_param_stopbits_1}, -1},
    },
};

namespace {

const char *const kBuildTime = __DATE__ " " __TIME__;

void signal_handle(int sig)
{
    if (sig == SIGINT)
        _exit(OKL_FLASHER_EXIT_SLOT);
    /* HUP, TERM, PIPE: a pause, then the bridge carries on. */
    struct timespec ts = {0, 500 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

void install_signal_handle()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        sigaction(sig, &sa, nullptr);
}

void print_version() { printf("%s  v%s(%s)\n", program_invocation_short_name, OKL_FLASHER_VERSION, kBuildTime); }

void print_help()
{
    print_version();
    printf("Usage: %s [OPTION] [slot,1-17]\n", program_invocation_short_name);
    printf("OPTION:\t -b/--baud [(19200)]\n");
    printf("\t -d/--data   [7/(8)]\n");
    printf("\t -p/--parity [(0)/1/2]\n");
    printf("\t -s/--stop [(1)/2]\n");
    printf("\t -w/--wait [(0)sec];0= don't wait\n");
    printf("\t --power [on/off];Exit immediately after setup;\n");
    printf("\t\tNo other parameters will be set when this parameter is available.\n");
}

void set_both(long speed, int parity, int data, int stop)
{
    for (OBJ_OKL_FLASHER_COM_DEV &c : m_okl_flasher_dev_info.com_dev) {
        if (speed >= 0)
            c.param.speed = speed;
        if (parity >= 0)
            c.param.em_parity = static_cast<OKL_ENUM_UART_PARAM_PARITY>(parity);
        if (data >= 0)
            c.param.em_databits = static_cast<OKL_ENUM_UART_PARAM_DATABITS>(data);
        if (stop >= 0)
            c.param.em_stopbits = static_cast<OKL_ENUM_UART_PARAM_STOPBITS>(stop);
    }
}

/* "on"/"ON" by the first two characters, "off"/"OFF" by the first three; -1 otherwise. */
int power_word(const char *w)
{
    if (strncmp(w, "on", 2) == 0 || strncmp(w, "ON", 2) == 0)
        return 1;
    if (strncmp(w, "off", 3) == 0 || strncmp(w, "OFF", 3) == 0)
        return 0;
    return -1;
}

/* "*" is every slot; otherwise the leading decimal number, 0 when there is none. */
long slot_value(const char *text)
{
    if (strcmp(text, "*") == 0)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    if (end == text)
        return 0;
    return errno == ERANGE ? -1 : v;
}

/* The decimal value of an option argument as the base library takes it (atoi). */
int num(const char *text) { return atoi(text); }

}  // namespace

int main(int argc, char *argv[])
{
    install_signal_handle();
    okl_log_open("okl_flasher", LOG_PID | LOG_NDELAY, LOG_USER);
    if (argc < 2) {
        fprintf(stderr, "argc less\n");
        return OKL_FLASHER_EXIT_ARGS;
    }
    static const struct option longopts[] = {
        {"power", required_argument, nullptr, 'P'}, {"baud", required_argument, nullptr, 'b'},
        {"data", required_argument, nullptr, 'd'},  {"parity", required_argument, nullptr, 'p'},
        {"stop", required_argument, nullptr, 's'},  {"udp", required_argument, nullptr, 'U'},
        {"wait", required_argument, nullptr, 'w'},  {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},     {nullptr, 0, nullptr, 0},
    };
    OBJ_OKL_FLASHER_DEV &d = m_okl_flasher_dev_info;
    int c;
    while ((c = getopt_long(argc, argv, "P:b:d:p:s:U:w:hv", longopts, nullptr)) != -1) {
        switch (c) {
        case 'P':
            d.power_state = power_word(optarg);
            if (d.power_state < 0) {
                print_help();
                return OKL_FLASHER_EXIT_ARGS;
            }
            break;
        case 'b':
            set_both(atol(optarg), -1, -1, -1);
            break;
        case 'd':
            set_both(-1, -1, num(optarg), -1);
            break;
        case 'p':
            set_both(-1, num(optarg), -1, -1);
            break;
        case 's':
            set_both(-1, -1, -1, num(optarg));
            break;
        case 'U':
            d.udp_dev.port = num(optarg);
            break;
        case 'w':
            d.power_delay = num(optarg);
            break;
        case 'h':
            print_help();
            return OKL_FLASHER_EXIT_OK;
        case 'v':
            print_version();
            return OKL_FLASHER_EXIT_OK;
        default:
            printf("argv=%s\n", argv[optind - 1]);
            printf("argc less\n");
            return OKL_FLASHER_EXIT_ARGS;
        }
    }
    /* The slot is the last argument; options alone keep the start value. */
    if (optind < argc) {
        const long slot = slot_value(argv[argc - 1]);
        if (slot < 0 || slot > OKL_FLASHER_SLOT_MAX) {
            print_help();
            return OKL_FLASHER_EXIT_SLOT;
        }
        d.slot_id = static_cast<int>(slot);
    }
    if (d.power_delay < 0)
        d.power_delay = 0;

    /* The slot power record (okl_exf_class_init) is left for the library: power mode works
     * on the EPLD's registers, and bridge mode switches every slot off first. */
    const int spp_fd = okl_bspp_open();
    if (spp_fd < 0)
        syslog(LOG_ERR, "func=[%s]okl_bspp_open err:%s", __func__, strerror(errno));
    if (d.power_state == 0 || d.power_state == 1) {
        okl_flasher_power_mode(spp_fd, d.slot_id, d.power_state);
        okl_bspp_close(spp_fd);
        return OKL_FLASHER_EXIT_OK;
    }
    okl_flasher_bridge_mode(spp_fd);
    return OKL_FLASHER_EXIT_OK;
}
