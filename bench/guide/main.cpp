// Guide figures.
// 1. XMLTV import of guides of at least 30 MB and 300 MB, built by repeating the channels and
//    programmes of the real-world fixtures with new identifiers. Each import runs in a fresh
//    child process, which reads the file into memory, counts its "<" bytes with a plain loop
//    (the reference) and converts the same buffer; it reports both times and its peak memory.
//    Goals: import at most 5 times the count, peak memory at most the file size + 100 MiB.
// 2. Now playing for 5,000 channels, each with a 7-day guide file: the outdated test cold (no
//    guide read yet) and warm (all cached). Goals: cold under 2 s, warm under 20 ms.
// 3. Full guide update of the 300 MB guide, gzip-compressed and served from 127.0.0.1, until
//    the new guide is in place, against the import alone of the same guide. Goal <= 1.5x.
// 4. Automatic matching of 2,000 channels against 5,000 guide names (goal under 2 s), against
//    the literal scorer timed on a sample and extrapolated.
// 5. The guide in the window: the day listing of a 7-day guide and the now-playing text of 40
//    rows on screen (both from the cache), against the cold read of that one guide file (what
//    the reader worker spends once per channel).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/md5.h"
#include "base/text.h"
#include "guide/guide_display.h"
#include "guide/guide_match.h"
#include "guide/guide_store.h"
#include "guide/guide_update.h"
#include "guide/now_playing.h"
#include "guide/xmltv.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/http_test_server.h"
#include "support/proc_status.h"

extern char** environ;

namespace {

using namespace strimora;
using Clock = std::chrono::steady_clock;

// CPU time of this thread: the machines are shared and loaded, and wall-clock times of the
// two sides of a ratio are inflated differently by preemption.
double ThreadCpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The XMLTV sources: the real-world guides of the shared corpus, else the checkout's fixtures.
std::vector<std::string> SourceFiles() {
  std::vector<std::string> files;
  const std::string shared = std::string(STRIMORA_SHARED_DEFAULT) + "/testdata/xmltv/real-world";
  std::string root = shared;
  if (!platform::FolderExists(shared)) {
    root = std::string(STRIMORA_DATA_DEFAULT) + "/xmltv/iptv-org-epg";
    std::printf("shared corpus not found at %s: building from %s\n", shared.c_str(), root.c_str());
  }
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The channel and programme elements of a document, as written.
void Elements(const std::string& doc, const char* open, const char* close,
              std::vector<std::string>& out) {
  size_t pos = 0;
  while ((pos = doc.find(open, pos)) != std::string::npos) {
    const size_t end = doc.find(close, pos);
    if (end == std::string::npos) break;
    out.push_back(doc.substr(pos, end + std::strlen(close) - pos));
    pos = end;
  }
}

// Copy `k` of an element: every channel identifier gets the prefix "k~".
std::string Renamed(const std::string& element, int k) {
  std::string s = element;
  const std::string prefix = std::to_string(k) + "~";
  for (const char* attr : {" id=\"", " id='", " channel=\"", " channel='"}) {
    s = base::ReplaceAll(s, attr, std::string(attr) + prefix);
  }
  return s;
}

// Writes a guide of at least `bytes` bytes; returns its size.
long long BuildGuide(const std::string& path, long long bytes) {
  std::vector<std::string> channels, programmes;
  for (const std::string& f : SourceFiles()) {
    const auto doc = platform::ReadWholeFile(f);
    if (!doc) continue;
    Elements(*doc, "<channel ", "</channel>", channels);
    Elements(*doc, "<programme ", "</programme>", programmes);
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out || programmes.empty()) return 0;
  long long written = 0;
  auto put = [&](const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), out);
    written += static_cast<long long>(s.size());
  };
  put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n");
  // Channels of every copy first, then the programmes, as guides are written.
  long long perCopy = 0;
  for (const auto& p : programmes) perCopy += static_cast<long long>(p.size()) + 1;
  const int copies = static_cast<int>(bytes / std::max(1LL, perCopy)) + 1;
  for (int k = 0; k < copies; ++k) {
    for (const auto& c : channels) put(Renamed(c, k) + "\n");
  }
  for (int k = 0; k < copies; ++k) {
    for (const auto& p : programmes) put(Renamed(p, k) + "\n");
  }
  put("</tv>\n");
  std::fclose(out);
  return written;
}

