// Thread states read from /proc/self/task.
#include "base/thread_state.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"

// Turns a kernel thread's state letter into a log line. Main_GetThreadState reads the letter from
// the thread's status file and passes it to thread_state_text, whose table gives both the wording
// and the log level. A letter missing from the table yields null and the warning level; `level`
// may be null when only the text is wanted.
const char *thread_state_text(char state, int *level) {
    struct Row {
        char c;
        int level;
        const char *text;
    };
    static const Row rows[] = {
        {'R', LOG_LEVEL_DEBUG, "运行中 (Running)"},
        {'S', LOG_LEVEL_DEBUG, "可中断睡眠 (Sleeping)"},
        {'D', LOG_LEVEL_DEBUG, "不可中断睡眠 (Disk sleep)"},
        {'T', LOG_LEVEL_WARN, "已停止 (Stopped)"},
        {'t', LOG_LEVEL_WARN, "跟踪停止 (Tracing stop)"},
        {'Z', LOG_LEVEL_WARN, "僵尸 (Zombie)"},
        {'X', LOG_LEVEL_WARN, "已死亡 (Dead)"},
    };
    for (const Row &r : rows) {
        if (r.c != state) continue;
        if (level) *level = r.level;
        return r.text;
    }
    if (level) *level = LOG_LEVEL_WARN;
    return nullptr;
}

// Our own threads are under /proc/self/task, which reads the same as /proc/<tid>.
void Main_GetThreadState(int tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/status", tid);
    FILE *f = fopen(path, "re");
    if (!f) {
        perror("无法打开状态文件");
        return;
    }
    char line[256];
    // Stays '\0' when no State line turns up; that matches no row, so the log shows '?'.
    char state = '\0';
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "State:", 6) != 0) continue;
        // Skips the six characters of the key: "State:\tS (sleeping)" gives 'S'.
        const char *p = line + 6;
        while (*p == ' ' || *p == '\t') ++p;
        state = *p;
        break;
    }
    fclose(f);
    int level = LOG_LEVEL_WARN;
    const char *text = thread_state_text(state, &level);
    if (text)
        log_printf_lvl(level, "线程 %d 状态: %s\n", tid, text);
    else
        log_printf_lvl(LOG_LEVEL_WARN, "线程 %d 状态: 未知状态 (%c)\n", tid, state ? state : '?');
}
