// Attributes of a parameter at a port: what the card reports, completed from the
// parameter attribute defaults of the state database.
#include <cstring>

#include "okl_dbTableSubfunAttribute.h"
#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_enum_map.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// The detail reply of an id of 151 and above is read into this many bytes.
constexpr u16 kDetailRoom = 34;
constexpr u16 kAttrMin = 2;

// Name from the attribute defaults; false when the row has none.
bool db_name(int id, char (&name)[OKL_XBAR_PARA_NAME_LEN])
{
    char tmp[OKL_XBAR_PARA_NAME_LEN] = {0};
    if (okl_db_subfun_get_para_name(id, tmp) != 0 || tmp[0] == '\0')
        return false;
    tmp[sizeof(tmp) - 1] = '\0';
    std::memcpy(name, tmp, sizeof(tmp));
    return true;
}

EM_MATRIX_PARA_ABILITY ability(int v)
{
    return okl_xbar::enum_or(v, em_para_ability_unknow, em_para_ability_sup_query_and_set, em_para_ability_unknow);
}

EM_MATRIX_PARA_FUC_TYPE func_type(int v)
{
    return okl_xbar::enum_or(v, em_para_func_unknown, em_para_func_str, em_para_func_unknown);
}

// A field the defaults do not hold (no row for the id, a failed read) reads 0.
int db_field(int value) { return value < 0 ? 0 : value; }

void db_ranges(int id, OKL_XBAR_OBJ_PARA_ATTRIBUTE *a)
{
    a->para_occupied_byte = static_cast<u8>(db_field(okl_db_subfun_get_para_occupied_byte(id)));
    a->para_max = static_cast<u16>(db_field(okl_db_subfun_get_para_max(id)));
    a->para_min = static_cast<u16>(db_field(okl_db_subfun_get_para_min(id)));
    a->para_adjust_step_len = static_cast<u16>(db_field(okl_db_subfun_get_para_adjust_step(id)));
    a->para_adjust_start_val = static_cast<u8>(db_field(okl_db_subfun_get_para_start_value(id)));
    a->para_factory_default = static_cast<u16>(db_field(okl_db_subfun_get_para_def_value(id)));
}

// Range fields the card's reply of n bytes carries, in the order minimum, maximum, step,
// start, default; a length outside the known forms carries none.
int card_fields(u16 n)
{
    switch (n) {
    case 4:
        return 1;
    case 6:
        return 2;
    case 8:
        return 3;
    case 10:
        return 4;
    case 11:
        return 5;
    default:
        return 0;
    }
}

void card_ranges(const u8 *b, u16 n, OKL_XBAR_OBJ_PARA_ATTRIBUTE *a)
{
    const int k = card_fields(n);
    if (k >= 1)
        a->para_min = pair7(b[2], b[3]);
    if (k >= 2)
        a->para_max = pair7(b[4], b[5]);
    if (k >= 3)
        a->para_adjust_step_len = pair7(b[6], b[7]);
    if (k >= 4)
        a->para_adjust_start_val = static_cast<u8>(b[8] & 0x7F);
    if (k >= 5)
        a->para_factory_default = pair7(b[9], b[10]);
}

}  // namespace

int okl_xbar_get_port_parameter_attribute(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST para,
                                          OKL_XBAR_OBJ_PARA_ATTRIBUTE *para_attr)
{
    if (handle == nullptr || para_attr == nullptr || !id_ok(para))
        return -2;
    const int slot = slot_of(handle, port_id);
    if (slot < 0)
        return -2;
    const u8 id = static_cast<u8>(para);
    const bool card_named = para >= kFirstCardNamedId;
    para_attr->para = para;

    u8 a[kReplyRoom];
    u16 n = 0;
    u8 detail[kDetailRoom] = {0};
    int card = 0;
    int detail_rc = 0;
    {
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot), __func__, okl_xbar::cardtxn::kFlushUart);
        if (x.status() != 0)
            return x.status();
        const u8 port = port_byte(handle, port_id);
        card = okl_inner_prtl_get_parameter_attribute(port, id, a, sizeof(a), &n);
        if (card == 0 && card_named)
            detail_rc = okl_inner_prtl_get_parameter_greater_than150_detail_info(port, id, detail, sizeof(detail));
    }

    if (card != 0) {
        if (card_named)
            return -10;
        if (!db_name(para, para_attr->para_name))
            return -8;
        para_attr->para_ability = ability(okl_db_subfun_get_para_ability(para));
        para_attr->para_func_type = func_type(okl_db_subfun_get_para_attr_type(para));
        para_attr->para_relevance = okl_xbar::enum_or(okl_db_subfun_get_para_relevance(para), em_relevance_unknown,
                                                      em_param_port_relevance, em_relevance_unknown);
        db_ranges(para, para_attr);
        return para_attr->para_relevance < 0 ? -8 : 0;
    }

    if (card_named) {
        if (detail_rc != 0)
            return -10;
        card_name(detail, sizeof(detail), para_attr->para_name, sizeof(para_attr->para_name));
    } else if (!db_name(para, para_attr->para_name)) {
        return -8;
    }
    if (n < kAttrMin)
        return -10;
    para_attr->para_ability = ability((a[0] >> 3) & 7);
    para_attr->para_func_type = func_type(a[0] & 7);
    para_attr->para_relevance = static_cast<EM_MATRIX_PARA_RELEVANCE>(a[1] & 1);
    db_ranges(para, para_attr);
    card_ranges(a, n, para_attr);
    return 0;
}
