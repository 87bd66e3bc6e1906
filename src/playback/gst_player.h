// `GstPlayer`: the second playback engine, GStreamer's `playbin`, used when libvlc is missing
// or the user chose it ("usedshow"). It has no media options, no recording and no rewind; it
// plays whatever the installed GStreamer elements can open into the video widget's X window.
//
//   InitGstreamerEngine();                       // once, writes "gstreamer engine initialised"
//   GstPlayer gst(videoWidget->winId());
//   gst.PlayMrl(GstMrl(address, multicastSetting));  // rebuilds the pipeline every time
//   gst.Pause(); gst.GetTime(); gst.SetTime(30); gst.SetVolume(70); gst.PlayMrl("");  // stop
//
// Units: time and length in whole seconds, -20 while no pipeline exists; volume on the
// facade's scale (set 0..100, read back 0..200).
//
// Threads: the calls may come from the player thread and the play workers; they are
// serialised by one lock. GStreamer's streaming threads only touch the window id, the crop
// rectangle, the counters and the error text, which are atomic or guarded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;

namespace strimora::playback {

// Starts GStreamer once per process. False (and nothing logged) when it cannot start.
bool InitGstreamerEngine();

// The address GStreamer takes for a channel address. Multicast addresses "udp://@group:port"
// and "rtp://@group:port" lose the "@"; when `multicastSetting` names an interface address
// (not empty, not "Auto", no ":" in it) the group is joined on the interface holding it,
// written as "?multicast-iface=<name>" (read back by the player, not by GStreamer). Other
// addresses pass unchanged; plain paths become file URIs.
std::string GstMrl(const std::string& address, const std::string& multicastSetting);

// The volume curve: the facade's 0..100 value as an attenuation in hundredths of a decibel
// (-10000 .. 0), and an attenuation read back on the facade's 0..200 scale.
int GstAttenuationForVolume(int volume);
int GstVolumeForAttenuation(int attenuation);
// The linear gain `playbin`'s "volume" property takes for an attenuation.
double GstGainForAttenuation(int attenuation);

// Whether GStreamer can open `address` (a GstMrl): a `playbin` with fake sinks is brought to
// the paused state (a first buffer reached its sinks) within `limit`. Empty on success, else
// the reason (GStreamer's error text, or "no answer in time"). Blocks: call it on a worker.
std::string GstOpenError(const std::string& address, std::chrono::milliseconds limit);

class GstPlayer {
 public:
  explicit GstPlayer(uintptr_t videoWindow);
  ~GstPlayer();
  GstPlayer(const GstPlayer&) = delete;
  GstPlayer& operator=(const GstPlayer&) = delete;

  // Releases the previous pipeline and, for a non-empty address, builds a new `playbin` on
  // it and starts it. False when the address is empty or the pipeline would not start.
  bool PlayMrl(const std::string& address);
  void Stop() { PlayMrl(""); }
  void SetVideoWindow(uintptr_t window) { window_ = window; }

  void Play();   // run the current pipeline
  void Pause();  // pause when running (state asked with a 10 ms time-out), else run
  bool IsPlaying();
  bool HasPipeline();
  // An error reported by the pipeline since the last PlayMrl (text of the first one).
  bool Failed() const { return failed_; }
  std::string ErrorText();
  bool Ended() const { return ended_; }
  // Whether the video sink has drawn a frame since the last PlayMrl.
  bool HasVideoFrame() const { return frames_ > 0; }
  // The video sink this player picked for the current pipeline ("xvimagesink", "ximagesink");
  // empty without a pipeline or when the pick was left to `playbin`.
  std::string VideoSinkName();

  int64_t GetTime();
  int64_t GetLength();
  void SetTime(int64_t seconds);
  int GetVolume() const { return GstVolumeForAttenuation(attenuation_); }
  void SetVolume(int volume);
  void SetMute(bool mute);
  bool GetMute() const { return muted_; }

  // The source rectangle shown (crop on): left, top, width, height in picture pixels. Off
  // shows the whole picture.
  void SetCrop(bool on, int left, int top, int width, int height);

  // Called on GStreamer's threads.
  void OnCaps(int width, int height);
  void OnWindowRequest(GstElement* sink);
  void OnError(const std::string& text);
  void OnEnd() { ended_ = true; }
  void OnFrame() { frames_.fetch_add(1); }

 private:
  void Release();
  bool PlayMrlLocked(const std::string& address);
  void ApplyCropLocked();

  std::atomic<uintptr_t> window_;
  std::mutex callMutex_;  // one public call at a time; guards what follows up to mutex_
  GstElement* pipeline_ = nullptr;
  GstElement* crop_ = nullptr;
  std::string address_;
  std::string sourceIface_;
  std::string videoSink_;
  std::atomic<int> attenuation_{0};
  std::atomic<bool> muted_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> frames_{0};

  std::mutex mutex_;  // guards what follows
  std::string errorText_;
  bool cropOn_ = false;
  int cropLeft_ = 0, cropTop_ = 0, cropWidth_ = 0, cropHeight_ = 0;
  int videoWidth_ = 0, videoHeight_ = 0;
};

}  // namespace strimora::playback
