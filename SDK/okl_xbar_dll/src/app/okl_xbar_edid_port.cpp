// Reading and writing port EDIDs: through the card link, the input EDID files, the
// built-in defaults and the per-port cache in the state database. Card exchanges hold the
// hardware lock; the cache is written after it is released.
#include <syslog.h>

#include <algorithm>
#include <cstring>

#include "okl_dbTablePipe.h"
#include "okl_dbTablePortEDID.h"
#include "okl_prtl_incard.h"
#include "okl_prtl_outcard.h"
#include "okl_xbar_edid_intra.h"
#include "okl_xbar_hwlock.h"

namespace {

// Reads and writes of port EDIDs share one path: check the arguments, take the hardware lock,
// route the UART to the port's slot, then branch on the EDID type and the direction stored for the
// port. A read tries the cache first when allowed, then the input file, then the card. A write
// goes to the file or, failing that type of card, to the card itself, then to the database, and
// ends with an inner signal. Port 0 takes none of these steps and is answered from the built-in
// default.
constexpr int kVideo = 0;

// What a read obtained: the result and the bytes to cache (0: nothing to cache).
struct ReadResult {
    int rc;
    // May be less than a full EDID: an input file can hold a single block, and then just that many
    // bytes are cached.
    int cache_len;
};

// A hit needs the full EDID length back. An error or any other length counts as a miss, and the
// read goes on to the file or the card.
bool cached(u32 port, u8 *buf, int buf_len)
{
    return okl_db_portedid_get_edid(static_cast<int>(port), buf, buf_len) == OKL_XBAR_EDID_LEN;
}

// The card-side part of a read, under the lock with the UART routed to the port's card.
ReadResult read_routed(OBJ_OKL_XBAR_HANDLE *handle, u32 port, EM_MATRIX_EDID_TYPE type, u8 *buf, int buf_len,
                       bool use_cache)
{
    const u8 board_port = okl_xbar::edid::board_port_of(port);
    const int dir = okl_db_pipe_get_direction(static_cast<int>(port), kVideo);
    switch (type) {
    case em_matrix_edid_load: {
        if (dir != em_matrix_out)
            return {-2, 0};
        // A hit reports 0 bytes to cache, so the same bytes are not stored again.
        if (use_cache && cached(port, buf, buf_len))
            return {0, 0};
        const int rc = okl_inner_prtl_get_load_edid(board_port, buf, OKL_XBAR_EDID_LEN);
        return {rc, rc == 0 ? OKL_XBAR_EDID_LEN : 0};
    }
    // Needs no direction check, as both inputs and outputs have a card default. It reports nothing
    // to cache, because the default would otherwise replace the port's actual EDID there.
    case em_matrix_edid_default:
        std::memset(buf, 0xFF, static_cast<size_t>(buf_len));
        return {okl_xbar_get_edid_cardDefault(handle, okl_xbar::edid::slot_of(port), buf) == 0 ? 0 : -2, 0};
    case em_matrix_edid_in: {
        if (dir != em_matrix_in)
            return {-2, 0};
        if (use_cache && cached(port, buf, buf_len))
            return {0, 0};
        const int n = okl_xbar::edid::input_from_file(handle, port, buf, buf_len);
        if (n > 0)
            return {0, n};
        // Only -1, a card that keeps its own EDID, leads on to the card link; -2 goes back to the
        // caller without asking the card.
        if (n != -1)
            return {n, 0};
        const int rc = okl_inner_prtl_get_in_edid(board_port, buf, OKL_XBAR_EDID_LEN);
        return {rc, rc == 0 ? OKL_XBAR_EDID_LEN : 0};
    }
    default:
        return {-2, 0};
    }
}

}  // namespace

