#include "host/soundlib/soundlib.h"

#include "host/mod/handler.h"

namespace recomp {

void soundlib_install_digital_driver(CpuContext&) {
    missing_service("soundlib_install_digital_driver");
}
void soundlib_allocate_sample(CpuContext&) {
    missing_service("soundlib_allocate_sample");
}
void soundlib_release_sample(CpuContext&) {
    missing_service("soundlib_release_sample");
}
void soundlib_init_sample(CpuContext&) {
    missing_service("soundlib_init_sample");
}
void soundlib_set_sample_address(CpuContext&) {
    missing_service("soundlib_set_sample_address");
}
void soundlib_set_sample_type(CpuContext&) {
    missing_service("soundlib_set_sample_type");
}
void soundlib_start_sample(CpuContext&) {
    missing_service("soundlib_start_sample");
}
void soundlib_end_sample(CpuContext&) {
    missing_service("soundlib_end_sample");
}
void soundlib_set_sample_rate(CpuContext&) {
    missing_service("soundlib_set_sample_rate");
}
void soundlib_set_sample_volume(CpuContext&) {
    missing_service("soundlib_set_sample_volume");
}
void soundlib_set_sample_pan(CpuContext&) {
    missing_service("soundlib_set_sample_pan");
}
void soundlib_set_sample_loop_count(CpuContext&) {
    missing_service("soundlib_set_sample_loop_count");
}
void soundlib_sample_status(CpuContext&) {
    missing_service("soundlib_sample_status");
}
void soundlib_set_digital_volume(CpuContext&) {
    missing_service("soundlib_set_digital_volume");
}
void soundlib_sample_buffer_ready(CpuContext&) {
    missing_service("soundlib_sample_buffer_ready");
}
void soundlib_load_sample_buffer(CpuContext&) {
    missing_service("soundlib_load_sample_buffer");
}
void soundlib_sample_position(CpuContext&) {
    missing_service("soundlib_sample_position");
}
void soundlib_set_sample_end_callback(CpuContext&) {
    missing_service("soundlib_set_sample_end_callback");
}
void soundlib_install_midi_driver(CpuContext&) {
    missing_service("soundlib_install_midi_driver");
}
void soundlib_allocate_sequence(CpuContext&) {
    missing_service("soundlib_allocate_sequence");
}
void soundlib_release_sequence(CpuContext&) {
    missing_service("soundlib_release_sequence");
}
void soundlib_init_sequence(CpuContext&) {
    missing_service("soundlib_init_sequence");
}
void soundlib_start_sequence(CpuContext&) {
    missing_service("soundlib_start_sequence");
}
void soundlib_stop_sequence(CpuContext&) {
    missing_service("soundlib_stop_sequence");
}
void soundlib_end_sequence(CpuContext&) {
    missing_service("soundlib_end_sequence");
}
void soundlib_set_sequence_volume(CpuContext&) {
    missing_service("soundlib_set_sequence_volume");
}
void soundlib_sequence_status(CpuContext&) {
    missing_service("soundlib_sequence_status");
}
void soundlib_set_midi_volume(CpuContext&) {
    missing_service("soundlib_set_midi_volume");
}
void soundlib_query_three(CpuContext&) {
    missing_service("soundlib_query_three");
}
void soundlib_branch_sequence(CpuContext&) {
    missing_service("soundlib_branch_sequence");
}
void soundlib_set_sequence_callback(CpuContext&) {
    missing_service("soundlib_set_sequence_callback");
}

} // namespace recomp
