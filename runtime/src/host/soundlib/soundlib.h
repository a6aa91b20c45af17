#pragma once

#include "cpu/types.h"

#include <span>

namespace recomp {

// Native replacements of the DOS release's sound-library routines, bound by guest address through
// the function-table overrides. Each follows the C convention: the arguments stay on the stack.
void soundlib_install_digital_driver(CpuContext& context);
void soundlib_allocate_sample(CpuContext& context);
void soundlib_release_sample(CpuContext& context);
void soundlib_init_sample(CpuContext& context);
void soundlib_set_sample_address(CpuContext& context);
void soundlib_set_sample_type(CpuContext& context);
void soundlib_start_sample(CpuContext& context);
void soundlib_end_sample(CpuContext& context);
void soundlib_set_sample_rate(CpuContext& context);
void soundlib_set_sample_volume(CpuContext& context);
void soundlib_set_sample_pan(CpuContext& context);
void soundlib_set_sample_loop_count(CpuContext& context);
void soundlib_sample_status(CpuContext& context);
void soundlib_set_digital_volume(CpuContext& context);
void soundlib_sample_buffer_ready(CpuContext& context);
void soundlib_load_sample_buffer(CpuContext& context);
void soundlib_sample_position(CpuContext& context);
void soundlib_set_sample_end_callback(CpuContext& context);
void soundlib_install_midi_driver(CpuContext& context);
void soundlib_allocate_sequence(CpuContext& context);
void soundlib_release_sequence(CpuContext& context);
void soundlib_init_sequence(CpuContext& context);
void soundlib_start_sequence(CpuContext& context);
void soundlib_stop_sequence(CpuContext& context);
void soundlib_end_sequence(CpuContext& context);
void soundlib_set_sequence_volume(CpuContext& context);
void soundlib_sequence_status(CpuContext& context);
void soundlib_set_midi_volume(CpuContext& context);
void soundlib_query_three(CpuContext& context);
void soundlib_branch_sequence(CpuContext& context);
void soundlib_set_sequence_callback(CpuContext& context);

struct SoundLibPeaks {
    float sound = 0.0f; // the digital samples
    float music = 0.0f; // the sequences
};

// The mixer's DOS sound-library step: adds every playing sample, then every sequence, into the
// interleaved stereo mix. Sample end and sequence trigger callbacks run inside it.
SoundLibPeaks mix_sound_library(CpuContext& context, std::span<float> mix);

} // namespace recomp
