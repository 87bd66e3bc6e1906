/* Strimora plugin interface (C ABI). A plugin is a shared library named
 * "strimora.Plugin.<Name>.so" placed beside the strimora executable. The file must be a regular
 * file owned by the user running the player (or by root) and writable by nobody else; other
 * files are skipped.
 *
 * A plugin exports one or both of the entry points below (with C linkage and default
 * visibility; STRIMORA_PLUGIN_EXPORT does both):
 *
 *   Version 1:  void StrimoraPluginInit(const char* context);
 *     Called once right after the library is loaded. `context` is a blank followed by
 *     frmPar="<main window id>" ver="<a.b.c.d>" cfUser="<user settings file>"
 *     cfVlc="<engine settings file>" cfProv="<Provider.ini>" and a final blank.
 *
 *   Version 2:  const char* PluginExecute(const char* message);
 *     Called for each message, one call at a time (never concurrently), possibly from
 *     different threads of the player. The message is wrapped in one blank on each side:
 *       action="init" frmPar="…" ver="…" …   once, after all plugins are loaded
 *       action="getm3u" url="<list address>"  before each channel-list fetch; answer a whole
 *                                              list starting with "#EXTM3U", or an http:// or
 *                                              https:// address to fetch instead
 *       action="getmrl" mrl="<stream address>" before a stream is opened; a non-empty answer
 *                                              replaces the address
 *       action="quit"                          at shut-down
 *     The answer is a zero-terminated text owned by the plugin (valid until the next call) or
 *     NULL for no answer. The player copies it at once and never frees it. When several
 *     plugins answer, the last one loaded wins.
 *
 * Libraries are never unloaded while the player runs.
 */
#ifndef STRIMORA_PLUGIN_H
#define STRIMORA_PLUGIN_H

#ifdef __cplusplus
#define STRIMORA_PLUGIN_EXTERN_C extern "C"
#else
#define STRIMORA_PLUGIN_EXTERN_C
#endif

#define STRIMORA_PLUGIN_EXPORT STRIMORA_PLUGIN_EXTERN_C __attribute__((visibility("default")))

typedef void (*StrimoraPluginInitFn)(const char* context);
typedef const char* (*PluginExecuteFn)(const char* message);

#define STRIMORA_PLUGIN_INIT_NAME "StrimoraPluginInit"
#define STRIMORA_PLUGIN_EXECUTE_NAME "PluginExecute"

#endif /* STRIMORA_PLUGIN_H */
