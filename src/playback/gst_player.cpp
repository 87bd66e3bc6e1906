/*
 * Plays an address through a GStreamer playbin that draws into a given X window. It also offers a
 * standalone open test (GstOpenError), address conversion (GstMrl) and a volume-to-gain scale.
 * PlayMrl builds the pipeline: it picks an X video sink, inserts a videocrop whose sink-pad probe
 * reports frames and picture size, and installs a synchronous bus handler. Those callbacks run on
 * GStreamer's threads, so two locks are kept. callMutex_ serialises most public calls around
 * pipeline_, and mutex_ guards the error text, picture size and crop settings that the callbacks
 * share.
 */
#include "playback/gst_player.h"

#include <arpa/inet.h>
#include <gst/gst.h>
#include <gst/video/videooverlay.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "base/text.h"

namespace strimora::playback {
namespace {

// Appended by GstMrl and split off again by PlaybinUri, so that the multicast interface travels
// inside one address string.
constexpr const char* kIfaceQuery = "?multicast-iface=";

// The name of the interface that holds the IPv4 address `address`; empty when none does.
std::string InterfaceWithAddress(const std::string& address) {
  in_addr wanted{};
  if (::inet_pton(AF_INET, address.c_str(), &wanted) != 1) return {};
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string name;
  // Stops at the first interface whose IPv4 address matches; entries without an address or of
  // another family are skipped.
  for (ifaddrs* entry = list; entry && name.empty(); entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (in->sin_addr.s_addr == wanted.s_addr) name = entry->ifa_name;
  }
  ::freeifaddrs(list);
  return name;
}

// Installed as the bus's sync handler, so it runs on whichever thread posted the message, and the
// player methods it calls must guard their own data.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* message, gpointer data) {
  auto* player = static_cast<GstPlayer*>(data);
  if (gst_is_video_overlay_prepare_window_handle_message(message)) {
    // The sink asks for a window handle before it first draws; answering here, synchronously, lets
    // it draw into the widget's window.
    player->OnWindowRequest(GST_ELEMENT(GST_MESSAGE_SRC(message)));
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    player->OnError(error ? error->message : "error");
    if (error) g_error_free(error);
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    player->OnEnd();
  }
  // Nothing is left queued on the bus: no main loop reads it.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

GstPadProbeReturn OnCropPad(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* player = static_cast<GstPlayer*>(data);
  // Buffers count frames. A caps event carries the picture size of the crop's input, read from its
  // first structure.
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    player->OnFrame();
  } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
             event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (s && gst_structure_get_int(s, "width", &width) &&
        gst_structure_get_int(s, "height", &height)) {
      player->OnCaps(width, height);
    }
  }
  return GST_PAD_PROBE_OK;
}

void OnSourceSetup(GstElement*, GstElement* source, gpointer data) {
  const auto* iface = static_cast<const std::string*>(data);
  // Only sources that have a multicast-iface property, such as udpsrc, get the interface. data is
  // the caller's string and must outlive the pipeline.
  if (!iface->empty() &&
      g_object_class_find_property(G_OBJECT_GET_CLASS(source), "multicast-iface")) {
    g_object_set(source, "multicast-iface", iface->c_str(), nullptr);
  }
}

// The URI `playbin` takes for a GstMrl (the interface query removed into `iface`).
std::string PlaybinUri(const std::string& address, std::string* iface) {
  std::string uri = address;
  if (const size_t at = uri.find(kIfaceQuery); at != std::string::npos) {
    if (iface) *iface = uri.substr(at + std::string(kIfaceQuery).size());
    uri.resize(at);
  }
  // A string that is not a URI is treated as a file name and made a file URI; if that conversion
  // fails, the string is kept as it is.
  if (!gst_uri_is_valid(uri.c_str())) {
    gchar* fileUri = gst_filename_to_uri(uri.c_str(), nullptr);
    if (fileUri) {
      uri = fileUri;
      g_free(fileUri);
    }
  }
  return uri;
}

