// Latency of small calls as a user sees it: one product enqueued and waited
// for, 3,000 times in a row, each call timed alone, in five processes one
// after the other (a process's threads land on processors of their own, so a
// slow mode shows in some processes and not in others). Products: an 8 x 8 x 8
// zqblasLtSgemm and zqblasLtMatmul in float and a 64 x 64 x 64 zqblasLtMatmul
// in half (float scalars). Waits: the default stream with zqDeviceSynchronize,
// a stream of the user's with zqDeviceSynchronize, and with
// zqStreamSynchronize of that stream. Prints p10, p50, p90 and p99 in
// microseconds per process, the processor, the cores the process may run on
// and the OpenBLAS core, and beside them cblas_sgemm of the same sizes called
// alone on the measuring thread: the arithmetic a call cannot go below (the
// half product adds its conversions). Goals, in every process and row:
// p50 <= 5 us and p90 <= 10 us on 8 cores or more, p50 <= 10 us on 2 cores.
#include <cblas.h>
#include <sched.h>
#include <zq_runtime.h>
#include <zq_types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zqblasLt.h>

#include "child_process.h"
#include "device_array.h"
#include "gflops_report.h"
#include "random_values.h"

namespace {

constexpr int kProcesses = 5;
constexpr int kWarmup = 300;
constexpr int kCalls = 3000;

enum class Wait { DefaultDevice, StreamDevice, StreamStream };
constexpr Wait kWaits[] = {Wait::DefaultDevice, Wait::StreamDevice, Wait::StreamStream};

const char* waitName(Wait w)
{
    switch (w) {
    case Wait::DefaultDevice: return "default stream, zqDeviceSynchronize";
    case Wait::StreamDevice: return "user stream, zqDeviceSynchronize";
    case Wait::StreamStream: return "user stream, zqStreamSynchronize";
    }
    return "";
}

template <class T>
std::vector<T> operand(int count, unsigned seed)
{
    const std::vector<float> v = random_floats(size_t(count), seed);
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        std::vector<T> out(v.size());
        std::transform(v.begin(), v.end(), out.begin(), [](float x) { return zq::float_to_half(x); });
        return out;
    }
}

// D = A * B of n x n x n on the device, through zqblasLtSgemm (float only) or
// zqblasLtMatmul.
template <class T>
class Product {
public:
    Product(int n, bool typedEntry, tovaDataType_t type)
        : n_(n), typed_(typedEntry), a_(operand<T>(n * n, 1)), b_(operand<T>(n * n, 2)), d_(operand<T>(n * n, 3))
    {
        zqblasLtCreate(&handle_);
        zqblasLtMatmulDescCreate(&desc_, ZQBLAS_COMPUTE_32F, R_32F);
        zqblasLtMatrixLayoutCreate(&layout_, type, n, n, n);
    }
    ~Product()
    {
        zqblasLtMatrixLayoutDestroy(layout_);
        zqblasLtMatmulDescDestroy(desc_);
        zqblasLtDestroy(handle_);
    }
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    zqblasStatus_t launch(zqStream_t stream)
    {
        if constexpr (std::is_same_v<T, float>) {
            if (typed_) {
                zqblasLtSetStream(handle_, stream);
                return zqblasLtSgemm(handle_, ZQBLAS_OP_N, ZQBLAS_OP_N, n_, n_, n_, &alpha_, a_.get(), n_, b_.get(), n_,
                                     &beta_, d_.get(), n_);
            }
        }
        return zqblasLtMatmul(handle_, desc_, &alpha_, a_.get(), layout_, b_.get(), layout_, &beta_, d_.get(), layout_,
                              d_.get(), layout_, nullptr, nullptr, 0, stream);
    }

private:
    int n_;
    bool typed_;
    DeviceArray<T> a_, b_, d_;
    zqblasLtHandle_t handle_ = nullptr;
    zqblasLtMatmulDesc_t desc_ = nullptr;
    zqblasLtMatrixLayout_t layout_ = nullptr;
    float alpha_ = 1.0f, beta_ = 0.0f;
};

double percentile(const std::vector<double>& sorted, double p)
{
    return sorted[std::min(sorted.size() - 1, size_t(p / 100.0 * double(sorted.size())))];
}

