// The libvlc loader: finds a libvlc installation at run time, loads libvlc.so.5 and
// libvlccore.so.9 with dlopen, decides the interface generation (`ApiBranch`) from the
// library's version and resolves every entry point the program uses into one table. Nothing
// else in the program links against libvlc; everything goes through `VlcApi` and the player
// object `TVLCPlugin` (vlc_plugin.h).
//
// Only generation 12 (libvlc 2.x and 3.x) is supported on this platform; libvlc 0.8, 0.9/1.0
// and 1.1 (generations 8, 9 and 11) are recognised and refused with a log line.
#pragma once

#include <vlc/vlc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace strimora::playback {

// The entry-point table. Members are named after the functions they hold; the comments name
// the exact symbols looked up (the first one found wins). The deprecated log calls and the
// core calls are only resolved (a library lacking them is refused, as every row counts);
// libvlc 3 implements the log calls as stubs, so messages are collected with `log_set`.
struct VlcApi {
  void (*video_set_deinterlace)(libvlc_media_player_t*, const char*);
  libvlc_instance_t* (*new_instance)(int, const char* const*);  // libvlc_new
  void (*release)(libvlc_instance_t*);
  const char* (*get_version)();
  libvlc_media_t* (*media_new_path)(libvlc_instance_t*, const char*);      // libvlc_media_new,
  libvlc_media_t* (*media_new_location)(libvlc_instance_t*, const char*);  // libvlc_media_new
  void (*media_release)(libvlc_media_t*);
  void (*media_add_option)(libvlc_media_t*, const char*);
  libvlc_media_player_t* (*media_player_new)(libvlc_instance_t*);
  libvlc_media_player_t* (*media_player_new_from_media)(libvlc_media_t*);
  void (*media_player_release)(libvlc_media_player_t*);
  libvlc_media_t* (*media_player_get_media)(libvlc_media_player_t*);
  libvlc_time_t (*media_player_get_length)(libvlc_media_player_t*);
  libvlc_time_t (*media_player_get_time)(libvlc_media_player_t*);
  float (*media_player_get_position)(libvlc_media_player_t*);
  void (*media_player_set_position)(libvlc_media_player_t*, float);
  float (*media_player_get_rate)(libvlc_media_player_t*);
  int (*media_player_set_rate)(libvlc_media_player_t*, float);
  libvlc_state_t (*media_player_get_state)(libvlc_media_player_t*);
  void (*media_player_stop)(libvlc_media_player_t*);
  void (*media_player_pause)(libvlc_media_player_t*);
  int (*media_player_play)(libvlc_media_player_t*);
  int (*audio_get_mute)(libvlc_media_player_t*);
  void (*audio_set_mute)(libvlc_media_player_t*, int);
  int (*audio_get_volume)(libvlc_media_player_t*);
  int (*audio_set_volume)(libvlc_media_player_t*, int);
  int (*audio_get_track_count)(libvlc_media_player_t*);
  int (*audio_get_track)(libvlc_media_player_t*);
  int (*audio_set_track)(libvlc_media_player_t*, int);
  int (*video_take_snapshot)(libvlc_media_player_t*, unsigned, const char*, unsigned, unsigned);
  void (*video_set_parent)(libvlc_media_player_t*, void*);  // or libvlc_media_player_set_hwnd
  void (*video_set_aspect_ratio)(libvlc_media_player_t*, const char*);
  void (*video_set_crop_geometry)(libvlc_media_player_t*, const char*);
  void (*video_set_adjust_float)(libvlc_media_player_t*, unsigned, float);
  void (*video_set_adjust_int)(libvlc_media_player_t*, unsigned, int);
  int (*add_intf)(libvlc_instance_t*, const char*);
  void* (*object_find_name)(void*, const char*);  // core
  unsigned (*get_log_verbosity)(const libvlc_instance_t*);
  void (*set_log_verbosity)(libvlc_instance_t*, unsigned);
  void* (*log_open)(libvlc_instance_t*);
  void (*log_close)(void*);
  unsigned (*log_count)(const void*);
  void (*log_clear)(void*);
  void* (*log_get_iterator)(const void*);
  void (*log_iterator_free)(void*);
  int (*log_iterator_has_next)(const void*);
  void* (*log_iterator_next)(void*, void*);
  void* var_set;     // core: __var_Set, var_Set
  void* var_get;     // core: __var_Get, var_Get
  void* var_change;  // core: __var_Change, var_Change
  // Counterparts of the Windows calls on this platform.
  void (*media_player_set_xwindow)(libvlc_media_player_t*, uint32_t);
  void (*log_set)(libvlc_instance_t*, libvlc_log_cb, void*);
  void (*log_unset)(libvlc_instance_t*);
  libvlc_audio_output_device_t* (*audio_output_device_enum)(libvlc_media_player_t*);
  void (*audio_output_device_list_release)(libvlc_audio_output_device_t*);
  void (*audio_output_device_set)(libvlc_media_player_t*, const char*, const char*);
  libvlc_event_manager_t* (*media_player_event_manager)(libvlc_media_player_t*);
  int (*event_attach)(libvlc_event_manager_t*, libvlc_event_type_t, libvlc_callback_t, void*);
  void (*event_detach)(libvlc_event_manager_t*, libvlc_event_type_t, libvlc_callback_t, void*);
  // Audio tracks by position (track identifiers are stream numbers), and the picture
  // adjustment as it stands.
  libvlc_track_description_t* (*audio_get_track_description)(libvlc_media_player_t*);
  void (*track_description_list_release)(libvlc_track_description_t*);
  int (*video_get_adjust_int)(libvlc_media_player_t*, unsigned);
  float (*video_get_adjust_float)(libvlc_media_player_t*, unsigned);
  // Mouse and key events on the video go to the window that holds it (double click, menu).
  void (*video_set_mouse_input)(libvlc_media_player_t*, unsigned);
  void (*video_set_key_input)(libvlc_media_player_t*, unsigned);
};

