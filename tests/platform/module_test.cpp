#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zq_runtime.h"
#include "zq_testing.h"
#include "support/damaged_module.h"
#include "support/scoped_temp_dir.h"
#include "zq_gemm_record.h"

namespace {

const std::string kModulePath = std::string(ZQ_TEST_LIB_DIR) + "/zqblas_kelp1000.zqfb";
constexpr const char* kSelfTest = "zqblas__platform_selftest_packed156";

template <class T>
void put(std::vector<uint8_t>& buf, size_t offset, T value) {
    std::memcpy(buf.data() + offset, &value, sizeof value);
}

zqError_t launchPacked(zqFunction_t f, dim3 grid, std::vector<uint8_t> bytes, zqStream_t stream) {
    size_t size = bytes.size();
    void* extra[] = {ZQ_LAUNCH_PARAM_BUFFER_POINTER, bytes.data(), ZQ_LAUNCH_PARAM_BUFFER_SIZE, &size,
                     ZQ_LAUNCH_PARAM_END};
    return zqModuleLaunchKernel(f, grid.x, grid.y, grid.z, 64, 1, 1, 0, stream, nullptr, extra);
    // `bytes` dies here, as the caller's buffer does right after the call.
}

class Modules : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zqModuleLoad(&module_, kModulePath.c_str()), zqSuccess); }
    void TearDown() override { EXPECT_EQ(zqModuleUnload(module_), zqSuccess); }
    zqModule_t module_ = nullptr;
};

TEST_F(Modules, LaunchReadsAPacked156ByteArgumentList) {
    zqFunction_t f = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, module_, kSelfTest), zqSuccess);
    zqFunction_t again = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&again, module_, kSelfTest), zqSuccess);
    EXPECT_EQ(again, f);

    const dim3 grid(5, 2, 3);
    constexpr int kBlocks = 30;
    double* out = nullptr;
    int32_t* in = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), sizeof(double) * (8 + kBlocks)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&in), sizeof(int32_t) * 4), zqSuccess);
    const int32_t inputs[4] = {1, 20, 300, 4000};
    ASSERT_EQ(zqMemcpy(in, inputs, sizeof inputs, zqMemcpyHostToDevice), zqSuccess);

    std::vector<uint8_t> bytes(156, 0xEE);
    put(bytes, 0, out);
    put(bytes, 8, int32_t(-7));
    put(bytes, 12, 2.5);
    put(bytes, 20, int64_t(1) << 40);
    put(bytes, 28, 0.75f);
    put(bytes, 32, uint16_t(0x3C00));
    put(bytes, 34, double2{-1.25, 8.0});
    put(bytes, 50, in);
    put(bytes, 58, int32_t(4));
    for (int i = 0; i < 23; ++i) put(bytes, 62 + 4 * i, int32_t(100000 * (i + 1)));
    put(bytes, 154, uint16_t(0xBEEF));

    zqtest::LaunchTrace trace;
    ASSERT_EQ(launchPacked(f, grid, bytes, nullptr), zqSuccess);
    std::vector<double> result(8 + kBlocks);
    ASSERT_EQ(zqMemcpyAsync(result.data(), out, result.size() * sizeof(double), zqMemcpyDeviceToHost, nullptr),
              zqSuccess);
    const double head[8] = {-7, 2.5, double(int64_t(1) << 40), 0.75, 0x3C00, -1.25, 8.0, 0xBEEF};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(result[i], head[i]) << "field " << i;
    for (int b = 0; b < kBlocks; ++b) EXPECT_EQ(result[8 + b], b + 4321 + 100000.0 * (b % 23 + 1)) << "block " << b;

    const auto records = trace.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, kSelfTest);
    EXPECT_TRUE(records[0].module);
    EXPECT_EQ(records[0].grid.z, 3u);
    EXPECT_EQ(records[0].args, bytes);
    EXPECT_EQ(zqFree(out), zqSuccess);
    EXPECT_EQ(zqFree(in), zqSuccess);
}

