// Statistics and log reports to the provider's server. The status tick hands Collect() the
// channel being watched and the engine's new log lines; items are gathered as XML and posted as
// the form field "postdata" by short-lived sender threads, each with a 3-second deadline. A
// log sender first asks the log address for a filter ("<Filter>a,b</Filter>", wildcard
// patterns). Addresses in the posts are masked like the log's; nothing is retried or stored.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace strimora::net {

inline constexpr std::time_t kStatPeriodSeconds = 15 * 60;
inline constexpr std::time_t kLogPeriodSeconds = 5 * 60;
inline constexpr size_t kLogPendingLimit = 10240;
inline constexpr int kReportTimeoutSeconds = 3;

struct ReportConfig {
  std::string statUrl;  // "reportstat"; empty: no statistics
  std::string logUrl;   // "reportlog"; empty: no log report
  std::string uid;      // "uid", 32 characters
};

// What the status tick sees.
struct ReportTick {
  int channel = 0;        // channel number playing as a channel stream, 0 otherwise
  std::string mrl;        // its address
  std::string name;       // its name
  std::string engineLog;  // the engine's log text since the last tick
  bool shutdown = false;  // the last call, after the status timer stopped
};

struct ReportHooks {
  // Seconds since the epoch (a fixed clock in tests).
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
  // The POST of one document (`body` is the urlencoded form) and the filter request; unset:
  // net::HttpRequest with kReportTimeoutSeconds. Both run on sender threads.
  std::function<void(const std::string& url, const std::string& body)> post;
  std::function<std::string(const std::string& url)> get;
};

// "<Data>…</Data>" items and the documents, as the server reads them.
std::string StatItem(std::time_t from, std::time_t to, const std::string& mrl,
                     const std::string& name);
std::string LogItem(std::time_t at, const std::string& mrl, const std::string& line);
std::string StatDocument(const std::string& uid, const std::string& items);
std::string LogDocument(const std::string& uid, const std::string& items);
// The text between the first "<Filter>" and the following "</Filter>"; empty when none.
std::string FilterOfAnswer(const std::string& answer);
// True when `line` matches one of the ","-separated wildcard patterns of `filter`.
bool LogLineWanted(const std::string& filter, const std::string& line);

class ReportCollector {
 public:
  ReportCollector(ReportConfig config, ReportHooks hooks = {});
  ~ReportCollector();  // waits for the senders (each ends within its deadline)
  ReportCollector(const ReportCollector&) = delete;
  ReportCollector& operator=(const ReportCollector&) = delete;

  // One status tick (UI thread).
  void Collect(const ReportTick& tick);
  // Joins every sender started so far.
  void Wait();
  std::string Filter() const;

 private:
  void CollectStatistics(const ReportTick& tick, std::time_t now);
  void CollectLog(const ReportTick& tick, std::time_t now);
  void StartSender(std::function<void()> body);
  void SendStatistics();
  void SendLog();

  const ReportConfig config_;
  ReportHooks hooks_;
  // UI-thread state.
  int reportedChannel_ = 0;
  std::string reportedMrl_, reportedName_;
  std::time_t intervalStart_ = 0;
  std::time_t lastStatSend_ = 0;
  std::time_t lastLogSend_ = 0;
  // Shared with the senders.
  mutable std::mutex mutex_;
  std::string pendingStat_;
  std::string pendingLog_;
  std::string logFilter_ = "*";
  bool fetchFilter_ = true;
  struct Sender {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Sender> senders_;  // UI thread only
};

}  // namespace strimora::net
