// EDID commands: GEDID and EXT-GEDID read a port's EDID, CPEDID copies one to inputs,
// LDEDID loads one the client uploads in packet mode (optionally checked and repaired).
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "okl_cmdset_cardparam.h"
#include "okl_cmdset_intra.h"
#include "okl_q7_matrix_edid_intra.h"
#include "okl_root.h"

namespace {

using oklq7::in_range;

constexpr int kEdidLen = 256;
// Offset of the base block's extension count. A 0 there means that no extension block follows the
// first 128 bytes.
constexpr int kExtCount = 126;
constexpr u32 kSettleMs = 3000;  // cards take over a new EDID
// The file name carries the size, safe flag and bitmap from the LDEDID command to the end of the
// upload, where upload_args reads them back. Both formats must change together.
constexpr char kLdedidPath[] = "/tmp/ldedid_%d_%d_%s";

using Edid = std::vector<u8>;

void reply(OBJ_Q7_MSG *s, const std::string &text) { okl_cmdset_s_back(s, text.c_str()); }

// The source of a read or copy may be used: a default of port 0 always, a port's default
// when the port is an input or output, an input or output EDID when the port is one.
bool source_ok(OBJ_OKL_XBAR_HANDLE *h, long long type, long long port)
{
    if (type == em_matrix_edid_default && port == 0)
        return true;
    const int dir = okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(port));
    if (type == em_matrix_edid_default)
        return dir == em_matrix_in || dir == em_matrix_out;
    // The EDID type is compared with the port direction as a number, so the two enumerations must
    // agree on the values used here. A negative direction fails.
    return dir >= 0 && dir == type;
}

// GEDID / EXT-GEDID: "%d,%d%c"; false after an error reply.
bool read_args(OBJ_Q7_MSG *s, long long max_type, long long &type, long long &port)
{
    long long v[2];
    // Every scan result other than 1 gets the range error, so malformed text is answered like a
    // number out of bounds. Port 0 passes this check, and source_ok decides whether it can be
    // used.
    if (oklq7::scan_nums(s->commandMessage.currentParameters, v, 2) != 1 || !in_range(v[0], 0, max_type) ||
        !in_range(v[1], 0, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return false;
    }
    type = v[0];
    port = v[1];
    if (!source_ok(okl_cmdset_dll(s), type, port)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return false;
    }
    return true;
}

void send_edid(OBJ_Q7_MSG *s, long long type, long long port, const Edid &edid)
{
    const int t = static_cast<int>(type), p = static_cast<int>(port);
    reply(s, oklq7::fmt("%d,%d,256", t, p));
    // An EDID contains zero bytes, at which a text reply would end, so the data goes out raw with
    // an explicit length. The client sees a header line, 256 bytes, a line end and a closing OK
    // line. edid must hold at least kEdidLen bytes.
    okl_cmdset_write_raw(s, reinterpret_cast<const char *>(edid.data()), kEdidLen);
    okl_cmdset_write_raw(s, "\r\n", 2);
    reply(s, oklq7::fmt("%d,%d OK", t, p));
}

// Each selected input (odd ports first, then even, a settle pause after each pass): run
// writes the EDID to it.
template <typename Write>
void each_destination(OBJ_Q7_MSG *s, u64 bits, long long skip, Write write)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int n = okl_cmdset_ports(s);
    // Bit p - 1 stands for port p. Bits 0x0D select ports 1, 3 and 4: the first pass writes 1 and
    // 3, the second writes 4. Selected ports that are not inputs are passed over without an error,
    // and bits above the device's port count have no effect.
    for (int first : {1, 2}) {
        for (int p = first; p <= n; p += 2)
            if (p != skip && ((bits >> (p - 1)) & 1) != 0 &&
                okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(p)) == em_matrix_in)
                write(p);
        // The pause follows each pass even when the pass wrote nothing, so every call includes two
        // of them.
        okl_cmdset_pace_sleep(kSettleMs);
    }
}