int okl_xbar_check_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type, u8 *edid_buf,
                             int buf_len, int cache_flag)
{
    // The buffer must hold a full EDID because the card reads below ask for OKL_XBAR_EDID_LEN
    // whatever buf_len says.
    if (handle == nullptr || edid_buf == nullptr || pip_id > handle->devtype || buf_len < OKL_XBAR_EDID_LEN)
        return -2;
    // Port 0 ignores edid_type and touches neither lock nor UART.
    if (pip_id == 0) {
        std::memset(edid_buf, 0xFF, static_cast<size_t>(buf_len));
        return okl_xbar_get_edid_matrix(handle, edid_buf) == 0 ? 0 : -2;
    }
    ReadResult r{};
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        // Declared after the lock, so it is destroyed first and the route ends while the lock is
        // still held.
        okl_xbar::UartRoute route(handle->sppfd);
        if (!route.open_slot(okl_xbar::edid::slot_of(pip_id))) {
            syslog(LOG_ERR, "func=[%s]switch inner uart ERR \n", __func__);
            return -1;
        }
        r = read_routed(handle, pip_id, edid_type, edid_buf, buf_len, cache_flag != 0);
    }
    // The result of the store is not looked at: a failed cache write does not fail a read that has
    // its bytes.
    if (cache_flag != 0 && r.rc == 0 && r.cache_len > 0)
        okl_db_portedid_set_edid(static_cast<int>(pip_id), edid_buf, r.cache_len);
    syslog(LOG_DEBUG, "func=[%s]Get EDID Port[%d]_TYPE[%d] = %d;  \n", __func__, static_cast<int>(pip_id),
           static_cast<int>(edid_type), r.rc);
    return r.rc;
}

int okl_xbar_get_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type, u8 *edid_buf,
                           int buf_len)
{
    return okl_xbar_check_port_edid(handle, pip_id, edid_type, edid_buf, buf_len, 1);
}

// Neither consults nor refreshes the cache. For inputs whose EDID lives in a file, the answer
// still comes from that file.
int okl_xbar_get_port_real_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type,
                                u8 *edid_buf, int buf_len)
{
    return okl_xbar_check_port_edid(handle, pip_id, edid_type, edid_buf, buf_len, 0);
}

int okl_xbar_set_port_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, EM_MATRIX_EDID_TYPE edid_type,
                           const u8 *edid_buf, int buf_len)
{
    if (handle == nullptr || edid_buf == nullptr || pip_id < 1 || pip_id > handle->devtype ||
        (buf_len != OKL_XBAR_EDID_BLOCK_LEN && buf_len != OKL_XBAR_EDID_LEN))
        return -2;
    // A working copy, padded with 0xFF: a one-block EDID still gives the card a full-length
    // buffer, and the adjustment below leaves the caller's bytes alone.
    u8 edid[OKL_XBAR_EDID_LEN];
    std::memset(edid, 0xFF, sizeof(edid));
    std::memcpy(edid, edid_buf, static_cast<size_t>(buf_len));
    int rc;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return -5;
        okl_xbar::UartRoute route(handle->sppfd);
        if (!route.open_slot(okl_xbar::edid::slot_of(pip_id))) {
            syslog(LOG_ERR, "func=[%s]switch inner uart ERR \n", __func__);
            return -1;
        }
        const int dir = okl_db_pipe_get_direction(static_cast<int>(pip_id), kVideo);
        if (edid_type == em_matrix_edid_in && dir == em_matrix_in) {
            // Must come before the file, card and database writes so that they receive the same
            // adjusted bytes.
            okl_xbar_modify_inputport_ediddata(handle, pip_id, edid, buf_len);
            rc = okl_xbar_set_inport_tofile(handle, pip_id, edid, buf_len);
            // Only a card that keeps its own EDID hears it; a file that cannot be written is
            // an error of its own, not a reason to send the card an EDID it cannot keep.
            if (rc == -1)
                rc = okl_inner_prtl_set_in_edid(okl_xbar::edid::board_port_of(pip_id), edid, OKL_XBAR_EDID_LEN);
            syslog(LOG_DEBUG, "func=[%s]Set IN_EDID Port[%d] = %d;  \n", __func__, static_cast<int>(pip_id), rc);
        } else if (edid_type == em_matrix_edid_load && dir == em_matrix_out) {
            // Nothing is sent to an output card; the EDID goes to the database alone, which is why
            // a failed store ends this case with -8.
            rc = 0;
        } else {
            return -2;
        }
    }
    if (rc != 0)
        return rc;
    const int db = okl_db_portedid_set_edid(static_cast<int>(pip_id), edid, buf_len);
    if (edid_type == em_matrix_edid_load) {
        syslog(LOG_DEBUG, "func=[%s]Set OUT_EDID Port[%d] = %d;  \n", __func__, static_cast<int>(pip_id), db);
        if (db != 0)
            return -8;
    }
    // Reached only after success. The signal carries the port and this handle's pid, and any bit
    // set in the disable map holds it back.
    if (handle->inner_sig_disable_map == 0)
        okl_xbar_dlltoServer_innersignal(
            handle, OKL_XBAR_ISIG_PORT_PARAM,
            OKL_XBAR_ISIG_PACK(OKL_XBAR_ISIG_PORT_PARAM_EDID, pip_id, static_cast<u32>(handle->pid)));
    return 0;
}
