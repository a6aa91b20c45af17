#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace recomp {

struct CpuContext;

inline constexpr uint32_t lfb_width = 640;
inline constexpr uint32_t lfb_height = 480;
inline constexpr uint32_t lfb_bytes = lfb_width * lfb_height * 2;
inline constexpr uint16_t lfb_unwritten = 0xF81F;

// One unit of the software LFB merge: up to 8 x scale image rows and the 8 LFB rows over them.
struct LfbChunk {
    std::span<uint32_t> image;
    std::span<const uint16_t> lfb;
};

// The merge job's shared data: chunks are taken from the back under the lock.
struct LfbMerge {
    std::mutex lock;
    std::vector<LfbChunk> chunks;
    uint64_t width = 0;
    uint64_t scale = 1;
};

// The pool job: merges the written LFB pixels of every chunk it takes, each covering a
// scale x scale block of the image.
void copy_lfb_rows(void* merge);

// RECOMP_SCALE's scale, 1..6 (3 when unset or not a number).
uint64_t glide_scale_setting();

// RECOMP_THREADS's participant count, else the processor count.
uint64_t glide_thread_setting();

uint32_t gr_sst_win_open(CpuContext& context, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t);
uint32_t gr_buffer_swap(CpuContext& context, uint32_t interval);
uint32_t gr_buffer_clear(CpuContext& context, uint32_t color, uint32_t alpha, uint32_t depth);
uint32_t gr_lfb_lock(CpuContext& context, uint32_t type, uint32_t buffer, uint32_t write_mode,
                     uint32_t origin, uint32_t pixel_pipeline, uint32_t info);
uint32_t gr_lfb_unlock(CpuContext& context, uint32_t type, uint32_t buffer);

} // namespace recomp