// Child mode: read, count, convert, report one line.
int ImportChild(const std::string& file, const std::string& folder) {
  const auto t0 = Clock::now();
  const auto text = platform::ReadWholeFile(file);
  if (!text) return 1;
  const double readS = Seconds(t0);
  const auto t1 = Clock::now();
  const double c1 = ThreadCpu();
  size_t count = 0;
  for (const char c : *text) count += c == '<';
  const double countCpu = ThreadCpu() - c1;
  const double countS = Seconds(t1);
  const auto t2 = Clock::now();
  const double c2 = ThreadCpu();
  const guide::XmltvResult r =
      guide::ConvertXmltvDocument(*text, platform::FileNameOf(file), folder, folder + "/.index");
  const double importCpu = ThreadCpu() - c2;
  const double importS = Seconds(t2);
  std::printf("%.4f %.4f %.4f %ld %d %d %zu %.3f %.3f %.4f %.4f\n", readS, countS, importS,
              test::ProcStatusKiB("VmHWM:"), r.programmes, r.files, count, r.mapSeconds,
              r.restSeconds, countCpu, importCpu);
  return 0;
}

std::string RunChild(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  if (rc == 0) ::waitpid(pid, nullptr, 0);
  return out;
}

void ImportFigures(const std::string& self, const std::string& work, long long targetMb) {
  const std::string file = work + "/guide-" + std::to_string(targetMb) + ".xml";
  const long long size = BuildGuide(file, targetMb << 20);
  const std::string folder = work + "/TVGuide-" + std::to_string(targetMb);
  const std::string line = RunChild({self, "--import", file, folder});
  double readS, countS, importS, mapS, restS, countCpu, importCpu;
  long hwm;
  int programmes, files;
  size_t lt;
  if (std::sscanf(line.c_str(), "%lf %lf %lf %ld %d %d %zu %lf %lf %lf %lf", &readS, &countS,
                  &importS, &hwm, &programmes, &files, &lt, &mapS, &restS, &countCpu,
                  &importCpu) != 11) {
    std::printf("import of %lld MB failed: %s\n", targetMb, line.c_str());
    return;
  }
  const double mib = static_cast<double>(size) / (1 << 20);
  const double hwmMib = hwm / 1024.0;
  std::printf(
      "xmltv import %.0f MiB: %d programmes, %d channel files\n"
      "  CPU: import %.3f s, count of '<' %.3f s -> ratio %.1fx (goal <= 5x)\n"
      "  wall: import %.3f s (map %.3f + rest %.3f), count %.3f s -> %.1fx; with the file read "
      "(%.3f s) on both sides %.1fx; %.0f MiB/s\n"
      "  peak memory %.0f MiB = file + %.0f MiB (goal <= file + 100)\n",
      mib, programmes, files, importCpu, countCpu, importCpu / countCpu, importS, mapS, restS,
      countS, importS / countS, readS, (readS + importS) / (readS + countS), mib / importS, hwmMib,
      hwmMib - mib);
  platform::DeleteFile(file);
  platform::RemoveFolderTree(folder);
}

