// ggml built with loadable backends registers none by itself: its CPU kernels
// are libraries beside libggml (one per instruction set in the portable
// builds), and whichever scores best on this processor is loaded here, before
// main, so every program that links the engine finds a CPU device.
#include <ggml-backend.h>
#include <ggml.h>

#include <link.h>

#include <cstring>
#include <string>

namespace {

int findGgmlFolder(struct dl_phdr_info* info, size_t, void* data)
{
    const char* path = info->dlpi_name;
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash || std::strncmp(slash + 1, "libggml-base.so", 15) != 0)
        return 0;
    *static_cast<std::string*>(data) = std::string(path, slash);
    return 1;
}

__attribute__((constructor)) void registerGgmlBackends()
{
    // A ggml with its backends linked in (an installed package may be one)
    // has them already.
    if (ggml_backend_reg_by_name("CPU"))
        return;
    std::string folder;
    dl_iterate_phdr(findGgmlFolder, &folder);
    // Only there: ggml's default places include the current folder, and a
    // library someone left in it would run inside the application. Quietly:
    // this runs before main, also for --help and --version, whose output is
    // read by people and scripts.
    if (!folder.empty()) {
        ggml_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        ggml_backend_load_all_from_path(folder.c_str());
        ggml_log_set(nullptr, nullptr);
    }
}

} // namespace
