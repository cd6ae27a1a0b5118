// The three exports of chimewell.
#include "core/plugin_description.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "plugins/audio/codec/stb_audio_codec.h"

// Fills the caller's record in place and returns that same pointer, so record must not be null.
// The text fields set from literals point into this module and hold only while it stays loaded.
QX_PLUGIN_EXPORT qx::PluginDescription* PluginGetDescription(qx::PluginDescription* record) {
    record->description_version = qx::plugin_description_version;
    record->name = "stb_vorbis";
    record->version = "1.04";
    record->description = "Ogg Vorbis decoder (stb_vorbis)";
    record->interface_name = "IAudioCodec";
    record->interface_version = qx::plugin_interface_version;
    record->compiler = qx::plugin_compiler_tag;
    record->compiler_version = qx::plugin_compiler_version;
    record->create = qx::CreateSTBAudioCodec;
    record->destroy = qx::DestroySTBAudioCodec;
    return record;
}

// The casts check nothing at run time, so each name must yield exactly the type it is cast to. The
// result is 0 whatever the getter returns.
QX_PLUGIN_EXPORT int PluginLoad(qx::ServiceGetter getter) {
    qx::g_log_system = static_cast<qx::log_system*>(getter("Log"));
    qx::g_filesystem = static_cast<qx::Filesystem*>(getter("Filesystem"));
    return 0;
}

// PluginLoad only stores two pointers it does not own, so there is nothing to release.
QX_PLUGIN_EXPORT void PluginUnload() {}
