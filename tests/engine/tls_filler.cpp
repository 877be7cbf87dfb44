// A library whose thread-local data uses the initial-exec model, as some libraries a client
// loads do: loaded late, it takes room from the static TLS block's surplus, or fails to load
// when less than kFillerBytes is left. Built once for each size in tests/engine/CMakeLists.txt.

#include <cstddef>

#ifndef VEK_FILLER_BYTES
#error "VEK_FILLER_BYTES names the size of the thread-local data"
#endif

namespace {

constexpr std::size_t kFillerBytes = VEK_FILLER_BYTES;

__thread char t_filler[kFillerBytes] __attribute__((tls_model("initial-exec")));

} // namespace

// Touches the data, so that it stays in the library; returns its size.
extern "C" __attribute__((visibility("default"))) std::size_t vek_tls_filler_touch() {
    t_filler[0] = 1;
    t_filler[kFillerBytes - 1] = 1;
    return kFillerBytes;
}
