// okl_cfgtool's reader of an uploaded configuration document (shape pre-check and parse)
// and the walk of the device's own document against it, with the device replaced by a
// recorder (no card, database, FIFO or program is touched). The result log and its .err
// copy must always parse; nothing may throw.
#include <fcntl.h>
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "cfgtool_doc_sample.h"
#include "cfgtool_fake_device.h"
#include "okl_cfgtool.h"
#include "okl_json_analyz.h"

namespace {

// A folder of this process for the two log files, removed at exit.
struct Scratch {
    std::string dir;
    Scratch()
    {
        // In memory when the system has /dev/shm: both files are written every walk.
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/okl_fuzz_cfgtool.XXXXXX"
                                                          : "/tmp/okl_fuzz_cfgtool.XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            __builtin_trap();
        dir = tmpl;
    }
    ~Scratch()
    {
        unlink((dir + "/config_log.json").c_str());
        unlink((dir + "/config_log.json.err").c_str());
        rmdir(dir.c_str());
    }
};

const std::string &scratch_dir()
{
    static Scratch s;
    return s.dir;
}

Json::Value forced(Json::Value doc)
{
    doc["force-setting"] = 1;
    return doc;
}

std::string slurp(const std::string &path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

bool parses(const std::string &text)
{
    Json::CharReaderBuilder b;
    b["failIfExtra"] = true;
    Json::Value v;
    std::string errs;
    std::istringstream in(text);
    try {
        return Json::parseFromStream(b, in, &v, &errs) && v.isObject();
    } catch (...) {
        return false;
    }
}

// The device's document for each shape (16 or 34 ports, force mode or not), built once:
// building it took a quarter of an input's time, a copy a sixth. The walk reads it through
// const references only, so each input borrows it (swapped in and back out).
Json::Value &device_document(int ports, bool force)
{
    static Json::Value docs[2][2] = {
        {cfgtest::document(16), forced(cfgtest::document(16))},
        {cfgtest::document(34), forced(cfgtest::document(34))},
    };
    return docs[ports == 34][force];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The walk's log lines are not what is checked, and each one costs a failed connection
    // to the system log: only emergencies (none are logged) pass the mask.
    setlogmask(LOG_MASK(LOG_EMERG));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Selector: bit 0 walk, bit 1 force mode in the device document, bit 2 16 ports.
    const uint8_t sel = data[0];
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    unsetenv("OKL_ROOT");

    OBJ_JSON_ANLYZ st;
    cfgtool_fake_device dev;
    Json::Value upload;
    int res;
    try {
        res = okl_json_text2val(bytes, upload);
    } catch (...) {
        __builtin_trap();
    }
    if (res == 0 && !upload.isObject())
        __builtin_trap();  // the pre-check admits only objects
    if (res != 0 || !(sel & 1))
        return 0;

    const int ports = sel & 4 ? 16 : 34;
    dev.ports = ports;
    st.dev = &dev;
    st.log_file = scratch_dir() + "/config_log.json";
    // Handed back however the walk ends.
    struct Borrowed {
        Json::Value &doc, &src;
        Borrowed(Json::Value &d, Json::Value &s) : doc(d), src(s) { src.swap(doc); }
        ~Borrowed() { src.swap(doc); }
    } borrowed(device_document(ports, sel & 2), st.src);
    st.load = std::move(upload);
    try {
        okl_json_log_file_create(st);
        dev.open_session();
        st.dev_type = static_cast<u16>(ports);
        st.card_flag.assign(st.slots(), 0);
        if (okl_json_data_ergodic(st) >= 0)
            okl_json2edid_set(st, st.port_of_each_card);
        dev.close_session();
        okl_json_log_file_close(st);
    } catch (...) {
        __builtin_trap();
    }
    const std::string log = slurp(st.log_file);
    std::string err = slurp(st.log_file + ".err");
    const size_t crc = err.rfind("crc16=0x");
    if (crc == std::string::npos)
        __builtin_trap();
    err.resize(crc);
    if (!parses(log) || !parses(err))
        __builtin_trap();
    return 0;
}
