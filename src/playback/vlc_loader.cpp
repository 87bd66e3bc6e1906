/*
 * Loads libvlc and libvlccore at run time and fills VlcApi from a table of rows, each naming one
 * or more symbols and the VlcApi member that receives the address. Load resets its results,
 * searches the candidate folders, opens the core before libvlc, picks a generation from the
 * version text and then resolves every row. Any failure logs a line, closes both modules through
 * Unload and leaves the loader unloaded, so Load can be tried again. The program reaches one
 * shared loader through ProcessVlcLoader and the free helpers after it.
 */
#include "playback/vlc_loader.h"

#include <dlfcn.h>

#include <cstring>

#include "app/log.h"
#include "base/text.h"
#include "platform/files.h"
#include "platform/process.h"

#if defined(__i386__) || defined(__x86_64__)
#include <fpu_control.h>
#endif

namespace strimora::playback {

namespace {

// Each row stores the byte offset of its VlcApi member, so Load can write an address there without
// naming the member; every member is pointer-sized, which that write relies on.
#define ROW(names, core, member) \
  VlcEntryRow { names, core, offsetof(VlcApi, member) }

}  // namespace

// A name list such as "__var_Set,var_Set" is tried left to right and the first symbol found fills
// the member; rows marked core are looked up in libvlccore instead of libvlc.
const std::vector<VlcEntryRow>& VlcEntryRows() {
  // Looked up in this order; a row whose names are all absent counts as missing.
  static const std::vector<VlcEntryRow> rows = {
      ROW("libvlc_video_set_deinterlace", false, video_set_deinterlace),
      ROW("libvlc_new", false, new_instance),
      ROW("libvlc_release", false, release),
      ROW("libvlc_get_version", false, get_version),
      ROW("libvlc_media_new,libvlc_media_new_path", false, media_new_path),
      ROW("libvlc_media_new,libvlc_media_new_location", false, media_new_location),
      ROW("libvlc_media_release", false, media_release),
      ROW("libvlc_media_add_option", false, media_add_option),
      ROW("libvlc_media_player_new", false, media_player_new),
      ROW("libvlc_media_player_new_from_media", false, media_player_new_from_media),
      ROW("libvlc_media_player_release", false, media_player_release),
      ROW("libvlc_media_player_get_media", false, media_player_get_media),
      ROW("libvlc_media_player_get_length", false, media_player_get_length),
      ROW("libvlc_media_player_get_time", false, media_player_get_time),
      ROW("libvlc_media_player_get_position", false, media_player_get_position),
      ROW("libvlc_media_player_set_position", false, media_player_set_position),
      ROW("libvlc_media_player_get_rate", false, media_player_get_rate),
      ROW("libvlc_media_player_set_rate", false, media_player_set_rate),
      ROW("libvlc_media_player_get_state", false, media_player_get_state),
      ROW("libvlc_media_player_stop", false, media_player_stop),
      ROW("libvlc_media_player_pause", false, media_player_pause),
      ROW("libvlc_media_player_play", false, media_player_play),
      ROW("libvlc_audio_get_mute", false, audio_get_mute),
      ROW("libvlc_audio_set_mute", false, audio_set_mute),
      ROW("libvlc_audio_get_volume", false, audio_get_volume),
      ROW("libvlc_audio_set_volume", false, audio_set_volume),
      ROW("libvlc_audio_get_track_count", false, audio_get_track_count),
      ROW("libvlc_audio_get_track", false, audio_get_track),
      ROW("libvlc_audio_set_track", false, audio_set_track),
      ROW("libvlc_video_take_snapshot", false, video_take_snapshot),
      ROW("libvlc_video_set_parent,libvlc_media_player_set_hwnd", false, video_set_parent),
      ROW("libvlc_video_set_aspect_ratio", false, video_set_aspect_ratio),
      ROW("libvlc_video_set_crop_geometry", false, video_set_crop_geometry),
      ROW("libvlc_video_set_adjust_float", false, video_set_adjust_float),
      ROW("libvlc_video_set_adjust_int", false, video_set_adjust_int),
      ROW("libvlc_add_intf", false, add_intf),
      ROW("vlc_object_find_name", true, object_find_name),
      ROW("libvlc_get_log_verbosity", false, get_log_verbosity),
      ROW("libvlc_set_log_verbosity", false, set_log_verbosity),
      ROW("libvlc_log_open", false, log_open),
      ROW("libvlc_log_close", false, log_close),
      ROW("libvlc_log_count", false, log_count),
      ROW("libvlc_log_clear", false, log_clear),
      ROW("libvlc_log_get_iterator", false, log_get_iterator),
      ROW("libvlc_log_iterator_free", false, log_iterator_free),
      ROW("libvlc_log_iterator_has_next", false, log_iterator_has_next),
      ROW("libvlc_log_iterator_next", false, log_iterator_next),
      ROW("__var_Set,var_Set", true, var_set),
      ROW("__var_Get,var_Get", true, var_get),
      ROW("__var_Change,var_Change", true, var_change),
      ROW("libvlc_media_player_set_xwindow", false, media_player_set_xwindow),
      ROW("libvlc_log_set", false, log_set),
      ROW("libvlc_log_unset", false, log_unset),
      ROW("libvlc_audio_output_device_enum", false, audio_output_device_enum),
      ROW("libvlc_audio_output_device_list_release", false, audio_output_device_list_release),
      ROW("libvlc_audio_output_device_set", false, audio_output_device_set),
      ROW("libvlc_media_player_event_manager", false, media_player_event_manager),
      ROW("libvlc_event_attach", false, event_attach),
      ROW("libvlc_event_detach", false, event_detach),
      ROW("libvlc_audio_get_track_description", false, audio_get_track_description),
      ROW("libvlc_track_description_list_release", false, track_description_list_release),
      ROW("libvlc_video_get_adjust_int", false, video_get_adjust_int),
      ROW("libvlc_video_get_adjust_float", false, video_get_adjust_float),
      ROW("libvlc_video_set_mouse_input", false, video_set_mouse_input),
      ROW("libvlc_video_set_key_input", false, video_set_key_input),
  };
  return rows;
}

#undef ROW

// Trace: "1.1.11" first gets 11 from its prefix, and its major "1." is not above 1, so it stays
// 11; "3.0.24 Vetinari" has major "3." and becomes 12; "1.0.5" keeps 9. A missing core returns 8
// before the text is read.
int BranchFromVersion(const std::string& version, bool haveCore) {
  if (!haveCore) return 8;
  int branch = 9;
  if (version.starts_with("1.1.")) branch = 11;
  const size_t dot = version.find('.');
  const std::string major = dot == std::string::npos ? version : version.substr(0, dot + 1);
  if (base::ReadNumber(major) > 1) branch = 12;
  return branch;
}

VlcLoader::VlcLoader(VlcLoaderConfig config) : config_(std::move(config)) {}

VlcLoader::~VlcLoader() {
  // A successful load keeps its modules for the life of the process (libvlc cannot be
  // unloaded safely while any of its threads may still exist).
}

// libvlc is closed before the core it links against, and the table is cleared so no stale address
// outlives a failed load.
void VlcLoader::Unload() {
  if (libvlc_) ::dlclose(libvlc_);
  if (libvlccore_) ::dlclose(libvlccore_);
  libvlc_ = nullptr;
  libvlccore_ = nullptr;
  api_ = VlcApi{};
}

std::string VlcLoader::FindFolder() const {
  const std::string& program = config_.programFolder;
  std::vector<std::string> candidates;
  // 1. A pointer file beside the program names the folder, absolute or relative to it.
  const std::string pointerFile = platform::JoinPath(program, config_.libraryName + ".path");
  if (auto content = platform::ReadWholeFile(pointerFile)) {
    std::string folder = base::Trim(*content);
    // A relative path is joined to the program folder and an absolute one is used as written;
    // blank content leaves an empty candidate that the loop skips.
    if (!folder.empty() && folder[0] != '/') folder = platform::JoinPath(program, folder);
    candidates.push_back(folder);
  } else {
    // A missing pointer file still takes the first slot, as an empty string that the loop skips.
    candidates.emplace_back();
  }
  // 2.-5. The program folder and the usual places of a copy shipped with the program.
  candidates.push_back(program);
  candidates.push_back(program + "/vlc");
  candidates.push_back(program + "/../vlc");
  candidates.push_back(program + "/../lib/vlc");
  // Candidates are tried in order and the first folder holding the library file wins; only
  // libvlc's file is checked, not the core's.
  for (std::string folder : candidates) {
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    if (platform::FileExists(folder + config_.libraryName)) return folder;
  }
  return {};
}

bool VlcLoader::Load() {
  if (loaded_) return true;
  MaskFloatingPointExceptions();
  // Results of an earlier failed attempt are cleared, so a retry starts from nothing.
  missingCount_ = 0;
  missing_.clear();
  libraryVersion_.clear();
  loadedFrom_.clear();
  apiBranch_ = 0;
  vlcDir_ = FindFolder();

  // A copy found by the search is loaded from its folder (the system loader would otherwise
  // pick the system copy first); the core goes first so that libvlc's own dependency on it
  // resolves to the same file. Without a folder the system loader decides.
  auto open = [&](const std::string& name) -> void* {
    void* handle = nullptr;
    if (!vlcDir_.empty() && platform::FileExists(vlcDir_ + name)) {
      handle = ::dlopen((vlcDir_ + name).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) app::WriteLog("vlc load error: " + std::string(::dlerror()));
    }
    // The bare-name system lookup runs only when the search found no folder. A found folder whose
    // copy fails to open gets no fallback, and with systemSearch off nothing is opened.
    if (!handle && vlcDir_.empty() && config_.systemSearch) {
      handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    return handle;
  };
  // A missing core does not stop loading here: libvlc may still open, and BranchFromVersion then
  // gives 8, which is refused below.
  libvlccore_ = open(config_.coreName);
  libvlc_ = open(config_.libraryName);
  if (!libvlc_) {
    app::WriteLog("vlc not found");
    Unload();
    vlcDir_.clear();
    return false;
  }

  // The generation follows from the library's own version text.
  using VersionFn = const char* (*)();
  // The version is read through dlsym directly because the table is not resolved yet; without
  // libvlc_get_version, VLC_Version is asked, and with neither the text stays empty.
  if (auto fn = reinterpret_cast<VersionFn>(::dlsym(libvlc_, "libvlc_get_version"))) {
    if (const char* text = fn()) libraryVersion_ = text;
  } else if (auto old = reinterpret_cast<VersionFn>(::dlsym(libvlc_, "VLC_Version"))) {
    if (const char* text = old()) libraryVersion_ = text;
  }
  apiBranch_ = BranchFromVersion(libraryVersion_, libvlccore_ != nullptr);
  Dl_info info{};
  // dladdr on a symbol of the opened module names the file it came from, and realpath resolves
  // links, so the log shows the real folder even for a system copy; otherwise the search folder is
  // used.
  if (auto any = ::dlsym(libvlc_, "libvlc_get_version");
      any && ::dladdr(any, &info) && info.dli_fname) {
    char real[4096];
    const std::string file = ::realpath(info.dli_fname, real) ? real : info.dli_fname;
    loadedFrom_ = platform::FolderOf(file) + "/";
  } else {
    loadedFrom_ = vlcDir_;
  }
  // Only generation 12 continues; 8, 9 and 11 are logged with their version text and refused.
  if (apiBranch_ != 12) {
    app::WriteLog("vlc version " + (libraryVersion_.empty() ? "unknown" : libraryVersion_) +
                  " br=" + std::to_string(apiBranch_) + " is not supported, need 2.0 or newer");
    Unload();
    vlcDir_.clear();
    return false;
  }

  // Every row is required: a missing one is counted, named and written as null, and any count
  // above zero refuses the whole load.
  for (const VlcEntryRow& row : VlcEntryRows()) {
    void* module = row.core ? libvlccore_ : libvlc_;
    void* address = nullptr;
    for (const std::string& raw : base::Split(row.names, ',')) {
      const std::string name = base::Trim(raw);
      if (module && !name.empty()) address = ::dlsym(module, name.c_str());
      if (address) break;
    }
    if (!address) {
      ++missingCount_;
      missing_.push_back(row.names);
    }
    std::memcpy(reinterpret_cast<char*>(&api_) + row.offset, &address, sizeof address);
  }
  if (missingCount_ != 0) {
    app::WriteLog("vlc entry points missing: " + std::to_string(missingCount_) + " (" +
                  base::Join(missing_, "; ") + ")");
    Unload();
    vlcDir_.clear();
    return false;
  }
  // loaded_ is set only here, after every check, so loaded() and the early return above never see
  // a partial table.
  loaded_ = true;
  app::WriteLog("vlc modules loaded ver=" + libraryVersion_ + " dir=" + loadedFrom_ +
                (vlcDir_.empty() ? " (system)" : ""));
  return true;
}

VlcLoader& ProcessVlcLoader() {
  // Built on first use, with the executable's folder as program folder and the system fallback on;
  // it lives until the process ends, so its modules are never closed.
  static VlcLoader loader(VlcLoaderConfig{platform::FolderOf(platform::ExecutablePath()), true});
  return loader;
}

bool LoadVlc() { return ProcessVlcLoader().Load(); }
// Returns a copy of the folder. It is empty before any load, after a failed load and for a system
// copy.
std::string VlcDir() { return ProcessVlcLoader().vlcDir(); }
int ApiBranch() { return ProcessVlcLoader().apiBranch(); }

void MaskFloatingPointExceptions() {
#if defined(__i386__) || defined(__x86_64__)
  fpu_control_t word;
  _FPU_GETCW(word);
  // The low six bits of the x87 control word are its exception masks; with all of them set,
  // invalid operations, division by zero and the other exceptions give special values instead of
  // traps.
  word |= 0x3F;
  _FPU_SETCW(word);
#endif
}

}  // namespace strimora::playback
