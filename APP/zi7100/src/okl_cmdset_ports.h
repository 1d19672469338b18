// Port directions as the switching handlers test them (inside the library). Layers: 1
// video, 2 audio, 3 both.
#ifndef OKL_CMDSET_PORTS_H
#define OKL_CMDSET_PORTS_H

#include <vector>

#include "okl_cmdset_subfunc.h"

namespace oklq7 {

constexpr int kLayerVideo = 1;
constexpr int kLayerAudio = 2;
constexpr int kLayerBoth = 3;

// The port's active direction on every layer asked is input (output).
bool active_in(OBJ_Q7_MSG *s, int layers, long long port);
bool active_out(OBJ_Q7_MSG *s, int layers, long long port);
// The configured audio direction is output (the all-output audio switch).
bool audio_out_configured(OBJ_Q7_MSG *s, long long port);

// Ports 1..N whose direction passes test, odd ports first, then even.
template <typename Test>
std::vector<int> odd_then_even(int n, Test test)
{
    std::vector<int> out;
    for (int first : {1, 2})
        for (int p = first; p <= n; p += 2)
            if (test(p))
                out.push_back(p);
    return out;
}

}  // namespace oklq7

#endif