// The LDEDID upload: size, safe flag and bitmap from the upload file's name.
bool upload_args(const OBJ_Q7_MSG *s, int &size, int &safe, std::string &bitmap)
{
    const std::string path = oklq7::bounded(s->tmpfile_info.path, sizeof(s->tmpfile_info.path));
    char map[16] = {0};
    // All three fields must be found. "/tmp/ldedid_256_1_0F" gives 256, 1 and "0F". The width of
    // 11 fits the 16-byte buffer and exceeds the 10 digits edid_bitmap lets through.
    if (std::sscanf(path.c_str(), "/tmp/ldedid_%d_%d_%11[0-9A-F]", &size, &safe, map) != 3)
        return false;
    bitmap = map;
    return true;
}

// Checks and, in safe mode, repairs the EDID: 0 usable.
int check_upload(u8 *edid, int size, bool safe)
{
    int verdict = okl_cmdset_ediddata_is_valid(edid, size);
    if (!safe)
        return verdict;
    // Each round repairs the fault reported and checks again, since one repair may uncover the
    // next. The round limit ends a sequence in which repairs keep producing different verdicts.
    for (int round = 0; verdict != 0 && round < 8; ++round) {
        // -1 covers faults that have no repair, such as a wrong header.
        if (verdict == -1)
            return -1;
        if (verdict == -4)
            okl_cmdset_update_ediddata_blocknum(edid, size);
        else if (verdict == -3)
            okl_cmdset_update_ediddata_block2_DIDsnum(edid, kEdidLen);
        else if (verdict == -2)
            okl_cmdset_update_ediddata_block2_offset(edid, kEdidLen);
        // A checksum fault, -6, needs no branch above: the check writes the right checksum while
        // comparing, so this second call finds it correct. Outside safe mode the first verdict
        // stands and the upload is refused.
        const int again = okl_cmdset_ediddata_is_valid(edid, size);
        if (again == verdict)
            return verdict;  // the repair changed nothing
        verdict = again;
    }
    return verdict;
}

}  // namespace

int okl_cmdset_edid_check_outsink(OBJ_OKL_XBAR_HANDLE *handle, int edid_type, int port_id)
{
    // Types other than em_matrix_edid_load need no display and give 1 without asking the card. For
    // that type the result is 1 with a display, 0 without one, or the negative error of the status
    // call.
    if (edid_type != em_matrix_edid_load)
        return 1;
    const int st = okl_xbar_get_port_output_display_status(handle, static_cast<u32>(port_id));
    if (st < 0)
        return st;
    return st > 0 ? 1 : 0;
}

int okl_cmdset_get_edid_port(OBJ_OKL_XBAR_HANDLE *handle, int edid_type, int port_id, u8 *edid_buf)
{
    if (handle == nullptr || edid_buf == nullptr)
        return -2;
    // A failed status query counts as no display here, so the port's default EDID is read in place
    // of the requested one.
    const bool outsink = okl_cmdset_edid_check_outsink(handle, edid_type, port_id) > 0;
    return okl_xbar_get_port_real_edid(handle, static_cast<u32>(port_id),
                                       static_cast<EM_MATRIX_EDID_TYPE>(outsink ? edid_type : em_matrix_edid_default),
                                       edid_buf, kEdidLen);
}

int okl_cmdset_set_edid_default(OBJ_OKL_XBAR_HANDLE *handle, int port_id)
{
    Edid def(kEdidLen, 0xFF);
    // The port's own default EDID is read and written back as its input EDID. If the read fails,
    // nothing is written and its error is returned.
    int rc = okl_xbar_get_port_real_edid(handle, static_cast<u32>(port_id), em_matrix_edid_default, def.data(), kEdidLen);
    if (rc == 0)
        rc = okl_xbar_set_port_edid(handle, static_cast<u32>(port_id), em_matrix_edid_in, def.data(), kEdidLen);
    return rc;
}