// The video sink for the widget's X window. Left to itself, `playbin` tries every video sink
// by rank; when Xv is missing (Xvfb, some virtual machines) the next one is the DRM sink, which
// spends over a second probing the graphics devices before it fails and the plain X sink gets
// its turn. Only X sinks can draw into another program's X window, so the choice is made here:
// Xv (scaled by the X server) when the display offers it, else plain X. Each candidate is
// opened (brought to READY, as `playbin` does with its own picks), which fails at once when
// the display lacks it. Null when neither opens: `playbin` then chooses itself.
GstElement* MakeWindowVideoSink() {
  for (const char* factory : {"xvimagesink", "ximagesink"}) {
    GstElement* sink = gst_element_factory_make(factory, nullptr);
    if (!sink) continue;
    if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) return sink;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
  }
  return nullptr;
}

}  // namespace

// Opens the address with both outputs discarded and returns why it fails; an empty string means
// the pipeline prerolled within limit.
std::string GstOpenError(const std::string& address, std::chrono::milliseconds limit) {
  if (address.empty()) return "no address";
  if (!InitGstreamerEngine()) return "GStreamer does not start";
  std::string iface;
  const std::string uri = PlaybinUri(address, &iface);
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  if (!pipeline) return "no playbin";
  gst_object_ref_sink(pipeline);
  g_object_set(pipeline, "uri", uri.c_str(), "video-sink",
               gst_element_factory_make("fakesink", nullptr), "audio-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  // iface lives on this stack frame, and the pipeline is stopped and dropped before the function
  // returns.
  g_signal_connect(pipeline, "source-setup", G_CALLBACK(OnSourceSetup), &iface);
  std::string error;
  GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // A live source (multicast) does not preroll while paused: it has to run.
  if (change == GST_STATE_CHANGE_NO_PREROLL) {
    change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }
  if (change == GST_STATE_CHANGE_FAILURE) error = "the pipeline does not start";
  GstBus* bus = gst_element_get_bus(pipeline);
  const auto end = std::chrono::steady_clock::now() + limit;
  // Waits for the first error, end of stream or ASYNC_DONE from the pipeline itself. Each pop
  // waits only for the time left, and a pop that times out loops back to the deadline check.
  while (error.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = "no answer in time";
      break;
    }
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(left.count()),
        static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE |
                                    GST_MESSAGE_EOS));
    if (!message) continue;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* gerror = nullptr;
      gst_message_parse_error(message, &gerror, nullptr);
      error = gerror && gerror->message ? gerror->message : "error";
      if (gerror) g_error_free(gerror);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      error = "the stream ended before a picture";
    } else if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline)) {
      gst_message_unref(message);
      break;  // prerolled: a first buffer reached the sinks
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return error;
}

bool InitGstreamerEngine() {
  // Runs once, through the language's thread-safe static initialisation. A failed gst_init_check
  // is remembered and never retried.
  static const bool ok = [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      if (error) g_error_free(error);
      return false;
    }
    app::WriteLog("gstreamer engine initialised");
    return true;
  }();
  return ok;
}

std::string GstMrl(const std::string& address, const std::string& multicastSetting) {
  if (base::WildcardMatch(address, "udp://@*.*.*.*:*") ||
      base::WildcardMatch(address, "rtp://@*.*.*.*:*")) {
    std::string out = address.substr(0, 6) + address.substr(7);
    if (!multicastSetting.empty() && !base::EqualsNoCase(multicastSetting, "Auto") &&
        multicastSetting.find(':') == std::string::npos) {
      const std::string iface = InterfaceWithAddress(multicastSetting);
      if (!iface.empty()) out += kIfaceQuery + iface;
    }
    return out;
  }
  // Absolute paths become file URIs; anything else passes through unchanged.
  if (!address.empty() && address[0] == '/') {
    gchar* uri = gst_filename_to_uri(address.c_str(), nullptr);
    if (uri) {
      std::string out = uri;
      g_free(uri);
      return out;
    }
  }
  return address;
}

int GstAttenuationForVolume(int volume) {
  // A logarithmic curve in hundredths of a decibel: 100 gives 0 and 50 gives -598, while 0 falls
  // below the floor and is clamped to -10000.
  const double v = std::clamp(volume, 0, 100);
  const long value = std::lround((0.1781 - 1.0 / (std::log(v + 1.0) + 1.0)) * 24240.0);
  return static_cast<int>(std::clamp(value, -10000L, 0L));
}

// A straight line: -10000 gives 0, and each further 50 hundredths of a decibel adds one.
int GstVolumeForAttenuation(int attenuation) { return (attenuation + 10000) / 50; }

