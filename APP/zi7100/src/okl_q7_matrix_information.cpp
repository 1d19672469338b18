// Identity commands: model, device name, serial number and the OEM record, stored through
// the device-information interface and the library.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

namespace {

// Answers queries for the stored identity values and stores new ones. A handler first checks the
// session pointer and its parameters, and a refused request gets an error code before anything is
// written. The model, name and serial number are stored first, then answered, then announced with
// okl_cmdset_send_sys_irq and a code of their own. The plain getters share reply_stored. Changing
// the OEM id is different: after the reply it requests a factory reboot and leaves a flag file.
constexpr u32 kSysModel = 0x11;
constexpr u32 kSysName = 0x12;
constexpr u32 kSysSn = 0x13;
constexpr int kStoredText = 20;
constexpr size_t kModelMax = 19;
constexpr size_t kNameMax = 15;
constexpr size_t kSnLen = 14;
constexpr char kRebootFlag[] = "/tmp/okl_q7_reboot.flag";

// The casts matter because the ctype functions are undefined for a negative char. Lower-case
// letters are refused.
bool name_char(char c) { return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

using oklq7::no_params;

using Getter = int (*)(OKL_XBAR_APP_DEV_INFO *, char *, int);

// The buffer is one byte longer than the length given to the getter, so a text of the full 20
// characters still has room for its terminator.
void reply_stored(OBJ_Q7_MSG *s, Getter get)
{
    if (!no_params(s))
        return;
    char text[kStoredText + 1] = {0};
    const int n = get(s->app_dev_info, text, kStoredText);
    // A count of 20 ends the text at text[20], the last element. A count of 0, below 0 or above 20
    // ends it at index 0, which makes the reply empty.
    text[n > 0 && n <= kStoredText ? n : 0] = '\0';
    okl_cmdset_s_back(s, text);
}

// The factory-reset request the main application acts on.
void write_reboot_flag(const char *text)
{
    const std::string path = okl_root_path(kRebootFlag);
    oklq7::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // A short write counts as a failure too. Failures are only logged, because the client already
    // has its reply when this runs.
    if (!fd || write(fd.get(), text, std::strlen(text)) != static_cast<ssize_t>(std::strlen(text)))
        syslog(LOG_ERR, "func=[%s]write %s: %s", __func__, kRebootFlag, strerror(errno));
}

}  // namespace

void okl_cmdset_get_model(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        reply_stored(s, okl_xbar_app_get_model);
}

void okl_cmdset_get_name(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        reply_stored(s, okl_xbar_app_get_name);
}

void okl_cmdset_get_sn(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        reply_stored(s, okl_xbar_app_get_sn);
}

// Stores up to 19 characters. An empty model passes every check and is stored with length 0.
void okl_cmdset_fct_model(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string model = oklq7::bare(s->commandMessage.currentParameters);
    bool ok = model.size() <= kModelMax;
    for (char c : model)
        ok = ok && name_char(c);
    // The test for empty comes first because front() and back() are undefined on an empty string.
    if (!model.empty() && (model.front() == '-' || model.front() == '_' || model.back() == '-' || model.back() == '_'))
        ok = false;
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_xbar_app_set_model(s->app_dev_info, model.c_str(), static_cast<int>(model.size()));
    // okl_cmdset_get_model checks this same buffer with no_params, so the model just received must
    // be cleared from it. The reply is then the model as read back from the device information,
    // not an echo.
    std::strcpy(s->commandMessage.currentParameters, " ");
    okl_cmdset_get_model(s);
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysModel);
}

void okl_cmdset_set_name(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string name = oklq7::bare(s->commandMessage.currentParameters);
    // This runs before the length and shape checks, so a lower-case letter gives the format error
    // even in a name that is also too long.
    for (char c : name)
        if (!name_char(c)) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
    bool digits_only = true;
    for (char c : name)
        digits_only = digits_only && std::isdigit(static_cast<unsigned char>(c));
    // An empty name leaves digits_only true, but name.empty() already decides and keeps front()
    // from being reached. "2024" and "-LAB" are refused, while "_LAB" passes, unlike in the model
    // command.
    if (name.empty() || name.size() > kNameMax || digits_only || name.front() == '-' || name.back() == '-') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The name is stored, and given to the host-name script, without the parameters'
    // blank; the reply keeps it.
    okl_xbar_app_set_name(s->app_dev_info, name.c_str(), static_cast<int>(name.size()));
    okl_cmdset_s_back(s, s->commandMessage.currentParameters);
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysName);
}

