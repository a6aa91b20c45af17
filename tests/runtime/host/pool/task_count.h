#pragma once

// Threads of this process as the system lists them in /proc/self/task.

#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <thread>

namespace recomp::pool_test {

inline size_t task_count() {
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

// The count once it has stopped changing: detached workers may still be on their way in when
// new_worker_pool returns, and a sanitizer may start a thread of its own.
inline size_t settled_task_count() {
    size_t last = task_count();
    for (int unchanged = 0; unchanged < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        size_t now = task_count();
        unchanged = now == last ? unchanged + 1 : 0;
        last = now;
    }
    return last;
}

} // namespace recomp::pool_test