// 5,000 channels, 7 days of programmes each (a programme every 40 minutes), written as the
// XMLTV import writes them: hashed file names and a name index.
void NowPlayingFigures(const std::string& work) {
  const std::string folder = work + "/TVGuide-now";
  platform::CreateFolders(folder);
  const base::DateTime now = base::Now();
  const base::DateTime first = std::floor(now) - 3;
  std::string index;
  std::vector<guide::GuideRef> refs{{"", 0}};
  long long bytes = 0;
  for (int ch = 1; ch <= 5000; ++ch) {
    const std::string name = "Channel " + std::to_string(ch);
    std::string text;
    for (int slot = 0; slot < 7 * 36; ++slot) {
      const base::DateTime start = first + slot * (40.0 / 1440) + (ch % 7) / 1440.0;
      text += base::FormatDateTime("yyyyMMddHHmmss", start) + " +0000 Programme " +
              std::to_string(slot) + " of " + name + ". A short description of it\r\n";
    }
    const std::string file = base::Md5Hex(name) + ".pdt";
    platform::WriteFileAtomic(folder + "/" + file, text);
    bytes += static_cast<long long>(text.size());
    index += name + "=" + file + "\r\n";
    refs.push_back({name, 0});
  }
  platform::WriteFileAtomic(folder + "/.index", index);
  guide::GuideStore store(folder);
  store.LoadIndex();
  auto t0 = Clock::now();
  double c0 = ThreadCpu();
  const guide::OutdatedResult cold = guide::RunOutdatedTest(store, refs, now);
  const double coldS = Seconds(t0), coldCpu = ThreadCpu() - c0;
  std::vector<double> warm, warmCpu;
  for (int i = 0; i < 5; ++i) {
    t0 = Clock::now();
    c0 = ThreadCpu();
    (void)guide::RunOutdatedTest(store, refs, now);
    warmCpu.push_back((ThreadCpu() - c0) * 1000);
    warm.push_back(Seconds(t0) * 1000);
  }
  std::sort(warm.begin(), warm.end());
  std::sort(warmCpu.begin(), warmCpu.end());
  std::printf(
      "now playing, 5000 channels x 7 days (%.0f MiB of guide files, %d with a programme on "
      "air), outdated test:\n  cold %.0f ms CPU, %.0f ms wall (goal < 2000)\n  warm %.2f ms "
      "CPU, %.2f ms wall, medians of 5 (goal < 20)\n",
      bytes / 1048576.0, cold.withGuide, coldCpu * 1000, coldS * 1000, warmCpu[2], warm[2]);
  platform::RemoveFolderTree(folder);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void DisplayFigures(const std::string& work) {
  const std::string folder = work + "/TVGuide-display";
  platform::CreateFolders(folder);
  const base::DateTime now = base::Now();
  const base::DateTime first = std::floor(now) - 3;
  std::string text;
  for (int slot = 0; slot < 7 * 36; ++slot) {
    text += base::FormatDateTime("yyyy-MM-dd HH:mm", first + slot * (40.0 / 1440)) + " Programme " +
            std::to_string(slot) + ". A short description of it\r\n";
  }
  platform::WriteFileAtomic(folder + "/Chan.txt", text);
  constexpr int kRuns = 21;
  std::vector<double> cold, listing, rows;
  size_t lines = 0;
  for (int run = 0; run < kRuns; ++run) {
    guide::GuideStore store(folder);
    double c0 = ThreadCpu();
    const guide::GuidePtr list = store.Load("Chan");
    cold.push_back(ThreadCpu() - c0);
    c0 = ThreadCpu();
    const guide::DayListing day = guide::BuildDayListing(list.get(), 0, now);
    listing.push_back(ThreadCpu() - c0);
    lines = day.lines.size();
    c0 = ThreadCpu();
    size_t chars = 0;
    for (int row = 0; row < 40; ++row) {
      chars +=
          guide::NowPlayingText(guide::ComputeNowPlaying(store, {"Chan", row % 3}, now)).size();
    }
    rows.push_back(ThreadCpu() - c0);
    if (chars == 0) std::printf("no programme on air\n");
  }
  const double c = Median(cold);
  std::printf(
      "guide in the window, one 7-day guide (%zu listing lines), medians of %d, CPU:\n"
      "  cold read of the guide file %.3f ms (reference)\n"
      "  day listing %.3f ms = %.2fx the read\n"
      "  now-playing text of 40 rows %.3f ms = %.2fx the read\n",
      lines, kRuns, c * 1000, Median(listing) * 1000, Median(listing) / c, Median(rows) * 1000,
      Median(rows) / c);
  platform::RemoveFolderTree(folder);
}

// Compresses a file with gzip (level 6, as guide sites serve them).
bool GzipFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  gzFile out = gzopen(to.c_str(), "wb6");
  if (!in || !out) return false;
  std::vector<char> buf(1 << 20);
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in)) > 0;)
    gzwrite(out, buf.data(), static_cast<unsigned>(n));
  std::fclose(in);
  return gzclose(out) == Z_OK;
}

void UpdateFigures(const std::string& work, long long targetMb) {
  const std::string file = work + "/update-" + std::to_string(targetMb) + ".xml";
  const long long size = BuildGuide(file, targetMb << 20);
  const std::string gz = file + ".gz";
  if (size == 0 || !GzipFile(file, gz)) {
    std::printf("update figures: the guide could not be built\n");
    return;
  }
  // The import alone: the uncompressed file converted into an empty folder.
  const std::string importFolder = work + "/TVGuide-import";
  platform::CreateFolders(importFolder);
  auto t0 = Clock::now();
  const guide::XmltvResult imported =
      guide::ConvertXmltv(file, importFolder, importFolder + "/.index");
  const double importS = Seconds(t0);
  platform::RemoveFolderTree(importFolder);
  platform::DeleteFile(file);

  test::HttpTestServer server;
  server.File("/guide.xml.gz", gz);
  guide::GuideUpdateConfig config;
  config.folder = work + "/TVGuide-update";
  config.startDelay = std::chrono::milliseconds(0);
  config.endDelay = std::chrono::milliseconds(0);
  guide::GuideUpdater updater(config, {});
  t0 = Clock::now();
  updater.Start(server.Url("/guide.xml.gz"));
  updater.WaitIdle(std::chrono::minutes(30));
  const double updateS = Seconds(t0);
  const guide::GuideUpdateReport report = updater.LastReport();
  std::printf(
      "guide update %.0f MiB XMLTV (%.0f MiB gzip) from 127.0.0.1: %.2f s to the swapped-in "
      "guide (%s), import alone %.2f s (%d programmes) -> %.2fx (goal <= 1.5x)\n",
      size / 1048576.0, platform::FileSize(gz) / 1048576.0, updateS,
      report.swapped ? "swapped" : "FAILED", importS, imported.programmes, updateS / importS);
  platform::DeleteFile(gz);
  platform::RemoveFolderTree(config.folder);
}

