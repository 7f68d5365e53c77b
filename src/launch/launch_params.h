// The two abstract records handed to every built-in kernel launcher: the kernel
// descriptor (whose name is the launch-map key) and the launch parameters. One
// launcher signature serves all kernel families; each launcher downcasts to its
// own concrete classes with dynamic_cast (std::bad_cast for a foreign pair).
#pragma once

#include <string>
#include <utility>

namespace zqblas::launch {

class KernelDescParams {
public:
    explicit KernelDescParams(std::string name) : KernelName(std::move(name)) {}
    virtual void display() = 0;

    std::string KernelName;

protected:
    // Records live on the builder's stack as their concrete class; deleting
    // through the base is not a use, so the base forbids it.
    ~KernelDescParams() = default;
    KernelDescParams(const KernelDescParams&) = default;
    KernelDescParams& operator=(const KernelDescParams&) = default;
};

class KerenlLaunchParams {
public:
    virtual int checkAlign(int, int, int) = 0;
    virtual void display() = 0;

protected:
    KerenlLaunchParams() = default;
    ~KerenlLaunchParams() = default;
    KerenlLaunchParams(const KerenlLaunchParams&) = default;
    KerenlLaunchParams& operator=(const KerenlLaunchParams&) = default;
};

}  // namespace zqblas::launch