TEST_F(Modules, RefusedLaunchesRunNothing) {
    zqFunction_t f = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, module_, kSelfTest), zqSuccess);
    double* out = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), 64 * sizeof(double)), zqSuccess);
    ASSERT_EQ(zqMemset(out, 0, 64 * sizeof(double)), zqSuccess);
    std::vector<uint8_t> bytes(156, 0);
    put(bytes, 0, out);
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 1);
    EXPECT_EQ(launchPacked(f, dim3(1), shorter, nullptr), zqErrorInvalidValue) << "size mismatch";
    EXPECT_EQ(launchPacked(nullptr, dim3(1), bytes, nullptr), zqErrorInvalidResourceHandle);
    EXPECT_EQ(launchPacked(f, dim3(0), bytes, nullptr), zqErrorInvalidConfiguration);
    void* params[] = {bytes.data()};
    EXPECT_EQ(zqModuleLaunchKernel(f, 1, 1, 1, 64, 1, 1, 0, nullptr, params, nullptr), zqErrorInvalidValue);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(out[i], 0.0);
    EXPECT_EQ(zqFree(out), zqSuccess);
}

TEST_F(Modules, UnknownNamesAreNotFound) {
    zqFunction_t f = nullptr;
    EXPECT_EQ(zqModuleGetFunction(&f, module_, "zqblas__no_such_kernel"), zqErrorNotFound);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(zqModuleGetFunction(&f, nullptr, kSelfTest), zqErrorInvalidResourceHandle);
}

TEST(ModuleFunctions, UnloadEndsTheModulesFunctionsEvenWhereAThreadKnewThem) {
    // Asked again and again, as the library does on every launch; then the
    // module goes, and the same file loaded again (often at the same address)
    // gives functions of its own.
    zqModule_t m = nullptr;
    ASSERT_EQ(zqModuleLoad(&m, kModulePath.c_str()), zqSuccess);
    zqFunction_t f = nullptr, again = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, m, kSelfTest), zqSuccess);
    ASSERT_EQ(zqModuleGetFunction(&again, m, kSelfTest), zqSuccess);
    EXPECT_EQ(again, f);
    ASSERT_EQ(zqModuleUnload(m), zqSuccess);
    zqFunction_t stale = nullptr;
    EXPECT_EQ(zqModuleGetFunction(&stale, m, kSelfTest), zqErrorInvalidResourceHandle);
    EXPECT_EQ(stale, nullptr);

    zqModule_t reloaded = nullptr;
    ASSERT_EQ(zqModuleLoad(&reloaded, kModulePath.c_str()), zqSuccess);
    zqFunction_t fresh = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&fresh, reloaded, kSelfTest), zqSuccess);
    double* out = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), 64 * sizeof(double)), zqSuccess);
    std::vector<uint8_t> bytes(156, 0);
    put(bytes, 0, out);
    if (fresh != f) {
        EXPECT_EQ(launchPacked(f, dim3(1), bytes, nullptr), zqErrorInvalidResourceHandle);
    }
    EXPECT_EQ(launchPacked(fresh, dim3(1), bytes, nullptr), zqSuccess);
    EXPECT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(zqFree(out), zqSuccess);
    EXPECT_EQ(zqModuleUnload(reloaded), zqSuccess);
}

