/*
 * Builds XML statistics and log reports and posts them as form data. ReportCollector::Collect is
 * meant to be called over and over with a ReportTick. The statistics side closes a viewing
 * interval when the channel changes, when its period runs out or at shut-down. The log side keeps
 * the engine log lines that match the server's wildcard filter. Each send runs on its own thread,
 * which takes the pending text under mutex_ and posts it with no lock held. Finished threads are
 * joined by the next Collect, and any that remain by Wait or the destructor.
 */
#include "net/reports.h"

#include <utility>

#include "base/mask.h"
#include "base/text.h"
#include "net/http.h"

namespace strimora::net {
namespace {

// Gives local time as "YYYY-MM-DD HH:MM:SS", which is 19 characters and fits the 32-byte buffer.
std::string LocalStamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Names and log lines are text inside XML elements: markup characters are escaped, so that a
// channel named "A&B" or a log line with "<" keeps the document readable.
std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Wraps the items in the root element after a User/Id entry; the items must already be escaped,
// CR-LF-ended Data elements.
std::string Document(const char* root, const std::string& uid, const std::string& items) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<") + root +
         ">\r\n<User><Id>" + XmlText(uid) + "</Id></User>\r\n" + items + "</" + root + ">";
}

void PostForm(const std::string& url, const std::string& body) {
  // Content-Length counts the bytes of the body as passed, so the body must already be fully
  // URL-encoded.
  const std::string headers = "Content-Length: " + std::to_string(body.size()) +
                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  HttpRequest(url, 80, "POST", kReportTimeoutSeconds, "", "", kAccessPreconfig, body, headers);
}

std::string GetText(const std::string& url) {
  return HttpRequest(url, 80, "GET", kReportTimeoutSeconds, "", "", kAccessPreconfig);
}

}  // namespace

std::string StatItem(std::time_t from, std::time_t to, const std::string& mrl,
                     const std::string& name) {
  // Credentials are masked before escaping, so the masking sees the raw address and not entity
  // text.
  return "<Data><From>" + LocalStamp(from) + "</From><To>" + LocalStamp(to) + "</To><Mrl>" +
         XmlText(base::MaskCredentials(mrl)) + "</Mrl><Name>" + XmlText(name) +
         "</Name></Data>\r\n";
}

std::string LogItem(std::time_t at, const std::string& mrl, const std::string& line) {
  return "<Data><Time>" + LocalStamp(at) + "</Time><Mrl>" + XmlText(base::MaskCredentials(mrl)) +
         "</Mrl><Msg>" + XmlText(base::MaskLogLine(line)) + "</Msg></Data>\r\n";
}

std::string StatDocument(const std::string& uid, const std::string& items) {
  return Document("Stat", uid, items);
}

std::string LogDocument(const std::string& uid, const std::string& items) {
  return Document("Log", uid, items);
}

std::string FilterOfAnswer(const std::string& answer) {
  const size_t open = answer.find("<Filter>");
  if (open == std::string::npos) return {};
  // 8 is the length of "<Filter>"; for example, "<r><Filter>a*,b</Filter></r>" yields "a*,b", and
  // a missing opening or closing tag yields "".
  const size_t start = open + 8;
  const size_t close = answer.find("</Filter>", start);
  if (close == std::string::npos) return {};
  return answer.substr(start, close - start);
}

bool LogLineWanted(const std::string& filter, const std::string& line) {
  // An empty filter selects no lines; empty patterns, as from "a,,b", are skipped.
  if (filter.empty()) return false;
  for (const std::string& pattern : base::Split(filter, ',')) {
    if (!pattern.empty() && base::WildcardMatch(line, pattern)) return true;
  }
  return false;
}

ReportCollector::ReportCollector(ReportConfig config, ReportHooks hooks)
    : config_(std::move(config)), hooks_(std::move(hooks)) {
  // Hooks left empty fall back to the real clock and HTTP, so a test can swap in any of them.
  if (!hooks_.now) hooks_.now = [] { return std::time(nullptr); };
  if (!hooks_.post) hooks_.post = PostForm;
  if (!hooks_.get) hooks_.get = GetText;
  // Both periods are measured from construction, so the first timed send comes one full period
  // later.
  lastStatSend_ = lastLogSend_ = hooks_.now();
}

ReportCollector::~ReportCollector() { Wait(); }

void ReportCollector::Wait() {
  // Joins every sender, including those still running, so it blocks until their requests return.
  for (Sender& sender : senders_) sender.thread.join();
  senders_.clear();
}

