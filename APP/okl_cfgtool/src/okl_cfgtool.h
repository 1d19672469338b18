// okl_cfgtool: imports an uploaded configuration document by comparing it with the
// device's configuration.json and applying the differences, with a result log for the
// web pages.
#ifndef OKL_CFGTOOL_H
#define OKL_CFGTOOL_H

#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "okl_cfgtool_device.h"
#include "okl_types.h"

#define OKL_CFGTOOL_VERSION "1.0.3"
#define OKL_CFGTOOL_BUILD_TIME "2020/10/28 11:33:53"
#define OKL_CFGTOOL_WEB_ROOT "/nandflash/webserver/thttpd/www"
#define OKL_CFGTOOL_LOCAL_FILE OKL_CFGTOOL_WEB_ROOT "/configuration.json"
#define OKL_CFGTOOL_REMOTE_FILE OKL_CFGTOOL_WEB_ROOT "/remote_config.json"
#define OKL_CFGTOOL_LOG_FILE OKL_CFGTOOL_WEB_ROOT "/config_log.json"
#define OKL_CFGTOOL_METADATA_FILE OKL_CFGTOOL_WEB_ROOT "/metadata.json"

// Ports assumed when the library cannot tell.
#define OKL_CFGTOOL_DEFAULT_PORTS 34
#define OKL_CFGTOOL_KEY_MAX 63
#define OKL_CFGTOOL_MSG_MAX 127

enum EM_JSON_CONFGI_BLOCK {
    em_json_config_file = 0,
    em_json_config_header = 1,
    em_json_config_matrix = 2,
    em_json_config_communication = 3,
    em_json_config_switch = 4,
    em_json_config_card = 5,
    em_json_config_port = 6
};

struct OBJ_JSON_ERRCODE {
    int err_id;
    const char *err_code;
};
extern const OBJ_JSON_ERRCODE m_okl_json_err_code_list[];
extern const int m_okl_json_err_code_count;

// The key path as a stack of components; its text is "/" and the components joined by
// ".", cut at 63 characters. Member names may hold "." or "/": removing components still
// returns exactly to the parent.
class okl_json_keypath {
public:
    void clear() { parts_.clear(); }
    void add(const std::string &component) { parts_.push_back(component); }
    void free(size_t n) { parts_.resize(n >= parts_.size() ? 0 : parts_.size() - n); }
    size_t depth() const { return parts_.size(); }
    std::string text() const;
    // The component a message names ("/" for the empty path).
    std::string last() const { return parts_.empty() ? std::string("/") : parts_.back(); }

private:
    std::vector<std::string> parts_;
};

struct OBJ_JSON_ANLYZ {
    std::string local_file;
    std::string remote_file;
    std::string log_file;
    Json::Value src;
    Json::Value out;
    Json::Value load;
    Json::Value edid{Json::objectValue};
    std::ofstream outfstream;
    u16 dev_type = OKL_CFGTOOL_DEFAULT_PORTS;
    u16 port_of_each_card = 2;
    okl_json_keypath key;
    std::vector<u8> card_flag;
    s8 force_flag = 0;
    u16 load_f_crc = 0;
    okl_cfg_device *dev = nullptr;  // the device the appliers act on (owns the session)
    OBJ_OKL_XBAR_HANDLE *dev_handle = nullptr;
    s8 app_run_flag = 1;
    // Upload's eth0 MAC and address, kept for the checks on later interfaces.
    int eth0_mac_value[6] = {0, 0, 0, 0, 0, 0};
    int eth0_ip_value[4] = {0, 0, 0, 0};
    bool log_open = false;

    u16 slots() const { return static_cast<u16>(dev_type / port_of_each_card); }
};

// The tool's one state.
extern OBJ_JSON_ANLYZ config_json_info;

// ---- result log ------------------------------------------------------------------------
void okl_json_log_handle_key_add(OBJ_JSON_ANLYZ &st, const std::string &component);
void okl_json_log_handle_key_free(OBJ_JSON_ANLYZ &st, size_t n);
// A record for code at the current key path.
void okl_json_log_record(OBJ_JSON_ANLYZ &st, int code);
// A record at the current path extended by components (removed again afterwards).
void okl_json_log_record_at(OBJ_JSON_ANLYZ &st, int code, std::initializer_list<std::string> components);
// A record at an explicit path whose message names `last`.
void okl_json_log_record_path(OBJ_JSON_ANLYZ &st, int code, const std::string &path, const std::string &last);
int okl_json_record_block(int code, const std::string &path);
std::string okl_json_record_message(int code, const std::string &last);
int okl_json_log_file_create(OBJ_JSON_ANLYZ &st);
void okl_json_log_file_close(OBJ_JSON_ANLYZ &st);
// The stripped form of the writer's text: its own member-name prefixes and message
// suffixes removed, nothing else touched.
std::string okl_json_log_strip(const std::string &text);

// ---- documents -------------------------------------------------------------------------
// Shape pre-check of raw bytes: true when it passes.
bool okl_json_text_valid(const std::string &bytes);
int okl_json_file_valid(const std::string &path);
// 0, -1 parse failure or null, -2 pre-check failure.
int okl_json_text2val(const std::string &bytes, Json::Value &val);
int okl_json_file2val(const std::string &path, Json::Value &val);

// ---- driver ----------------------------------------------------------------------------
int okl_iap_json_process(OBJ_JSON_ANLYZ &st);
// The whole program (command line to exit status); dev is the device to act on.
int okl_cfgtool_main(int argc, char **argv, okl_cfg_device &dev);

// Walk and EDID pass (okl_json_analyz, okl_json_set_param).
int okl_json_data_ergodic(OBJ_JSON_ANLYZ &st);
void okl_json2edid_set(OBJ_JSON_ANLYZ &st, int passes);

// Files (in-process copy and move).
bool okl_cfgtool_copy_file(const std::string &from, const std::string &to);
bool okl_cfgtool_move_file(const std::string &from, const std::string &to);
bool okl_cfgtool_read_file(const std::string &path, std::string &bytes);
bool okl_cfgtool_same_file(const std::string &a, const std::string &b);

#endif
