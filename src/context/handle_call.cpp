// The state of one call made with a handle, and the handle's accessors that
// read it, so that threads sharing a handle do not see each other's settings.
#include "context/handle.h"

#include <chrono>
#include <thread>

namespace {

// The calling thread's innermost call, whichever its handle.
thread_local zqblasLtCall* t_innermost_call = nullptr;

// Returns once `stream` has run the work queued on it so far. A failure of
// that work stays on the stream for whoever owns it (a synchronisation here
// would answer it to this call, which cannot report it). A stream destroyed
// since answers an error at once: its work is done.
void wait_for_work(ZQstream_st* stream)
{
    for (int polls = 0; zqStreamQuery(stream) == zqErrorNotReady; ++polls) {
        if (polls < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

}  // namespace

zqblasLtCall::zqblasLtCall(zqblasLtContext* handle)
{
    if (handle == nullptr)
        return;
    if (const zqblasLtCall* outer = handle->current_call()) {
        stream_ = outer->stream_;
        pointer_mode_ = outer->pointer_mode_;
        math_mode_ = outer->math_mode_;
        own_workspace_ = outer->own_workspace_;
        for (int slot = 0; slot < 2; ++slot) {
            memory_[slot] = outer->memory_[slot];
            size_[slot] = outer->size_[slot];
            in_use_[slot] = outer->in_use_[slot];
        }
    } else {
        const std::lock_guard lock(handle->settings_mutex);
        stream_ = handle->stream;
        pointer_mode_ = handle->pointer_mode;
        math_mode_ = handle->math_mode;
    }
    handle_ = handle;
    outer_ = t_innermost_call;
    t_innermost_call = this;
}

zqblasLtCall::~zqblasLtCall()
{
    if (handle_ == nullptr)
        return;
    if (resources_.owns_lock()) {
        handle_->resources_stream = stream_;
        handle_->resources_used = true;
        resources_.unlock();
    }
    t_innermost_call = outer_;
}

void zqblasLtCall::install_workspace(void* ptr, size_t size)
{
    own_workspace_ = true;
    memory_[0] = ptr;
    size_[0] = size;
    in_use_[0] = 0;
    memory_[1] = nullptr;
    size_[1] = 0;
    in_use_[1] = 0;
}

zqblasLtCall* zqblasLtContext::current_call() const
{
    for (zqblasLtCall* call = t_innermost_call; call != nullptr; call = call->outer_)
        if (call->handle_ == this)
            return call;
    return nullptr;
}

ZQstream_st* zqblasLtContext::call_stream() const
{
    if (const zqblasLtCall* call = current_call())
        return call->stream_;
    const std::lock_guard lock(settings_mutex);
    return stream;
}

int32_t zqblasLtContext::call_pointer_mode() const
{
    if (const zqblasLtCall* call = current_call())
        return call->pointer_mode_;
    const std::lock_guard lock(settings_mutex);
    return pointer_mode;
}

zqblasMath_t zqblasLtContext::call_math_mode() const
{
    if (const zqblasLtCall* call = current_call())
        return call->math_mode_;
    const std::lock_guard lock(settings_mutex);
    return math_mode;
}

void zqblasLtContext::set_call_stream(ZQstream_st* value)
{
    if (zqblasLtCall* call = current_call()) {
        call->stream_ = value;
        return;
    }
    const std::lock_guard lock(settings_mutex);
    stream = value;
}

void zqblasLtContext::set_call_pointer_mode(int32_t value)
{
    if (zqblasLtCall* call = current_call()) {
        call->pointer_mode_ = value;
        return;
    }
    const std::lock_guard lock(settings_mutex);
    pointer_mode = value;
}

void zqblasLtContext::set_call_math_mode(zqblasMath_t value)
{
    if (zqblasLtCall* call = current_call()) {
        call->math_mode_ = value;
        return;
    }
    const std::lock_guard lock(settings_mutex);
    math_mode = value;
}

void zqblasLtContext::hold_resources() const
{
    zqblasLtCall* const current = current_call();
    if (current == nullptr)
        return;
    for (const zqblasLtCall* call = current; call != nullptr; call = call->outer_)
        if (call->handle_ == this && call->resources_.owns_lock())
            return;
    current->resources_ = std::unique_lock(resources_mutex);
    // The last call may have left work that uses the workspace queued on
    // another stream: this call's work must not overlap it.
    if (resources_used && resources_stream != current->stream_)
        wait_for_work(resources_stream);
}

std::unique_lock<std::mutex> zqblasLtContext::lock_resources_for_change() const
{
    for (const zqblasLtCall* call = t_innermost_call; call != nullptr; call = call->outer_)
        if (call->handle_ == this && call->resources_.owns_lock())
            return {};
    std::unique_lock lock(resources_mutex);
    if (resources_used)
        wait_for_work(resources_stream);
    return lock;
}

zqblasLtContext::_slots zqblasLtContext::lease_slots() const
{
    // The slots are written through the view while `this` is const for the
    // callers that only ask how much is free.
    auto* self = const_cast<zqblasLtContext*>(this);
    if (zqblasLtCall* call = current_call(); call != nullptr && call->own_workspace_)
        return {call->memory_, call->size_, call->in_use_, user_owned};
    hold_resources();
    return {self->device_memory, self->device_memory_size, self->device_memory_in_use, ownership};
}

void* zqblasLtContext::call_signal_buffer() const
{
    hold_resources();
    return signal_buffer;
}
