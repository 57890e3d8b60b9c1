// The held files (see the header).
#include "machine/print/print_file_hold.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "base/log.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_job.h"     // printFilePath
#include "machine/print/print_status.h"  // G_EnumZVQDLPPrintPrintStatus

namespace {
std::mutex s_lock;
std::string s_resume_path;     // the record's file
uint64_t s_resume_tenure = 0;  // the holding it is held for; 0 none

// `held` is `logical`, or lies inside it when `logical` is a folder.
bool covers(const char *held, const char *logical, bool folder) {
    if (!held[0]) return false;
    if (!folder) return strcmp(held, logical) == 0;
    size_t n = strlen(logical);
    while (n > 1 && logical[n - 1] == '/') --n;
    return strncmp(held, logical, n) == 0 && (held[n] == '\0' || held[n] == '/');
}
}  // namespace

bool print_file_held(const char *logical, bool folder) {
    if (!logical || !logical[0]) return false;
    // The printed file: `printFilePath` changes only when a print starts.
    if (G_EnumZVQDLPPrintPrintStatus.load() != IDLE && covers(printFilePath, logical, folder))
        return true;
    std::string resume;
    {
        std::lock_guard<std::mutex> lk(s_lock);
        if (s_resume_tenure == 0) return false;
        resume = s_resume_path;
        if (hw_owner_tenure() != s_resume_tenure) return false;
    }
    return covers(resume.c_str(), logical, folder);
}

void print_file_hold_resume(const char *logical) {
    uint64_t tenure = hw_owner_tenure();
    std::lock_guard<std::mutex> lk(s_lock);
    s_resume_path = logical ? logical : "";
    s_resume_tenure = s_resume_path.empty() ? 0 : tenure;
    if (s_resume_tenure)
        log_printf_lvl(LOG_LEVEL_INFO, "[ resume print ] %s is held for the resume\n",
                       s_resume_path.c_str());
}
