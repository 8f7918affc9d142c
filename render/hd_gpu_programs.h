// The GPU HD renderer's programs (sources and building); what each computes
// is described in hd_gpu_programs.cpp, the textures they read in hd_gpu.cpp.
#pragma once
#include <cstdint>

const char* hd_plane_source();
const char* hd_coordinate_source();
const char* hd_resolve_source();

// One shader of a GL shader type: a fragment source gets the 3.3 header, or
// the 4.0 header with HD_AFFINE when affine is set. 0 on failure (printed).
uint32_t hd_shader(uint32_t type, const char* source, int affine);
// The common vertex shader with this fragment source, linked; 0 on failure.
uint32_t hd_program_source(const char* fragment, int affine);