double GstGainForAttenuation(int attenuation) {
  // Hundredths of a decibel; the floor of the scale is silence.
  if (attenuation <= -10000) return 0.0;
  // Decibels over 20 used as a power of ten, so -598 gives about 0.50 and 0 gives 1.0.
  return std::pow(10.0, attenuation / 2000.0);
}

GstPlayer::GstPlayer(uintptr_t videoWindow) : window_(videoWindow) {}

GstPlayer::~GstPlayer() {
  // Holding callMutex_ keeps every control call off the pipeline while it is torn down.
  std::lock_guard call(callMutex_);
  Release();
}

void GstPlayer::Release() {
  if (!pipeline_) return;
  // Stopping first ends the streaming threads before the last reference goes. crop_ is then
  // cleared under mutex_, which SetCrop and OnCaps use.
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  std::lock_guard lock(mutex_);
  crop_ = nullptr;  // owned by the pipeline
}

bool GstPlayer::PlayMrl(const std::string& address) {
  std::lock_guard call(callMutex_);
  return PlayMrlLocked(address);
}

bool GstPlayer::HasPipeline() {
  std::lock_guard call(callMutex_);
  return pipeline_ != nullptr;
}

bool GstPlayer::PlayMrlLocked(const std::string& address) {
  // Each call starts over. The old pipeline goes and the per-stream state is reset before the
  // address is checked, so a refused address leaves no stale error, size or frame count.
  Release();
  failed_ = false;
  ended_ = false;
  frames_ = 0;
  {
    std::lock_guard lock(mutex_);
    errorText_.clear();
    videoWidth_ = videoHeight_ = 0;
  }
  address_ = address;
  if (address.empty() || !InitGstreamerEngine()) return false;

  // Read by the source-setup handler on a streaming thread; it stays unchanged until the
  // next PlayMrl has released this pipeline.
  sourceIface_.clear();
  const std::string uri = PlaybinUri(address, &sourceIface_);

  pipeline_ = gst_element_factory_make("playbin", nullptr);
  if (!pipeline_) return false;
  gst_object_ref_sink(pipeline_);
  g_object_set(pipeline_, "uri", uri.c_str(), nullptr);
  // Volume and mute that were set while no pipeline existed take effect here.
  g_object_set(pipeline_, "volume", GstGainForAttenuation(attenuation_), "mute",
               static_cast<gboolean>(muted_.load()), nullptr);
  g_signal_connect(pipeline_, "source-setup", G_CALLBACK(OnSourceSetup), &sourceIface_);
  videoSink_.clear();
  // videoSink_ keeps the factory name of the chosen sink; it stays empty when playbin picks its
  // own.
  if (GstElement* sink = MakeWindowVideoSink()) {
    videoSink_ = GST_OBJECT_NAME(gst_element_get_factory(sink));
    g_object_set(pipeline_, "video-sink", sink, nullptr);
  }

  // The crop runs in front of the video sink; its pad also reports frames and picture size.
  GstElement* crop = gst_element_factory_make("videocrop", nullptr);
  if (crop) {
    {
      // crop_ is published under mutex_ before the probe exists, so the first caps event already
      // finds it.
      std::lock_guard lock(mutex_);
      crop_ = crop;
      ApplyCropLocked();
    }
    GstPad* pad = gst_element_get_static_pad(crop, "sink");
    gst_pad_add_probe(pad,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      OnCropPad, this, nullptr);
    gst_object_unref(pad);
    g_object_set(pipeline_, "video-filter", crop, nullptr);
  }

  GstBus* bus = gst_element_get_bus(pipeline_);
  // Set before PLAYING, so that the window request and errors are never posted before the handler
  // exists.
  gst_bus_set_sync_handler(bus, OnBusMessage, this, nullptr);
  gst_object_unref(bus);

  app::WriteLog("gstplaymrl \"" + address + "\" pipeline built");
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // A refused start drops the pipeline at once, so HasPipeline then reports false.
    Release();
    return false;
  }
  app::WriteLog("gstplaymrl \"" + address + "\" playing");
  return true;
}

void GstPlayer::OnWindowRequest(GstElement* sink) {
  // window_ is read once into a local, and a zero handle is not passed on.
  const uintptr_t window = window_;
  if (window != 0 && GST_IS_VIDEO_OVERLAY(sink)) {
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window);
  }
}

void GstPlayer::OnError(const std::string& text) {
  std::lock_guard lock(mutex_);
  // The first error of a stream is kept, and later ones only set failed_.
  if (errorText_.empty()) errorText_ = text;
  failed_ = true;
}