// A launch-level kernel runs once per launch, in stream order, also for a
// one-block grid, inside the pool's arena where nested parallel loops work.
TEST_F(Modules, LaunchLevelKernelRunsOncePerLaunchInStreamOrder) {
    zqFunction_t f = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, module_, "zqblas__platform_selftest_launch16"), zqSuccess);
    double* out = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), 8 * sizeof(double)), zqSuccess);
    ASSERT_EQ(zqMemset(out, 0, 8 * sizeof(double)), zqSuccess);
    zqStream_t stream = nullptr;
    ASSERT_EQ(zqStreamCreate(&stream), zqSuccess);
    auto launchTagged = [&](dim3 grid, int64_t tag) {
        std::vector<uint8_t> bytes(16);
        put(bytes, 0, out);
        put(bytes, 8, tag);
        return launchPacked(f, grid, bytes, stream);
    };
    ASSERT_EQ(launchTagged(dim3(4, 3, 2), 7), zqSuccess);
    ASSERT_EQ(launchTagged(dim3(1), 9), zqSuccess);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(out[0], 2.0) << "once per launch, not per block";
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[3], 1.0);
    EXPECT_EQ(out[4], 64.0);
    EXPECT_GE(out[5], 1.0);
    EXPECT_EQ(out[6], 499500.0);
    EXPECT_EQ(out[7], 9.0);
    // Work queued between launches runs between them.
    ASSERT_EQ(zqMemsetAsync(out, 0, sizeof(double), stream), zqSuccess);
    ASSERT_EQ(launchTagged(dim3(5, 1, 3), 11), zqSuccess);
    ASSERT_EQ(zqStreamSynchronize(stream), zqSuccess);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 5.0);
    EXPECT_EQ(out[3], 3.0);
    EXPECT_EQ(zqStreamDestroy(stream), zqSuccess);
    EXPECT_EQ(zqFree(out), zqSuccess);
}

// Run with ZQ_PLATFORM_THREADS=3: the launch-level entry runs in the pool's arena.
TEST(ModulePool, DISABLED_LaunchLevelKernelRunsOnThePool) {
    zqModule_t m = nullptr;
    ASSERT_EQ(zqModuleLoad(&m, kModulePath.c_str()), zqSuccess);
    zqFunction_t f = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, m, "zqblas__platform_selftest_launch16"), zqSuccess);
    double* out = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&out), 8 * sizeof(double)), zqSuccess);
    std::vector<uint8_t> bytes(16);
    put(bytes, 0, out);
    ASSERT_EQ(launchPacked(f, dim3(1), bytes, nullptr), zqSuccess);
    ASSERT_EQ(zqDeviceSynchronize(), zqSuccess);
    EXPECT_EQ(out[5], 3.0);
    EXPECT_EQ(zqFree(out), zqSuccess);
    EXPECT_EQ(zqModuleUnload(m), zqSuccess);
}

TEST(ModuleFiles, AllFiveNamesServeTheKernels) {
    for (const char* file : {"zqblas_kelp1000.zqfb", "zqblas_kelp1089.zqfb", "zqblas_kelp1500.zqfb",
                             "zqblas_kelp1501.zqfb", "zqblas_kelp1600.zqfb"}) {
        zqModule_t m = nullptr;
        ASSERT_EQ(zqModuleLoad(&m, (std::string(ZQ_TEST_LIB_DIR) + "/" + file).c_str()), zqSuccess) << file;
        zqFunction_t f = nullptr;
        EXPECT_EQ(zqModuleGetFunction(&f, m, kSelfTest), zqSuccess) << file;
        EXPECT_EQ(zqModuleUnload(m), zqSuccess);
    }
}

