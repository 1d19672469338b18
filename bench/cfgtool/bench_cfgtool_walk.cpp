// The walk of a full 34-port import (every port's parameters and input EDIDs, every
// preset and route differ) against a device that only records the calls, and the result
// log written: the tool's own cost without the card link and the pauses.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include "cfgtool_doc_sample.h"
#include "cfgtool_fake_device.h"
#include "okl_cfgtool.h"

namespace {

Json::Value entry(const char *t, int out, int in)
{
    Json::Value v;
    v["type"] = t;
    v["out"] = out;
    v["in"] = in;
    return v;
}

// Fills both documents so that the walk finds work on every route and preset entry.
void full_pair(Json::Value &local, Json::Value &upload)
{
    local = cfgtest::document(34);
    Json::Value &lp = local["data"]["switch"]["presets"];
    for (Json::Value &p : lp)
        for (int out = 1; out <= 34; ++out)
            p["value"].append(entry("v", out, -2));
    // Copied only after the presets have their 34 entries, so both sides list the same outputs and
    // differ just in the values set below.
    upload = local;
    for (Json::Value &p : upload["data"]["switch"]["presets"])
        for (Json::Value &e : p["value"])
            e["in"] = 1;
    for (Json::Value &r : upload["data"]["switch"]["routing"])
        r["in"] = 1;
    for (const char *list : {"in", "out"})
        for (Json::Value &p : upload["data"]["port"][list]) {
            p["Volume"]["value"] = 11;
            p["HDCP"]["value"] = 0;
            // The isMember test matters: indexing a missing member would create it and give the
            // port an EDID.
            if (p.isMember("EDID"))
                p["EDID"]["value"] = cfgtest::edid_text(p["index"].asInt() + 100);
        }
}

void BM_CfgtoolWalk(benchmark::State &state)
{
    Json::Value local, upload;
    // Built once outside the loop, but each iteration copies both documents into a new state, and
    // those copies are timed.
    full_pair(local, upload);
    char dir[] = "/tmp/okl_bench_cfgtool.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    unsetenv("OKL_ROOT");
    size_t calls = 0;
    for (auto _ : state) {
        OBJ_JSON_ANLYZ st;
        // A new device each time keeps the recorded calls to one import.
        cfgtool_fake_device dev;
        st.dev = &dev;
        st.log_file = std::string(dir) + "/config_log.json";
        st.src = local;
        st.load = upload;
        okl_json_log_file_create(st);
        dev.open_session();
        st.card_flag.assign(st.slots(), 0);
        // The EDID pass runs only if the first pass did not return a negative value.
        if (okl_json_data_ergodic(st) >= 0)
            okl_json2edid_set(st, st.port_of_each_card);
        okl_json_log_file_close(st);
        // Overwritten, not summed: the counter shows the last iteration's calls.
        calls = dev.calls.size();
    }
    state.counters["device_calls"] = static_cast<double>(calls);
    // The files go first, as rmdir removes only an empty folder.
    unlink((std::string(dir) + "/config_log.json").c_str());
    unlink((std::string(dir) + "/config_log.json.err").c_str());
    rmdir(dir);
}
BENCHMARK(BM_CfgtoolWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