std::string ReportCollector::Filter() const {
  std::lock_guard lock(mutex_);
  return logFilter_;
}

void ReportCollector::Collect(const ReportTick& tick) {
  // Senders that have ended are joined here, so the list does not grow over a long session.
  std::erase_if(senders_, [](Sender& sender) {
    if (!sender.done->load()) return false;
    sender.thread.join();
    return true;
  });
  const std::time_t now = hooks_.now();
  if (!config_.statUrl.empty()) CollectStatistics(tick, now);
  if (!config_.logUrl.empty()) CollectLog(tick, now);
}

void ReportCollector::CollectStatistics(const ReportTick& tick, std::time_t now) {
  const int current = tick.channel;
  // Nothing changes while the same channel plays within its period. A switch from channel 3 to 5
  // queues channel 3's interval but does not send it; a send happens only when the period has run
  // out on the same channel, or at shut-down.
  if (current == reportedChannel_ && now - lastStatSend_ <= kStatPeriodSeconds && !tick.shutdown) {
    return;
  }
  // A channel of 0 or less means no interval was open, so there is nothing to close.
  if (reportedChannel_ > 0) {
    const std::string item = StatItem(intervalStart_, now, reportedMrl_, reportedName_);
    std::lock_guard lock(mutex_);
    pendingStat_ += item;
  }
  // The shut-down call sends whatever it closed, also when the player stopped before it.
  if (current == reportedChannel_ || tick.shutdown) {
    lastStatSend_ = now;
    StartSender([this] { SendStatistics(); });
  }
  intervalStart_ = now;
  reportedChannel_ = current;
  reportedMrl_ = tick.mrl;
  reportedName_ = tick.name;
}

void ReportCollector::CollectLog(const ReportTick& tick, std::time_t now) {
  bool send = false;
  {
    std::lock_guard lock(mutex_);
    // Lines are gathered only while a channel plays, and each one is trimmed on the right before
    // the filter test.
    if (!tick.engineLog.empty() && tick.channel > 0) {
      for (const std::string& raw : base::Split(tick.engineLog, '\n')) {
        const std::string line = base::TrimRight(raw);
        if (!line.empty() && LogLineWanted(logFilter_, line)) {
          pendingLog_ += LogItem(now, tick.mrl, line);
        }
      }
    }
    // A send needs pending lines or a filter request, plus an elapsed period, an oversized buffer,
    // that request or shut-down.
    send = (!pendingLog_.empty() || fetchFilter_) &&
           (now - lastLogSend_ > kLogPeriodSeconds || pendingLog_.size() > kLogPendingLimit ||
            fetchFilter_ || tick.shutdown);
  }
  if (!send) return;
  lastLogSend_ = now;
  StartSender([this] { SendLog(); });
}

void ReportCollector::StartSender(std::function<void()> body) {
  // The shared done flag lets Collect join only threads that have finished, without blocking on
  // running ones.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([body = std::move(body), done] {
    body();
    done->store(true);
  });
  senders_.push_back({std::move(thread), std::move(done)});
}

void ReportCollector::SendStatistics() {
  std::string items;
  {
    std::lock_guard lock(mutex_);
    // The swap empties the buffer under the lock; items added during the post wait for the next
    // send.
    items.swap(pendingStat_);
  }
  if (items.empty()) return;
  hooks_.post(config_.statUrl, "postdata=" + UrlEncode(StatDocument(config_.uid, items)));
}

void ReportCollector::SendLog() {
  bool fetch = false;
  {
    std::lock_guard lock(mutex_);
    // The request is cleared as it is taken, so only one sender fetches the filter for it.
    fetch = std::exchange(fetchFilter_, false);
  }
  if (fetch) {
    const std::string filter = FilterOfAnswer(hooks_.get(config_.logUrl));
    // An answer with no filter, or an empty one, keeps both the old filter and the lines it chose.
    if (!filter.empty()) {
      // The lines gathered so far were chosen by the old filter.
      std::lock_guard lock(mutex_);
      logFilter_ = filter;
      pendingLog_.clear();
    }
  }
  std::string items;
  {
    std::lock_guard lock(mutex_);
    items.swap(pendingLog_);
  }
  if (items.empty()) return;
  hooks_.post(config_.logUrl, "postdata=" + UrlEncode(LogDocument(config_.uid, items)));
}

}  // namespace strimora::net