// One row of the table: the names tried in order ("a,b"), whether the row lives in
// libvlccore, and where the found address goes.
struct VlcEntryRow {
  const char* names;
  bool core;
  size_t offset;  // into VlcApi
};
const std::vector<VlcEntryRow>& VlcEntryRows();

// The interface generation from a version text ("3.0.24 Vetinari" → 12, "1.1.11" → 11,
// "1.0.5" → 9). Without libvlccore the generation is 8 whatever the text says.
int BranchFromVersion(const std::string& version, bool haveCore);

// Where to look for libvlc. The program uses one process-wide loader (`LoadVlc`); tests build
// their own with another program folder.
struct VlcLoaderConfig {
  std::string programFolder;  // without trailing "/"
  bool systemSearch = true;   // fall back to the system loader (bare names) when no folder
  std::string libraryName = "libvlc.so.5";
  std::string coreName = "libvlccore.so.9";
};

class VlcLoader {
 public:
  explicit VlcLoader(VlcLoaderConfig config);
  ~VlcLoader();  // modules stay loaded once loading succeeded
  VlcLoader(const VlcLoader&) = delete;
  VlcLoader& operator=(const VlcLoader&) = delete;

  // Finds the folder, loads both modules, sets the generation, resolves the table.
  // Idempotent: a second call after success returns true at once. Not thread-safe: the first
  // call must finish before another thread calls it (the start-up guarantees this).
  bool Load();

  bool loaded() const { return loaded_; }
  // The folder the library was found in, with a trailing "/"; empty for the system copy and
  // after a failed load.
  const std::string& vlcDir() const { return vlcDir_; }
  int apiBranch() const { return apiBranch_; }
  int missingCount() const { return missingCount_; }
  std::vector<std::string> missingNames() const { return missing_; }
  // The library's own version text (libvlc_get_version), empty when unknown.
  const std::string& libraryVersion() const { return libraryVersion_; }
  // The folder the loaded libvlc file really lives in (for the log), with a trailing "/".
  const std::string& loadedFrom() const { return loadedFrom_; }
  const VlcApi& api() const { return api_; }
  // The candidate folder of the search, before any loading (empty when none passes).
  std::string FindFolder() const;

 private:
  void Unload();

  VlcLoaderConfig config_;
  bool loaded_ = false;
  std::string vlcDir_;
  int apiBranch_ = 0;
  int missingCount_ = 0;
  std::vector<std::string> missing_;
  std::string libraryVersion_;
  std::string loadedFrom_;
  void* libvlc_ = nullptr;
  void* libvlccore_ = nullptr;
  VlcApi api_{};
};

// The process-wide loader (program folder = the executable's folder).
VlcLoader& ProcessVlcLoader();
bool LoadVlc();
std::string VlcDir();
int ApiBranch();

// Sets all six x87 floating-point exception masks (control word OR 0x3F) on x86; nothing on
// other processors. Runs before any libvlc code.
void MaskFloatingPointExceptions();

}  // namespace strimora::playback
