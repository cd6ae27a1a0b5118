// The three exports of chimewell.
#include "core/plugin_description.h"
#include "foundation/filesystem.h"
#include "foundation/log.h"
#include "plugins/audio/codec/stb_audio_codec.h"

// The host receives create and destroy as a pair, so a codec made by the first goes back through
// the second.
QX_PLUGIN_EXPORT qx::PluginDescription* PluginGetDescription(qx::PluginDescription* record) {
    return qx::FillPluginDescription(record, {.name = "stb_vorbis",
                                              .version = "1.04",
                                              .description = "Ogg Vorbis decoder (stb_vorbis)",
                                              .interface_name = "IAudioCodec",
                                              .create = qx::CreateSTBAudioCodec,
                                              .destroy = qx::DestroySTBAudioCodec});
}

QX_PLUGIN_EXPORT int PluginLoad(qx::ServiceGetter getter) {
    // The casts check nothing at run time: each name must yield exactly the type written here. The
    // result is 0 whatever the getter returns.
    qx::g_log_system = static_cast<qx::log_system*>(getter("Log"));
    qx::g_filesystem = static_cast<qx::Filesystem*>(getter("Filesystem"));
    return 0;
}

// Nothing to release here: the module's statics are destroyed by their own destructors.
QX_PLUGIN_EXPORT void PluginUnload() {}
