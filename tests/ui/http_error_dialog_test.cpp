// The HTTP error dialog asked from a worker: a worker whose request is being stopped while the
// user-interface thread is busy (a close joining it) ends instead of waiting for the answer.
#include "ui/http_error_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "support/http_test_server.h"
#include "support/test_support.h"

using namespace strimora;
using namespace std::chrono_literals;

namespace {

TEST(HttpErrorDialog, StoppedRequestDoesNotWaitForTheBusyWindow) {
  test::EnvGuard qpa{"QT_QPA_PLATFORM", "offscreen"};
  int argc = 1;
  char name[] = "ui_tests";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  test::HttpTestServer server;
  ASSERT_TRUE(server.ok());
  server.Status("/list.m3u", 401, "login first");

  struct Shared {
    std::atomic<bool> cancel{false};
    std::atomic<bool> asked{false};
    std::promise<void> done;
  };
  auto shared = std::make_shared<Shared>();
  auto finished = shared->done.get_future();
  const std::string url = server.Url("/list.m3u");
  std::thread worker([shared, url] {
    net::HttpOptions options;
    options.cancel = &shared->cancel;
    options.errorDialog = [shared](const net::ErrorDialogRequest& request) {
      shared->asked = true;
      return ui::AskUserFromWorker(request);
    };
    net::HttpGet(url, "", 5, "", options);
    shared->done.set_value();
  });
  // This thread stands for a window busy closing: it runs no events while the worker asks.
  ASSERT_TRUE(test::WaitFor([&] { return shared->asked.load(); }, 20s));
  shared->cancel = true;
  const bool ended = finished.wait_for(10s) == std::future_status::ready;
  if (!ended) {
    worker.detach();  // still waiting for the window: the test has failed already
    FAIL() << "the worker waits for the window after its request was stopped";
  }
  worker.join();
}

}  // namespace
