// Running work on the user-interface thread from other threads (message channel, workers).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace strimora::ui {

// Queues `fn` on the UI thread and returns at once.
inline void PostToUi(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Runs `fn` on the UI thread and waits for its result at most `timeout`; nothing on time-out.
template <typename T>
std::optional<T> CallOnUi(std::function<T()> fn, std::chrono::milliseconds timeout) {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  PostToUi([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The same, also giving up as soon as `stop` (when given) becomes true: a worker that is being
// stopped while the UI thread waits for it (a close joining it) ends instead of waiting for a
// call the UI thread cannot run. The flag is looked at every 50 ms.
template <typename T>
std::optional<T> CallOnUiUnlessStopped(std::function<T()> fn, std::chrono::milliseconds timeout,
                                       const std::atomic<bool>* stop) {
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  PostToUi([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto slice = std::chrono::milliseconds(50);
  while (future.wait_for(slice) != std::future_status::ready) {
    if ((stop && stop->load()) || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  return future.get();
}

}  // namespace strimora::ui
