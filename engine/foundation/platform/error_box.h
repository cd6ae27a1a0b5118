#pragma once
// The modal error box. There is no desktop to show one on, so the box is a
// sink that the host can replace; it returns once the report has been shown.
namespace qx {

using error_box_sink = void (*)(const char* caption, const char* text);

// Shows the UTF-8 caption and text in the installed sink.
void show_error_box(const char* caption, const char* text);

// Installs sink (null restores the default) and returns the previous one.
error_box_sink set_error_box_sink(error_box_sink sink);

// The default sink: the caption on a line of its own, then the text, on stderr.
void error_box_to_stderr(const char* caption, const char* text);

}  // namespace qx
