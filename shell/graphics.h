#pragma once
// How Qt Quick composites the window: its software backend on a machine whose OpenGL is a
// rasterizer in software, unless the user chose otherwise.
namespace quillmere::shell {

// Call after the application object exists and before any window is made.
void choose_quick_backend(int argc, char** argv);

} // namespace quillmere::shell