int okl_cmdset_get_save_mode(char *params)
{
    if (params == nullptr)
        return -1;
    // Finds the optional safe flag after the bitmap and cuts the text there. "2,0,0,0X0F,1 "
    // returns 1 and leaves "2,0,0,0X0F". With no flag the result is -1, with a malformed one -3,
    // and the text is unchanged in both cases.
    char *x = std::strstr(params, "0X");
    char *comma = x != nullptr ? std::strchr(x, ',') : nullptr;
    if (comma == nullptr)
        return -1;
    if ((comma[1] != '0' && comma[1] != '1') || comma[2] != ' ')
        return -3;
    const int safe = comma[1] - '0';
    *comma = '\0';
    return safe;
}

void okl_cmdset_get_gedid(OBJ_Q7_MSG *s)
{
    long long type = 0, port = 0;
    if (s == nullptr || !read_args(s, em_matrix_edid_default, type, port))
        return;
    Edid edid(kEdidLen, 0xFF);
    // Goes through okl_cmdset_get_edid_port, which falls back to the default EDID when the
    // requested type needs a display and none is found.
    const int rc = okl_cmdset_get_edid_port(okl_cmdset_dll(s), static_cast<int>(type), static_cast<int>(port), edid.data());
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]GET IO_%d, Port[%d] EDID ERROR_%d \n", __func__, static_cast<int>(type),
               static_cast<int>(port), rc);
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    send_edid(s, type, port, edid);
}

void okl_cmdset_get_ext_gedid(OBJ_Q7_MSG *s)
{
    long long type = 0, port = 0;
    if (s == nullptr || !read_args(s, em_matrix_edid_load, type, port))
        return;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const bool outsink = okl_cmdset_edid_check_outsink(h, static_cast<int>(type), static_cast<int>(port)) > 0;
    Edid edid(kEdidLen, 0xFF);
    // Makes the same fallback as GEDID but reads with okl_xbar_get_port_edid instead of
    // okl_xbar_get_port_real_edid. read_args also gets a different upper type limit here.
    const int rc = okl_xbar_get_port_edid(h, static_cast<u32>(port),
                                          static_cast<EM_MATRIX_EDID_TYPE>(outsink ? type : static_cast<long long>(em_matrix_edid_default)),
                                          edid.data(), kEdidLen);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]GET IO_%d, Port[%d] EDID ERROR_%d \n", __func__, static_cast<int>(type),
               static_cast<int>(port), rc);
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    send_edid(s, type, port, edid);
}