std::string moduleImage() {
    std::ifstream in(kModulePath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file that cannot serve as a module is refused with the path and the
// reason in an error line (the default threshold shows it), and no handle.
TEST(ModuleFiles, MissingOrDamagedFilesAreRefusedWithAnErrorLine) {
    const std::string image = moduleImage();
    ASSERT_GT(zqtest::loadable_end(image), 2 * 4096u);
    ASSERT_TRUE(zqtest::module_has_every_region(image));
    zqtest::ScopedTempDir dir;
    auto file = [&](const std::string& name, const std::string& content) {
        std::ofstream(dir.file(name), std::ios::binary) << content;
        return dir.file(name);
    };
    struct Case {
        std::string path;
        zqError_t code;
        std::string line;  // the error line's text after the path
    };
    std::vector<Case> cases = {
        {"/nonexistent/zqblas_kelp1000.zqfb", zqErrorFileNotFound, " not found\n"},
        {dir.file(""), zqErrorFileNotFound, " not found\n"},  // a directory
        {file("junk.zqfb", "not a module"), zqErrorInvalidImage, " is not loadable: "},
        // Truncated copies: their segments reach past the end of the file, which
        // the loader would touch and fault on.
        {file("half.zqfb", zqtest::cut_inside_segments(image)), zqErrorInvalidImage,
         " is not loadable: its segments run past the end of the file (truncated?)\n"},
        {file("head4096.zqfb", image.substr(0, 4096)), zqErrorInvalidImage,
         " is not loadable: its segments run past the end of the file (truncated?)\n"},
        {file("head40.zqfb", image.substr(0, 40)), zqErrorInvalidImage, " is not loadable: "},
        // Segments that break the ELF rules: the loader maps them over each
        // other, or leaves the zero-initialised data uncleared, and the process
        // dies in the loader or in the module's constructors.
        {file("oneaddress.zqfb", zqtest::two_segments_at_one_address(image)), zqErrorInvalidImage,
         " is not loadable: its loadable segments overlap or are out of address order\n"},
        {file("onepage.zqfb", zqtest::two_segments_in_one_page(image)), zqErrorInvalidImage,
         " is not loadable: its loadable segments overlap or are out of address order\n"},
        {file("filesz.zqfb", zqtest::file_bytes_over_memory_size(image)), zqErrorInvalidImage,
         " is not loadable: a loadable segment holds more file bytes than it takes in memory\n"},
        // One whose end is past the last address: no sum may wrap around.
        {file("hugememsz.zqfb", zqtest::memory_past_address_space(image)), zqErrorInvalidImage,
         " is not loadable: a loadable segment ends outside the address space\n"},
        // A loadable shared object that the build never gave a digest.
        {std::string(ZQ_TEST_LIB_DIR) + "/libzqruntime.so", zqErrorInvalidImage,
         " is not loadable: it carries no digest of its loaded content\n"},
        // One with a digest that is no module file.
        {ZQ_TEST_STAMPED_NON_MODULE, zqErrorInvalidImage, " is not a module file of this platform\n"},
    };
    // Damages that keep the ELF rules, in every region the loader maps.
    int n = 0;
    for (const zqtest::Damage& d : zqtest::damages_in_each_region(image))
        cases.push_back({file("damage" + std::to_string(n++) + ".zqfb", d.content), zqErrorInvalidImage,
                         std::string(" is not loadable: ") + d.reason + "\n"});
    for (const auto& c : cases) {
        zqtest::LogCapture log(1);
        zqModule_t m = nullptr;
        EXPECT_EQ(zqModuleLoad(&m, c.path.c_str()), c.code) << c.path;
        EXPECT_EQ(m, nullptr) << c.path;
        bool logged = false;
        for (const auto& r : log.records("ZQRUNTIME"))
            logged |= r.level == 4 && r.text.find(c.path + c.line) != std::string::npos;
        EXPECT_TRUE(logged) << c.path << c.line;
    }
    // The intact file still loads.
    zqModule_t m = nullptr;
    EXPECT_EQ(zqModuleLoad(&m, kModulePath.c_str()), zqSuccess);
    EXPECT_EQ(zqModuleUnload(m), zqSuccess);

    EXPECT_EQ(zqModuleLoad(&m, nullptr), zqErrorInvalidValue);
    EXPECT_EQ(zqModuleUnload(nullptr), zqErrorInvalidResourceHandle);
}

// D = A * B in float by the module's GEMM kernel of `module`, checked against
// a plain loop in double: small integers, so every sum is exact in float.
void expectModuleComputes(zqModule_t module) {
    zqFunction_t f = nullptr;
    ASSERT_EQ(zqModuleGetFunction(&f, module, "zqblas__Zqk_sgemm_full_1m1n1k_xt_256NN64x32"), zqSuccess);
    const int m = 19, n = 7, k = 33;
    std::vector<float> a(m * k), b(k * n), d(m * n, -1.0f);
    for (int i = 0; i < m * k; ++i) a[i] = float(i % 9 - 4);
    for (int i = 0; i < k * n; ++i) b[i] = float(i % 7 - 3);
    float *da = nullptr, *db = nullptr, *dd = nullptr;
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&da), a.size() * sizeof(float)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&db), b.size() * sizeof(float)), zqSuccess);
    ASSERT_EQ(zqMalloc(reinterpret_cast<void**>(&dd), d.size() * sizeof(float)), zqSuccess);
    ASSERT_EQ(zqMemcpy(da, a.data(), a.size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
    ASSERT_EQ(zqMemcpy(db, b.data(), b.size() * sizeof(float), zqMemcpyHostToDevice), zqSuccess);
    zqrec::GemmRecord<float> r;
    r.head.A = da;
    r.head.B = db;
    r.head.C = dd;
    r.head.D = dd;
    r.head.m = m;
    r.head.n = n;
    r.head.k = k;
    r.head.lda = m;
    r.head.ldb = k;
    r.head.ldc = r.head.ldd = m;
    r.alpha = 1.0f;
    r.beta = 0.0f;
    std::vector<uint8_t> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    ASSERT_EQ(launchPacked(f, dim3(1), bytes, nullptr), zqSuccess);
    ASSERT_EQ(zqMemcpy(d.data(), dd, d.size() * sizeof(float), zqMemcpyDeviceToHost), zqSuccess);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = 0;
            for (int l = 0; l < k; ++l) sum += double(a[i + l * m]) * double(b[l + j * k]);
            EXPECT_EQ(d[i + j * m], sum) << i << ", " << j;
        }
    EXPECT_EQ(zqFree(da), zqSuccess);
    EXPECT_EQ(zqFree(db), zqSuccess);
    EXPECT_EQ(zqFree(dd), zqSuccess);
}

