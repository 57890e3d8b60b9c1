// The moments at which a file may be held against uploads, deletes and copies, set up as the
// program sets them (the holder record, the print status, `printFilePath`, the resume's hold),
// for the tables of every writer: the file is held while a print prints it, while the power-loss
// offer stands for it and through the print that offer resumes, and at no other time.
#pragma once
#include <cstdio>
#include <ostream>

#include "machine/print/hardware_owner.h"
#include "machine/print/print_file_hold.h"
#include "machine/print/print_job.h"
#include "machine/print/print_status.h"

enum class HoldState {
    Neither,              // nothing holds the printer
    PrintRunning,         // a print of the file runs
    OfferStanding,        // the offer for a record of the file stands
    ResumeHandedOver,     // Resume tapped: the print holds the printer, the status still IDLE
    ResumedPrintRunning,  // the resumed print runs
    OfferDeclined,        // the offer was declined
    NextHolding,          // declined, and another print (of another file) holds the printer now
};

struct HoldRow {
    const char *name;
    HoldState state;
    bool held;  // whether the file must be held
};

inline void PrintTo(const HoldRow &r, std::ostream *os) {
    *os << r.name;
}

inline constexpr HoldRow kHoldRows[] = {
    {"Neither", HoldState::Neither, false},
    {"PrintRunning", HoldState::PrintRunning, true},
    {"OfferStanding", HoldState::OfferStanding, true},
    {"ResumeHandedOver", HoldState::ResumeHandedOver, true},
    {"ResumedPrintRunning", HoldState::ResumedPrintRunning, true},
    {"OfferDeclined", HoldState::OfferDeclined, false},
    {"NextHolding", HoldState::NextHolding, false},
};

// Sets `state` up for the file at `logical`.
inline void hold_apply(HoldState state, const char *logical) {
    auto printing = [](const char *path) {
        snprintf(printFilePath, sizeof printFilePath, "%s", path);
        G_EnumZVQDLPPrintPrintStatus = PRINTING;
    };
    auto offer = [logical] {
        hw_owner_take(HW_RESUME_OFFER, 0);
        print_file_hold_resume(logical);
    };
    switch (state) {
        case HoldState::Neither:
            break;
        case HoldState::PrintRunning:
            hw_owner_take(HW_PRINT, 0);
            printing(logical);
            break;
        case HoldState::OfferStanding:
            offer();
            break;
        case HoldState::ResumeHandedOver:
            offer();
            hw_owner_pass(HW_RESUME_OFFER, HW_PRINT, 0);
            break;
        case HoldState::ResumedPrintRunning:
            offer();
            hw_owner_pass(HW_RESUME_OFFER, HW_PRINT, 0);
            printing(logical);
            break;
        case HoldState::OfferDeclined:
            offer();
            hw_owner_release(HW_RESUME_OFFER);
            break;
        case HoldState::NextHolding:
            offer();
            hw_owner_release(HW_RESUME_OFFER);
            hw_owner_take(HW_PRINT, 0);
            printing("/mnt/path/another print.vxm");
            break;
    }
}

// Back to nothing held.
inline void hold_undo() {
    G_EnumZVQDLPPrintPrintStatus = IDLE;
    printFilePath[0] = '\0';
    print_file_hold_resume("");
    hw_owner_reset();
}