std::string GstPlayer::ErrorText() {
  std::lock_guard lock(mutex_);
  return errorText_;
}

std::string GstPlayer::VideoSinkName() {
  std::lock_guard call(callMutex_);
  return pipeline_ ? videoSink_ : std::string();
}

void GstPlayer::Play() {
  std::lock_guard call(callMutex_);
  if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_PLAYING);
}

void GstPlayer::Pause() {
  std::lock_guard call(callMutex_);
  if (!pipeline_) return;
  GstState state = GST_STATE_NULL;
  // Waits at most 10 ms for a state change in progress. PLAYING toggles to PAUSED, and any other
  // state to PLAYING.
  gst_element_get_state(pipeline_, &state, nullptr, 10 * GST_MSECOND);
  gst_element_set_state(pipeline_,
                        state == GST_STATE_PLAYING ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

bool GstPlayer::IsPlaying() {
  std::lock_guard call(callMutex_);
  if (!pipeline_) return false;
  GstState state = GST_STATE_NULL;
  gst_element_get_state(pipeline_, &state, nullptr, 10 * GST_MSECOND);
  return state == GST_STATE_PLAYING;
}

int64_t GstPlayer::GetTime() {
  std::lock_guard call(callMutex_);
  if (!pipeline_) return -20;
  gint64 position = 0;
  if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position)) return 0;
  // Rounded to the nearest second: a position of 2.6 s gives 3.
  return (position + GST_SECOND / 2) / GST_SECOND;
}

int64_t GstPlayer::GetLength() {
  std::lock_guard call(callMutex_);
  if (!pipeline_) return -20;
  gint64 duration = 0;
  // A failed query and a negative duration both give 0.
  if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) || duration < 0) {
    return 0;
  }
  return (duration + GST_SECOND / 2) / GST_SECOND;
}

void GstPlayer::SetTime(int64_t seconds) {
  std::lock_guard call(callMutex_);
  if (!pipeline_ || seconds < 0) return;
  // Flushing drops queued data so that the jump happens at once; KEY_UNIT lands on a keyframe near
  // the requested second.
  gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                          seconds * GST_SECOND);
}

void GstPlayer::SetVolume(int volume) {
  std::lock_guard call(callMutex_);
  attenuation_ = GstAttenuationForVolume(volume);
  if (pipeline_) g_object_set(pipeline_, "volume", GstGainForAttenuation(attenuation_), nullptr);
}

void GstPlayer::SetMute(bool mute) {
  std::lock_guard call(callMutex_);
  muted_ = mute;
  if (pipeline_) g_object_set(pipeline_, "mute", static_cast<gboolean>(mute), nullptr);
}

void GstPlayer::SetCrop(bool on, int left, int top, int width, int height) {
  // Takes only mutex_, the lock that the caps callback shares, and not callMutex_.
  std::lock_guard lock(mutex_);
  // A size that is not positive turns cropping off, and negative offsets are clamped to 0.
  cropOn_ = on && width > 0 && height > 0;
  cropLeft_ = std::max(left, 0);
  cropTop_ = std::max(top, 0);
  cropWidth_ = width;
  cropHeight_ = height;
  ApplyCropLocked();
}

void GstPlayer::OnCaps(int width, int height) {
  std::lock_guard lock(mutex_);
  // The crop's input size: a crop already in force does not change it.
  videoWidth_ = width;
  videoHeight_ = height;
  ApplyCropLocked();
}

void GstPlayer::ApplyCropLocked() {
  if (!crop_) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  // Turns the rectangle into videocrop's four margins. For a 1920x1080 picture with left 100, top
  // 50 and 800x600: right = 1920-100-800 = 1020 and bottom = 1080-50-600 = 430. A rectangle past
  // the edge gives margin 0, and all margins are 0 until the size is known.
  if (cropOn_ && videoWidth_ > 0 && videoHeight_ > 0) {
    left = std::min(cropLeft_, videoWidth_ - 1);
    top = std::min(cropTop_, videoHeight_ - 1);
    right = std::max(videoWidth_ - left - cropWidth_, 0);
    bottom = std::max(videoHeight_ - top - cropHeight_, 0);
  }
  g_object_set(crop_, "left", left, "top", top, "right", right, "bottom", bottom, nullptr);
}

}  // namespace strimora::playback
