// The inner-signal datagram text ("$(name[pid]_thread,msg,src,src_parameter,bitmap-hex)")
// as the core and the applications parse what arrives on their sockets.
//
// Input: the datagram (at most 128 bytes, as the socket hands it over).
// Oracle: a parsed event has a known source and reads back the same from the text the
// library writes for it.
#include <cstdint>
#include <vector>

#include "okl_xbar_isig_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly the received bytes (the datagram carries no terminator).
    const std::vector<char> dgram(data, data + (size < 128 ? size : 128));
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    if (!okl_xbar_isig_parse(dgram.data(), static_cast<int>(dgram.size()), &sig))
        return 0;
    const int src = static_cast<int>(sig.src);
    if (src < em_matrix_sig_src_subboard || src > em_matrix_sig_app)
        __builtin_trap();
    const std::string text = okl_xbar_isig_format("okl_fuzz", 42, sig.thread_id, src, sig.src_parameter, sig.sig_bit_map);
    OKL_XBAR_OBJ_SIGNAL_FLAG again{};
    if (!okl_xbar_isig_parse(text.c_str(), static_cast<int>(text.size()), &again) || again.src != sig.src ||
        again.thread_id != sig.thread_id || again.src_parameter != sig.src_parameter ||
        again.sig_bit_map != sig.sig_bit_map)
        __builtin_trap();
    return 0;
}
