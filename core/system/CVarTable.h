#pragma once
// The console variables of the engine, defined together in CVarTable.cpp.
#include "core/system/CVar.h"

namespace CVars {

extern CVarString script_vm;
extern CVarString game_class;
extern CVarString debug_ip;
extern CVarInt debug_port;
extern CVarInt r_nav;
extern CVarInt r_drawpaths;
extern CVarInt script_show_bytecode;
extern CVarInt r_wireframe;
extern CVarInt r_collision;
extern CVarInt r_colorize_islands;
extern CVarInt r_maxdecals;
extern CVarInt r_depth_prepass;
extern CVarInt r_depth_prepass_models;
extern CVarInt r_reload_shaders;
extern CVarInt r_no_spec_buffer;
extern CVarInt r_no_norm_buffer;
extern CVarInt r_navmesh;
extern CVarInt s_musicvol;
extern CVarInt s_soundvol;
extern CVarInt i_mouse_sensitivity_ui;
extern CVarFloat i_mouse_vertical_sensitivity_scale_ui;
extern CVarInt difficulty;
extern CVarInt r_drawportals;
extern CVarInt r_refinepvs;
extern CVarInt r_maskrefinepvs;
extern CVarInt r_dynamicpvs;
extern CVarFloat r_foliage_range;
extern CVarInt r_renderdoc;
extern CVarInt r_glflush_after_buffer_update;
extern CVarFloat i_gamepad_deadzone;
extern CVarInt s_no_wasapi;
extern CVarString s_output_wav;            // a WAV file that receives the audio output instead of a device

}  // namespace CVars
