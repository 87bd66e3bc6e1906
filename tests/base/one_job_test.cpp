// The one-job runner: a command's job is refused while another runs, timed jobs queue behind it
// and all run in order, a job whose turn comes after its deadline runs its late part instead,
// and destruction lets the queued jobs have their turn.
#include "base/one_job.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "support/test_support.h"

using strimora::base::OneJobRunner;
using namespace std::chrono_literals;

namespace {

// A job that holds the worker until released.
struct Gate {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::function<void()> Job() {
    return [this] {
      entered.set_value();
      released.wait();
    };
  }
};

struct Trace {
  std::mutex mutex;
  std::vector<std::string> done;
  std::function<void()> Add(std::string what) {
    return [this, what] {
      std::lock_guard lock(mutex);
      done.push_back(what);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return done;
  }
};

OneJobRunner::Clock::time_point In(std::chrono::seconds s) { return OneJobRunner::Clock::now() + s; }

}  // namespace

TEST(OneJobRunnerTest, CommandsAreRefusedWhileBusyButTimedJobsQueueInOrder) {
  Trace trace;
  Gate gate;
  {
    OneJobRunner runner;
    ASSERT_TRUE(runner.Run(gate.Job()));
    gate.entered.get_future().wait();
    EXPECT_TRUE(runner.busy());
    EXPECT_FALSE(runner.Run(trace.Add("pressed twice")));
    EXPECT_TRUE(runner.Queue(trace.Add("first"), In(60s), trace.Add("first late")));
    EXPECT_TRUE(runner.Queue(trace.Add("second"), In(60s), trace.Add("second late")));
    // A command is refused while timed jobs wait, too.
    EXPECT_FALSE(runner.Run(trace.Add("pressed while queued")));
    gate.release.set_value();
  }  // the destructor waits for the queue
  EXPECT_EQ(trace.Get(), (std::vector<std::string>{"first", "second"}));
}

TEST(OneJobRunnerTest, JobWhoseTurnComesAfterItsDeadlineRunsItsLatePart) {
  Trace trace;
  Gate gate;
  OneJobRunner runner;
  ASSERT_TRUE(runner.Run(gate.Job()));
  gate.entered.get_future().wait();
  const auto past = OneJobRunner::Clock::now() - 1s;
  ASSERT_TRUE(runner.Queue(trace.Add("stale"), past, trace.Add("stale late")));
  std::promise<void> done;
  ASSERT_TRUE(runner.Queue(trace.Add("fresh"), In(60s)));
  ASSERT_TRUE(runner.Queue([&done] { done.set_value(); }, In(60s)));
  gate.release.set_value();
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(trace.Get(), (std::vector<std::string>{"stale late", "fresh"}));
  // Idle again: a command is taken and runs.
  ASSERT_TRUE(strimora::test::WaitFor([&] { return !runner.busy(); }, 30s));
  std::promise<void> ran;
  ASSERT_TRUE(runner.Run([&ran] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}