// One row in this process: "<row>|p10 p50 p90 p99" on standard output.
template <class T>
bool measure(const std::string& name, Product<T>& product, Wait wait, zqStream_t userStream)
{
    const zqStream_t stream = wait == Wait::DefaultDevice ? nullptr : userStream;
    const auto once = [&] {
        const zqblasStatus_t status = product.launch(stream);
        const zqError_t waited = wait == Wait::StreamStream ? zqStreamSynchronize(stream) : zqDeviceSynchronize();
        return status == ZQBLAS_STATUS_SUCCESS && waited == zqSuccess;
    };
    for (int i = 0; i < kWarmup; ++i)
        if (!once())
            return false;
    std::vector<double> micros(kCalls);
    for (double& us : micros) {
        const auto start = std::chrono::steady_clock::now();
        once();
        us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%s, %s|%.2f %.2f %.2f %.2f\n", name.c_str(), waitName(wait), percentile(micros, 10),
                percentile(micros, 50), percentile(micros, 90), percentile(micros, 99));
    return true;
}

// cblas_sgemm of n^3 alone on this thread: "floor <n>|p50".
void floor(int n)
{
    const std::vector<float> a = random_floats(size_t(n) * n, 1), b = random_floats(size_t(n) * n, 2);
    std::vector<float> c(size_t(n) * n);
    std::vector<double> micros(kCalls);
    for (double& us : micros) {
        const auto start = std::chrono::steady_clock::now();
        cblas_sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0f, a.data(), n, b.data(), n, 0.0f,
                    c.data(), n);
        us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
    std::sort(micros.begin(), micros.end());
    std::printf("floor %d|%.2f\n", n, percentile(micros, 50));
}

int child()
{
    zqStream_t stream = nullptr;
    if (zqStreamCreate(&stream) != zqSuccess)
        return 1;
    bool ok = true;
    {
        Product<float> sgemm(8, true, R_32F), matmul(8, false, R_32F);
        Product<__half> half(64, false, R_16F);
        for (const Wait w : kWaits) {
            ok = ok && measure("zqblasLtSgemm 8^3 float", sgemm, w, stream);
            ok = ok && measure("zqblasLtMatmul 8^3 float", matmul, w, stream);
            ok = ok && measure("zqblasLtMatmul 64^3 half", half, w, stream);
        }
    }
    zqStreamDestroy(stream);
    floor(8);
    floor(64);
    return ok ? 0 : 1;
}

int coresAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child();
    const int cores = coresAllowed();
    std::printf("%s, %d cores allowed of %u hardware threads, OpenBLAS core %s\n", processor().c_str(), cores,
                std::thread::hardware_concurrency(), openblas_get_corename());
    const bool few = cores <= 2;
    std::printf("%d calls a row after %d unmeasured, %d processes; microseconds p10 / p50 / p90 / p99; goal: %s\n",
                kCalls, kWarmup, kProcesses, few ? "p50 <= 10" : "p50 <= 5 and p90 <= 10");
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> cells;
    std::map<std::string, bool> met;
    std::map<int, std::vector<double>> floors;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string out = runChild("/proc/self/exe", {}, {"--child"});
        if (out.empty()) {
            std::printf("process %d failed\n", p + 1);
            return 1;
        }
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const size_t bar = line.find('|');
            if (bar == std::string::npos)
                continue;
            const std::string row = line.substr(0, bar);
            if (row.rfind("floor ", 0) == 0) {
                floors[std::stoi(row.substr(6))].push_back(std::stod(line.substr(bar + 1)));
                continue;
            }
            double q[4] = {};
            std::istringstream(line.substr(bar + 1)) >> q[0] >> q[1] >> q[2] >> q[3];
            if (cells.find(row) == cells.end()) {
                order.push_back(row);
                met[row] = true;
            }
            char cell[96];
            std::snprintf(cell, sizeof cell, "%6.1f %6.1f %6.1f %6.1f", q[0], q[1], q[2], q[3]);
            cells[row].push_back(cell);
            met[row] = met[row] && (few ? q[1] <= 10.0 : q[1] <= 5.0 && q[2] <= 10.0);
        }
    }
    bool all = true;
    for (const std::string& row : order) {
        std::printf("%s: goal %s\n", row.c_str(), met[row] ? "met" : "NOT met");
        for (size_t p = 0; p < cells[row].size(); ++p)
            std::printf("  process %zu: %s\n", p + 1, cells[row][p].c_str());
        all = all && met[row];
    }
    std::printf("every row in every process: goal %s\n", all ? "met" : "NOT met");
    for (const auto& [n, p50s] : floors) {
        std::printf("cblas_sgemm %d^3 alone on the measuring thread, p50 per process:", n);
        for (const double us : p50s)
            std::printf(" %.1f", us);
        std::printf(" us\n");
    }
    return 0;
}
