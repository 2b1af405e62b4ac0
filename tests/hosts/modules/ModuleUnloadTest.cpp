// Loading and unloading a module over and over, as plug-in scanners and some
// hosts do: every unload takes the module out of the process with everything
// its load made, so that the process holds no more after many cycles than
// after the first few. (The test hosts keep modules mapped unless asked:
// here every module is really unloaded.)

#include "ClapInstance.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARO_LEAK_CHECKED 1
#endif
#endif

#if TESSARO_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

using namespace TestHost;

namespace
{
enum class Format
{
    clap,
    vst2
};

constexpr uint32_t kBlock = 512;
// Enough blocks for the source's tracer and its convolution slots to be made.
constexpr int kBlocks = 24;

std::string modulePath(Format format)
{
    char resolved[PATH_MAX];
    const char* path = format == Format::clap ? TESSARO_CLAP_MODULE : TESSARO_VST2_MODULE;
    return realpath(path, resolved) != nullptr ? resolved : path;
}

// Whether the file is mapped into this process.
bool mapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    return false;
}

// Bytes the process's heap hands out now.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Loads the module, runs one instance for a few blocks, destroys it and
// unloads the module (a CLAP module is deinitialised first).
void loadRunAndUnload(Format format, const std::string& path)
{
    const SharedLibrary file(path, true);
    if (format == Format::clap)
    {
        const auto* entry = static_cast<const clap_plugin_entry_t*>(file.symbol("clap_entry"));
        ASSERT_NE(entry, nullptr);
        ClapModule module(*entry, path);
        ClapInstance instance(module);
        instance.activate(48000.0, 1, kBlock);
        instance.input(0, 0)[0] = 1.0f;
        for (int i = 0; i < kBlocks; ++i)
            instance.process(kBlock);
    }
    else
    {
        const auto entry = reinterpret_cast<Vst2EntryFunction>(file.symbol("VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        Vst2Module module(entry);
        Vst2Instance instance(module, "VSTPluginMain", 48000.0f, kBlock);
        instance.setMainsOn(true);
        instance.input(0)[0] = 1.0f;
        for (int i = 0; i < kBlocks; ++i)
            instance.processReplacing(kBlock);
    }
}

using ModuleUnload = ::testing::TestWithParam<Format>;

} // namespace

TEST_P(ModuleUnload, EveryUnloadTakesTheModuleAndWhatItMadeOutOfTheProcess)
{
    const std::string path = modulePath(GetParam());
#if TESSARO_LEAK_CHECKED
    // The leak check sees what any one cycle left.
    constexpr int warmUp = 1;
    constexpr int cycles = 4;
#else
    // The first cycles load the system libraries that stay for the process
    // and let the heap settle.
    constexpr int warmUp = 3;
    constexpr int cycles = 20;
#endif
    size_t before = 0;
    for (int cycle = 0; cycle < warmUp + cycles; ++cycle)
    {
        if (cycle == warmUp)
            before = heapInUse();
        loadRunAndUnload(GetParam(), path);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(mapped(path)) << path << " is still mapped after unloading it, cycle " << cycle;
    }
#if TESSARO_LEAK_CHECKED
    // What an unloaded module left in the heap is unreachable: a leak.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    (void)before;
#else
    const double perCycle = (double(heapInUse()) - double(before)) / cycles;
    // An Engine's transform plans alone are about a megabyte.
    EXPECT_LT(perCycle, 8.0 * 1024) << "heap grows by " << perCycle << " bytes per load and unload";
#endif
}

// A host (or another plug-in) with FFTW of its own keeps planning once the
// module that used the same FFTW is gone: nothing of the module stays wired
// into FFTW's planner.
TEST_P(ModuleUnload, FFTWThatTheHostUsesTooStillPlansAfterTheUnload)
{
    void* fftw = dlopen("libfftw3.so.3", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fftw, nullptr) << dlerror();
    using PlanFunction = void* (*)(int, double*, double*, unsigned);
    using PlanCall = void (*)(void*);
    const auto plan = reinterpret_cast<PlanFunction>(dlsym(fftw, "fftw_plan_dft_r2c_1d"));
    const auto execute = reinterpret_cast<PlanCall>(dlsym(fftw, "fftw_execute"));
    const auto destroy = reinterpret_cast<PlanCall>(dlsym(fftw, "fftw_destroy_plan"));
    ASSERT_TRUE(plan != nullptr && execute != nullptr && destroy != nullptr);

    loadRunAndUnload(GetParam(), modulePath(GetParam()));
    ASSERT_FALSE(HasFatalFailure());

    constexpr int n = 64;
    std::vector<double> samples(n, 1.0);
    std::vector<double> bins(n + 2);
    void* transform = plan(n, samples.data(), bins.data(), 1u << 6);  // FFTW_ESTIMATE
    ASSERT_NE(transform, nullptr);
    execute(transform);
    destroy(transform);
    EXPECT_EQ(bins[0], double(n));
    dlclose(fftw);
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleUnload, ::testing::Values(Format::clap, Format::vst2),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return info.param == Format::clap ? "Clap" : "Vst2";
                         });
