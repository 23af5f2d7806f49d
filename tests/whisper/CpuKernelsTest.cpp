// Which of ggml's CPU kernels the engine runs with: the library chosen at
// start must use only instructions this processor has, and the best it has.
#include <ggml-backend.h>

#include <gtest/gtest.h>

#include <link.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the first line of /proc/cpuinfo that begins with "flags" and splits what follows the colon
// on whitespace, so one processor entry stands for the machine. The result is empty if the file
// can't be read or has no such line, and callers must check for that.
std::set<std::string> processorFlags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> flags;
        for (std::string word; words >> word;)
            flags.insert(word);
        return flags;
    }
    return {};
}

// Asks the registered CPU backend which features its kernels were built with. The lookup goes
// through the registry by name, so it works the same whether the kernels are linked in or loaded
// as a library. An empty set means no backend or no feature query.
std::set<std::string> cpuBackendFeatures()
{
    ggml_backend_reg_t reg = ggml_backend_reg_by_name("CPU");
    if (!reg)
        return {};
    auto features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    std::set<std::string> names;
    // The feature array has no length: an entry with a null name ends it. A null function pointer
    // gives a null start, so the loop doesn't run.
    for (const ggml_backend_feature* f = features ? features(reg) : nullptr; f && f->name; ++f)
        names.insert(f->name);
    return names;
}

// The loaded CPU kernels' library, as the dynamic linker names it.
std::string loadedCpuLibrary()
{
    std::string found;
    // The callback is passed as a plain function pointer, so the lambda can't capture and the
    // result travels through the data pointer.
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            // Only the file name is compared, so a folder called libggml-cpu on the path doesn't
            // match.
            if (std::filesystem::path(path).filename().string().rfind("libggml-cpu", 0) == 0) {
                *static_cast<std::string*>(data) = path;
                // A nonzero return ends the walk, so the first match is kept.
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

struct Kernel {
    const char* feature; // as ggml names what its kernels were built with
    const char* flag; // as /proc/cpuinfo names the instruction set
};

// The two names can differ beyond case: SSE3 is "pni" to the kernel. A feature without a row here
// is not checked against the processor.
const std::vector<Kernel> x86Kernels = {
    { "SSE3", "pni" },
    { "SSSE3", "ssse3" },
    { "AVX", "avx" },
    { "AVX2", "avx2" },
    { "F16C", "f16c" },
    { "FMA", "fma" },
    { "BMI2", "bmi2" },
    { "AVX_VNNI", "avx_vnni" },
    { "AVX512", "avx512f" },
    { "AVX512_VBMI", "avx512vbmi" },
    { "AVX512_VNNI", "avx512_vnni" },
    { "AVX512_BF16", "avx512_bf16" },
    { "AMX_INT8", "amx_int8" },
};

} // namespace

TEST(CpuKernels, ACpuDeviceIsRegistered)
{
    ASSERT_NE(ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU), nullptr);
    std::string features;
    for (const std::string& f : cpuBackendFeatures())
        features += " " + f;
    const std::filesystem::path library = loadedCpuLibrary();
#if CORVANE_TEST_WHISPER_PORTABLE
    // Loaded from the bundle, never from the current folder.
    ASSERT_FALSE(library.empty());
    // Paths are compared as text: a library loaded as ./libggml-cpu-x64.so has the parent "." and
    // fails, and a trailing slash in the configured folder would fail too.
    EXPECT_EQ(library.parent_path(), std::filesystem::path(CORVANE_TEST_FRAMEWORKS_DIR));
#else
    EXPECT_TRUE(library.empty()) << "the developer build links its kernels in";
#endif
    const std::string chosen
        = (library.empty() ? std::string("linked in") : library.filename().string()) + ":" + features;
    RecordProperty("cpu_kernels", chosen);
    std::cout << "CPU kernels: " << chosen << "\n";
}

#if defined(__x86_64__)
TEST(CpuKernels, UseOnlyAndTheBestOfWhatThisProcessorRuns)
{
    const std::set<std::string> flags = processorFlags();
    const std::set<std::string> built = cpuBackendFeatures();
    // Without these two checks an empty set would let a loop below pass having tested nothing.
    ASSERT_FALSE(flags.empty());
    ASSERT_FALSE(built.empty());
    for (const Kernel& k : x86Kernels) {
        SCOPED_TRACE(k.feature);
        // Never an instruction the processor lacks.
        if (built.count(k.feature)) {
            EXPECT_TRUE(flags.count(k.flag)) << "built with " << k.feature << " but the processor has no " << k.flag;
        }
    }
    // The fast paths of the processors most users have.
    struct Expectation {
        std::vector<const char*> flags;
        const char* feature;
    };
    // A row applies only if the processor has all its flags. With avx2 and the rest but no
    // avx512f, AVX2 and FMA are required and the AVX512 row is skipped.
    const std::vector<Expectation> best = {
        { { "avx", "f16c", "fma", "avx2", "bmi2" }, "AVX2" },
        { { "avx", "f16c", "fma", "avx2", "bmi2" }, "FMA" },
        { { "avx", "f16c", "fma", "avx2", "bmi2", "avx512f" }, "AVX512" },
    };
    for (const Expectation& e : best) {
        bool has = true;
        for (const char* f : e.flags)
            has = has && flags.count(f);
        if (has) {
            EXPECT_TRUE(built.count(e.feature)) << "this processor runs " << e.feature << " but the kernels lack it";
        }
    }
}
#endif

#if CORVANE_TEST_WHISPER_PORTABLE
TEST(CpuKernels, PortableBuildsShipAKernelLibraryPerInstructionSet)
{
    std::set<std::string> libraries;
    for (const auto& entry : std::filesystem::directory_iterator(CORVANE_TEST_FRAMEWORKS_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("libggml-cpu", 0) == 0)
            libraries.insert(name);
    }
    EXPECT_GT(libraries.size(), 1U);
#if defined(__x86_64__)
    // The baseline every x86-64 processor runs, and the AVX2 and AVX-512 ones.
    for (const char* name : { "libggml-cpu-x64.so", "libggml-cpu-haswell.so", "libggml-cpu-skylakex.so" })
        EXPECT_TRUE(libraries.count(name)) << name;
#endif
}
#endif
