// The session's device-information record and the port counts it keeps.
#include "okl_xbar_app_device_info.h"

#include <syslog.h>

#include <cstdlib>

namespace {

// Used only when the record is set up; a later refresh leaves the caller's value instead.
constexpr u16 kCountWhenMissing = 17;

// A stored port count; false when the column gives no text.
bool read_count(EM_DEV_INFO_INDEX index, u16 &out)
{
    char text[32];
    // Zero covers both a failure and an empty column, and out then keeps its value. Text that does
    // not start with a number still counts as read and gives 0.
    if (okl_xbar_app_get_from_app_db(index, text, sizeof(text)) <= 0)
        return false;
    out = static_cast<u16>(std::strtol(text, nullptr, 10));
    return true;
}

}  // namespace

OKL_XBAR_APP_DEV_INFO *okl_xbar_app_device_info_init(OBJ_OKL_XBAR_HANDLE *dllhandle)
{
    if (dllhandle == nullptr) {
        syslog(LOG_ERR, "func=[%s]dll handle NULL", __func__);
        return nullptr;
    }
    // A C record for C callers: cleared on allocation and freed by destroy.
    auto *dev = static_cast<OKL_XBAR_APP_DEV_INFO *>(std::calloc(1, sizeof(OKL_XBAR_APP_DEV_INFO)));
    if (dev == nullptr) {
        syslog(LOG_ERR, "func=[%s]malloc err", __func__);
        return nullptr;
    }
    dev->dllhandle = dllhandle;
    dev->app_db_fd = 0;
    dev->devtype = static_cast<u16>(okl_xbar_get_device_type(dllhandle));
    // Set before the reads, since a failed read changes nothing; that is why the results below can
    // be ignored.
    dev->inport_num = kCountWhenMissing;
    dev->outport_num = kCountWhenMissing;
    read_count(em_dev_index_vid_in_number, dev->inport_num);
    read_count(em_dev_index_vid_out_number, dev->outport_num);
    return dev;
}

void okl_xbar_app_device_info_destroy(OKL_XBAR_APP_DEV_INFO *app_dev)
{
    if (app_dev == nullptr) {
        syslog(LOG_NOTICE, "func=[%s]There may be more than one destructionm,handle NULL", __func__);
        return;
    }
    // Only the record is freed; the library handle in it stays with whoever passed it in.
    std::free(app_dev);
}

int okl_xbar_app_get_video_infoio(OKL_XBAR_APP_DEV_INFO *app_dev, u16 *in, u16 *out)
{
    if (app_dev == nullptr || in == nullptr || out == nullptr)
        return 0;
    // Callers should fill both values first. With 16 and 16 preset, a stored input count of 8 and
    // a failed output read, the record gets 8 and 16 and the result is 24.
    read_count(em_dev_index_vid_in_number, *in);
    read_count(em_dev_index_vid_out_number, *out);
    app_dev->inport_num = *in;
    app_dev->outport_num = *out;
    return *in + *out;
}

// This and the next two answer from the record without reading the database; 0 stands for a NULL
// record.
u16 okl_xbar_app_get_video_in(OKL_XBAR_APP_DEV_INFO *app_dev) { return app_dev ? app_dev->inport_num : 0; }

u16 okl_xbar_app_get_video_out(OKL_XBAR_APP_DEV_INFO *app_dev) { return app_dev ? app_dev->outport_num : 0; }

u16 okl_xbar_app_get_devtype(OKL_XBAR_APP_DEV_INFO *app_dev) { return app_dev ? app_dev->devtype : 0; }