// What packagers do to every shared object they ship keeps a module file
// loadable: strip removes only what is not mapped, and bytes after the end of
// the file are mapped by nothing.
TEST(ModuleFiles, StrippedOrExtendedCopiesLoadAndCompute) {
    zqtest::ScopedTempDir dir;
    const std::string copy = dir.file("copy.zqfb");
    std::ofstream(copy, std::ios::binary) << moduleImage();
    // The copy made by `command`, which reads {in} and writes {out}.
    auto made = [&](const std::string& name, std::string command) {
        const std::string out = dir.file(name);
        command.replace(command.find("{in}"), 4, "'" + copy + "'");
        command.replace(command.find("{out}"), 5, "'" + out + "'");
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    };
    const std::string appended = dir.file("appended.zqfb");
    std::ofstream(appended, std::ios::binary) << moduleImage() << std::string(5000, '\x5a');
    const std::string files[] = {
        copy,
        made("stripped.zqfb", ZQ_TEST_STRIP " --strip-unneeded -o {out} {in}"),
        // What Debian's packaging runs on shared libraries.
        made("packaged.zqfb", ZQ_TEST_STRIP " --remove-section=.comment --remove-section=.note --strip-unneeded -o {out} {in}"),
        made("nodebug.zqfb", ZQ_TEST_OBJCOPY " --strip-debug {in} {out}"),
        made("debuglink.zqfb", ZQ_TEST_OBJCOPY " --add-gnu-debuglink=" + copy + " {in} {out}"),
        appended,
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        zqModule_t m = nullptr;
        ASSERT_EQ(zqModuleLoad(&m, path.c_str()), zqSuccess);
        expectModuleComputes(m);
        EXPECT_EQ(zqModuleUnload(m), zqSuccess);
    }
}

}  // namespace
