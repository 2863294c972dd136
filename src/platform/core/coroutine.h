#pragma once

// The one place that picks the coroutine header. The browser toolchain's standard library only
// ships the experimental header, so everything else uses the names this file exports.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <experimental/coroutine>
namespace rb::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace rb::coro
#else
#include <coroutine>
namespace rb::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace rb::coro
#endif