// The literal score: every n, every gram of one text looked for at every position of the other.
int LiteralScore(const std::string& a, const std::string& b) {
  uint16_t tried = 0, found = 0;
  auto count = [&](const std::string& x, const std::string& y, int n) {
    if (static_cast<int>(x.size()) < n) return;
    for (size_t p = 0; p + n <= x.size(); ++p) {
      ++tried;
      for (size_t q = 0; q + n <= y.size(); ++q) {
        if (y.compare(q, n, x, p, n) == 0) {
          ++found;
          break;
        }
      }
    }
  };
  const std::string fa = guide::FoldForGrams(a), fb = guide::FoldForGrams(b);
  for (int n = 1; n <= 100; ++n) {
    count(fa, fb, n);
    count(fb, fa, n);
  }
  return tried ? static_cast<int>(std::nearbyint(found * 100.0 / tried)) : 0;
}

void MatchFigures() {
  std::vector<std::string> base;
  for (const char* list : {"iptv-org-history/2021-08_channels_ru.m3u", "iptv-org-2026/in.m3u",
                           "iptv-org-2026/us.m3u"}) {
    const auto text = platform::ReadWholeFile(std::string(STRIMORA_DATA_DEFAULT) + "/m3u/" + list);
    if (!text) continue;
    for (const std::string& line : base::Split(*text, '\n')) {
      const size_t comma = line.rfind(',');
      if (line.starts_with("#EXTINF") && comma != std::string::npos)
        base.push_back(base::Trim(line.substr(comma + 1)));
    }
  }
  if (base.empty()) {
    std::printf("matching figures: no corpus names found\n");
    return;
  }
  std::vector<std::string> channels, guideNames;
  for (size_t i = 0; channels.size() < 2000; ++i)
    channels.push_back(base[i % base.size()] + (i >= base.size() ? " " + std::to_string(i) : ""));
  for (size_t i = 0; guideNames.size() < 5000; ++i)
    guideNames.push_back(base[(i * 7) % base.size()] + " " + std::to_string(i % 97));
  auto t0 = Clock::now();
  const auto matches = guide::MatchChannels(channels, guideNames, guide::GuideSourcePreset::Other);
  const double fastS = Seconds(t0);
  int named = 0;
  for (const auto& m : matches) named += !m.guideName.empty();
  // The literal scorer on 4 channels against every guide name, extrapolated to all channels.
  const int sample = 4;
  t0 = Clock::now();
  long checksum = 0;
  for (int c = 0; c < sample; ++c) {
    const std::string ch = guide::NormaliseChannelName(channels[c]);
    for (const std::string& g : guideNames)
      checksum += LiteralScore(guide::NormaliseChannelName(g), ch);
  }
  const double literalS = Seconds(t0) * (channels.size() / static_cast<double>(sample));
  std::printf(
      "matching 2000 channels x 5000 guide names: %.2f s wall (goal < 2 s), %d names chosen; "
      "literal scorer %.0f s extrapolated from %d channels (checksum %ld) -> %.0fx faster\n",
      fastS, named, literalS, sample, checksum, literalS / fastS);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--import") return ImportChild(argv[2], argv[3]);
  // For profiling by hand: bench_guide --build FILE MB
  if (argc == 4 && std::string(argv[1]) == "--build") {
    return BuildGuide(argv[2], std::atoll(argv[3]) << 20) > 0 ? 0 : 1;
  }
  // One figure alone: bench_guide --match
  if (argc == 2 && std::string(argv[1]) == "--match") {
    MatchFigures();
    return 0;
  }
  std::string work = std::string(STRIMORA_BENCH_WORK) + "/work-XXXXXX";
  if (!::mkdtemp(work.data())) return 1;
  // One figure alone: bench_guide --display, bench_guide --update
  if (argc == 2 && std::string(argv[1]) == "--display") DisplayFigures(work);
  if (argc == 2 && std::string(argv[1]) == "--update") UpdateFigures(work, 300);
  if (argc == 2) {
    platform::RemoveFolderTree(work);
    return 0;
  }
  DisplayFigures(work);
  const std::string self = platform::ExecutablePath();
  NowPlayingFigures(work);
  MatchFigures();
  UpdateFigures(work, 300);
  for (const long long mb : {30LL, 300LL}) ImportFigures(self, work, mb);
  platform::RemoveFolderTree(work);
  return 0;
}
