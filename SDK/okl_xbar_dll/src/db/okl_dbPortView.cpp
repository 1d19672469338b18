// A port's direction, card and route in one statement: a query answered from one snapshot
// of the state database, at the price of one statement instead of six (prepared once).
#include "okl_dbPortView.h"

#include <cstdlib>

#include "okl_dbAccess.h"

using namespace okl_dbx;

namespace {

constexpr int kColumns = 6;

int view_row(void *obj, int n, char **values, char **)
{
    if (obj == nullptr || n != kColumns || values == nullptr)
        return -1;
    int *out[kColumns];
    auto *v = static_cast<OKL_DB_PORT_VIEW *>(obj);
    out[0] = &v->direction;
    out[1] = &v->card_status;
    out[2] = &v->card_direction;
    out[3] = &v->card_linkmode;
    out[4] = &v->seamless_board_port;
    out[5] = &v->input;
    for (int i = 0; i < kColumns; ++i)
        if (values[i] != nullptr)
            *out[i] = static_cast<int>(std::strtol(values[i], nullptr, 10));
    return 0;
}

}  // namespace

int okl_db_port_view_get(int pipe_type, int port, OKL_DB_PORT_VIEW *view)
{
    if (view == nullptr || port < 1 || pipe_type < 0)
        return kBadKey;
    *view = OKL_DB_PORT_VIEW{kBadKey, kBadKey, kBadKey, kBadKey, kBadKey, kBadKey};
    if (!is_open())
        return kNotOpen;
    const int slot = (port + 1) / 2;
    // Every join is on a key, so there is exactly one row, with NULL where a row is missing.
    // Asked for every route and direction query: kept prepared, only the keys change.
    static const char kSql[] =
        "select p.direction, c.card_status, c.direction, c.link_mode, s.seamless_outport, k.up_pipe_id "
        "from (select 1) "
        "left join tabpipe p on p.phy_index=?1 and p.type=?2 "
        "left join tabcard c on c.slot_id=?3 "
        "left join tabcardseamless s on s.slot_id=?3 "
        "left join tabconnect k on k.type=?2 and k.down_pipe_id=?1;";
    const OKL_BDB_VALUE keys[] = {okl_bdb_int(port), okl_bdb_int(pipe_type), okl_bdb_int(slot)};
    return okl_bdb_query_cached(kSql, keys, 3, view_row, view) ? kOk : kFailed;
}