void okl_cmdset_set_defname(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    char prefix[8] = {0};
    // Without a readable prefix the name starts at the underscore, for example "_0001".
    if (okl_xbar_get_oem_info(okl_cmdset_dll(s), em_oem_hostname, prefix, sizeof(prefix)) < 0)
        prefix[0] = '\0';
    char sn[kStoredText + 1] = {0};
    const int n = okl_xbar_app_get_sn(s->app_dev_info, sn, kStoredText);
    std::string name;
    if (n <= 0) {
        name = oklq7::fmt("%s_0001", prefix);
    } else {
        sn[n <= kStoredText ? n : kStoredText] = '\0';
        const std::string serial(sn);
        // The last four characters of the serial number are used: 12345678901234 with prefix P
        // gives "P_1234". Shorter serial numbers are taken whole, since size() - 4 would wrap
        // below four characters and make substr throw.
        name = oklq7::fmt("%s_%s", prefix, (serial.size() < 5 ? serial : serial.substr(serial.size() - 4)).c_str());
    }
    okl_xbar_app_set_name(s->app_dev_info, name.c_str(), static_cast<int>(name.size()));
    okl_cmdset_s_back(s, "OK");
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysName);
}

void okl_cmdset_fct_sn(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string sn = oklq7::bare(s->commandMessage.currentParameters);
    if (sn.empty()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Exactly 14 digits are accepted; any other length or character is a range error, and only an
    // empty parameter is a format error.
    bool ok = sn.size() == kSnLen;
    for (char c : sn)
        ok = ok && std::isdigit(static_cast<unsigned char>(c));
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_xbar_app_set_sn(s->app_dev_info, sn.c_str(), static_cast<int>(sn.size()));
    okl_cmdset_s_back(s, oklq7::fmt("%s OK", sn.c_str()).c_str());
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysSn);
}

void okl_cmdset_fct_manufacture(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!oklq7::one_number(s, id))
        return;
    if (id != 0 && id != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    char stored[8] = {0};
    // The stored id is compared as a number, and nothing may follow it. An equal id ends the
    // command here, so repeating it neither rewrites the record nor requests a reboot. An
    // unreadable or empty record goes on to the write.
    if (okl_xbar_get_oem_info(h, em_oem_id, stored, sizeof(stored)) > 0) {
        oklq7::Scan old(stored);
        long long v = -1;
        if (old.num(v) && *old.rest() == '\0' && v == id) {
            okl_cmdset_s_back(s, oklq7::fmt("%lld NoChange", id).c_str());
            return;
        }
    }
    std::string text = oklq7::fmt("%lld", id);
    if (okl_xbar_set_oem_info(h, em_oem_id, &text[0], text.size()) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The reply goes out before the reboot is requested, so it does not depend on how soon that
    // request is acted on.
    okl_cmdset_s_back(s, oklq7::fmt("%lld OK", id).c_str());
    okl_xbar_set_inner_signal_reboot_opt(h, em_irq_reboot_factory);
    write_reboot_flag("2\n");
}

void okl_cmdset_get_manufacture(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    char id[8] = {0}, name[64] = {0}, devname[32] = {0}, host[32] = {0};
    // Only a negative result is a failure. An empty field stays in the reply as nothing between
    // its commas, while one failed read replaces the whole reply with an error.
    if (okl_xbar_get_oem_info(h, em_oem_id, id, sizeof(id)) < 0 ||
        okl_xbar_get_oem_info(h, em_oem_name, name, sizeof(name)) < 0 ||
        okl_xbar_get_oem_info(h, em_oem_devname, devname, sizeof(devname)) < 0 ||
        okl_xbar_get_oem_info(h, em_oem_hostname, host, sizeof(host)) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%s,%s,%s,%s", id, name, devname, host).c_str());
}

void okl_cmdset_fct_io(OBJ_Q7_MSG *s) { (void)s; }
