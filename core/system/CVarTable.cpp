// Every console variable of the engine, in one file: their order here is the
// order of static construction, and so of the global list, of the lines of
// "user.cfg" and of CVar::FindByPrefix. Do not reorder.
#include "core/system/CVarTable.h"

namespace CVars {

CVarString script_vm("script_vm", "debug");
CVarString game_class("game_class", "DefaultGame");
CVarString debug_ip("debug_ip", "127.0.0.1");
CVarInt debug_port("debug_port", 27100);
CVarInt r_nav("r_nav", 0);
CVarInt r_drawpaths("r_drawpaths", 0);
CVarInt script_show_bytecode("script_show_bytecode", 0);
CVarInt r_wireframe("r_wireframe", 0);
CVarInt r_collision("r_collision", 0);
CVarInt r_colorize_islands("r_colorize_islands", 0);
CVarInt r_maxdecals("r_maxdecals", 4096);
CVarInt r_depth_prepass("r_depth_prepass", 1);
CVarInt r_depth_prepass_models("r_depth_prepass_models", 0);
CVarInt r_reload_shaders("r_reload_shaders", 0);
CVarInt r_no_spec_buffer("r_no_spec_buffer", 0, CVar::FlagHidden);
CVarInt r_no_norm_buffer("r_no_norm_buffer", 0, CVar::FlagHidden);
CVarInt r_navmesh("r_navmesh", -1);
CVarInt s_musicvol("s_musicvol", 50, CVar::FlagSave);
CVarInt s_soundvol("s_soundvol", 100, CVar::FlagSave);
CVarInt i_mouse_sensitivity_ui("i_mouse_sensitivity_ui", 8, CVar::FlagSave);
CVarFloat i_mouse_vertical_sensitivity_scale_ui("i_mouse_vertical_sensitivity_scale_ui", 1.0f, CVar::FlagSave);
CVarInt difficulty("difficulty", 1, CVar::FlagSave);
CVarInt r_drawportals("r_drawportals", 0);
CVarInt r_refinepvs("r_refinepvs", 1);
CVarInt r_maskrefinepvs("r_maskrefinepvs", 1);
CVarInt r_dynamicpvs("r_dynamicpvs", 1);
CVarFloat r_foliage_range("r_foliage_range", 100.0f, CVar::FlagSave);
CVarInt r_renderdoc("r_renderdoc", 0);
CVarInt r_glflush_after_buffer_update("r_glflush_after_buffer_update", 0, CVar::FlagSave);
CVarFloat i_gamepad_deadzone("i_gamepad_deadzone", 0.25f, CVar::FlagSave);
CVarInt s_no_wasapi("s_no_wasapi", 0);
CVarString s_output_wav("s_output_wav", "");

}  // namespace CVars