void okl_cmdset_set_cpedid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    char *params = s->commandMessage.currentParameters;
    // This must come before the scan because it cuts the flag off the text. -1 is a valid outcome
    // meaning no flag was given, and it is kept for the notice script and the reply.
    const int safe = okl_cmdset_get_save_mode(params);
    if (safe == -3) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // "%d,%d,%d,0X" and the bitmap up to the blank (or the cut).
    oklq7::Scan sc(params);
    long long type = 0, port = 0, dst_type = 0;
    if (!(sc.num(type) && sc.lit(',') && sc.num(port) && sc.lit(',') && sc.num(dst_type) && sc.lit(',') &&
          sc.word("0X")) ||
        *sc.rest() == ' ' || *sc.rest() == '\0') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string text(sc.rest(), std::strcspn(sc.rest(), " "));
    std::string bitmap;
    u64 bits = 0;
    // The only destination type accepted is 0. edid_bitmap also turns the digits into the bits
    // used below and the form used in the reply.
    if (!in_range(type, 0, 2) || dst_type != 0 || !in_range(port, 0, okl_cmdset_ports(s)) ||
        !oklq7::edid_bitmap(text, bitmap, bits)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    if (!source_ok(h, type, port)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const int t = static_cast<int>(type), p = static_cast<int>(port);
    // copy stays false for the default of port 0 and for a source that needs a display but has
    // none. Each destination then gets its own default EDID instead of the source's.
    bool copy = false;
    if (!(type == em_matrix_edid_default && port == 0)) {
        const int outsink = okl_cmdset_edid_check_outsink(h, t, p);
        if (outsink < 0) {
            syslog(LOG_ERR, "func=[%s]check IO_%d, Port[%d] status ERROR_%d \n", __func__, t, p, outsink);
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        copy = outsink == 1;
    }
    Edid edid(kEdidLen, 0xFF);
    if (copy) {
        if (okl_cmdset_get_edid_port(h, t, p, edid.data()) != 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        // Safe mode gives a source without an extension the second block of the default EDID. An
        // extension that is already there is left alone.
        if (safe == 1 && edid[kExtCount] == 0)
            okl_cmdset_update_ediddata_block2(h, edid.data(), kEdidLen);
    }
    // A port is not copied onto itself, except when its default is the source, since that differs
    // from the EDID in use. -1 matches no port, so nothing is skipped then.
    const long long skip = type == em_matrix_edid_default ? -1 : port;
    each_destination(s, bits, skip, [&](int dst) {
        okl_dup_bcast_edid_cpedid(t, p, dst, safe);
        if (copy) {
            const int rc = okl_xbar_set_port_edid(h, static_cast<u32>(dst), em_matrix_edid_in, edid.data(), kEdidLen);
            syslog(LOG_INFO, "func=[%s]cpedid to PORT_%d, return = %d\n", __func__, dst, rc);
        } else {
            okl_cmdset_set_edid_default(h, dst);
        }
    });
    // The reply shows the normalised bitmap and a lower-case 0x, as in "2,0,0,0x0F,1". The last
    // field appears only when the client sent a flag.
    std::string text_out = oklq7::fmt("%d,%d,0,0x%s", t, p, bitmap.c_str());
    if (safe >= 0)
        text_out += oklq7::fmt(",%d", safe);
    reply(s, text_out);
}

void okl_cmdset_set_ldedid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // An upload passes here in two stages. The command itself goes to
    // okl_cmdset_set_ldedid_checkformat, which switches the session to packet mode; calls in that
    // mode go to the packet handler, together with the function that applies the EDID.
    if (s->commandMode == em_q7_mode_packet)
        okl_cmdset_packet_handle(s, okl_cmdset_set_ldedid_normal);
    else if (s->commandMessage.currentID == OKL_Q7_ROW_LDEDID)
        okl_cmdset_set_ldedid_checkformat(s);
}

void okl_cmdset_set_ldedid_checkformat(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    // A full parameter text is "0,0X0F,256,1 ": type, bitmap, size and safe flag. The type is cut
    // out and scanned separately, and only 0 is accepted.
    const char *mark = std::strstr(params, ",0X");
    if (mark == nullptr) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string type_text(params, static_cast<size_t>(mark - params));
    oklq7::Scan type_scan(type_text.c_str());
    long long type = -1;
    const bool type_ok = type_scan.num(type) && *type_scan.rest() == '\0' && type == 0;
    const char *map = mark + 3;
    const char *comma = std::strchr(map, ',');
    if (type_ok && comma == nullptr) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    std::string bitmap;
    u64 bits = 0;
    // The order of this condition matters. comma can be null here only when type_ok is false, and
    // then the second half, which uses comma, is not evaluated.
    if (!type_ok || !oklq7::edid_bitmap(std::string(map, static_cast<size_t>(comma - map)), bitmap, bits)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    long long v[2];
    const int rc = oklq7::scan_nums(comma + 1, v, 2);
    if (rc == 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // A negative safe flag is accepted and later acts as not safe, since only 1 turns the repairs
    // on.
    if (rc != 1 || !in_range(v[0], 128, 256) || v[1] > 1 || v[1] < -1000000) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int size = static_cast<int>(v[0]), safe = static_cast<int>(v[1]);
    prtl_q7_command &c = s->commandMessage;
    // The packet counters are reset before the mode changes, so nothing from an earlier upload
    // counts towards this one.
    c.packetDataTotalLength = static_cast<u32>(size);
    c.previousPacketID = 0;
    c.packetDataReceivedLength = 0;
    c.packetErrorType = 0;
    if (okl_cmdset_set_prtl_mode(s, em_q7_mode_packet) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_BUSY);
        return;
    }
    std::snprintf(s->tmpfile_info.path, sizeof(s->tmpfile_info.path), kLdedidPath, size, safe, bitmap.c_str());
    reply(s, oklq7::fmt("0,0x%s,%d,%d READY", bitmap.c_str(), size, safe));
    s->datatime += OKL_Q7_FIRST_PACKET_GRACE_MS;
}

void okl_cmdset_set_ldedid_normal(OBJ_Q7_MSG *s) { okl_cmdset_set_ldedid_opt(s); }

void okl_cmdset_set_ldedid_opt(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    int size = 0, safe = 0;
    std::string bitmap;
    const bool named = upload_args(s, size, safe, bitmap);
    syslog(LOG_INFO, "func=[%s]LDEDID size=%d, safe_mode=%d, dest_bitmap=%s;", __func__, size, safe, bitmap.c_str());
    const std::string path = okl_root_path(oklq7::bounded(s->tmpfile_info.path, sizeof(s->tmpfile_info.path)));
    Edid edid(kEdidLen, 0xFF);
    // The buffer starts as 0xFF, so a 128-byte upload leaves the second half filled with that
    // value. Sizes between 128 and 256 end here as an error.
    bool ok = named && s->commandMessage.packetErrorType == 0 && (size == 128 || size == kEdidLen);
    FILE *fp = s->tmpfile_info.fp;
    if (ok) {
        // The file is read from its start, and a short read counts as a failure.
        ok = fp != nullptr && std::fseek(fp, 0, SEEK_SET) == 0 &&
             std::fread(edid.data(), 1, static_cast<size_t>(size), fp) == static_cast<size_t>(size);
    }
    if (fp != nullptr)
        std::fclose(fp);
    // The session must not keep a pointer to the closed file.
    s->tmpfile_info.fp = nullptr;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // The device is normal again while the EDIDs are written, but no other upload comes in
    // before this one is over.
    if (!oklq7::transfer_done(s, em_okl_xbar_upload_apply)) {
        unlink(path.c_str());
        return;
    }

    std::string norm;
    u64 bits = 0;
    if (ok)
        ok = check_upload(edid.data(), size, safe == 1) == 0;
    // Runs after the check, when the base block is known to be usable. If the default EDID cannot
    // be read, the data stays as it was, a valid EDID without an extension.
    if (ok && safe == 1 && edid[kExtCount] == 0)
        okl_cmdset_update_ediddata_block2(h, edid.data(), kEdidLen);
    if (ok)
        ok = oklq7::edid_bitmap(bitmap, norm, bits);
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
    } else {
        each_destination(s, bits, -1, [&](int dst) {
            okl_dup_bcast_edid_ldedid(size, dst, safe);
            okl_xbar_set_port_edid(h, static_cast<u32>(dst), em_matrix_edid_in, edid.data(), kEdidLen);
        });
        // The reply repeats the command's parameters with a lower-case x and adds OK:
        // "0,0X0F,256,1 " becomes "0,0x0F,256,1 OK".
        std::string text = s->commandMessage.currentParameters;
        const size_t x = text.find("0X");
        if (x != std::string::npos)
            text[x + 1] = 'x';
        reply(s, text + "OK");
    }
    unlink(path.c_str());
    // Comes last, after the writes and both settle pauses or after the error reply, because it is
    // what ends the hold on uploads.
    okl_xbar_upload_release(h, s->busyHolder, 0);
}
