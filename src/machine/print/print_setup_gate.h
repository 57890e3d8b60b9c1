// While the first-use guide is on screen (any of its steps: language, network, LCD test,
// levelling, the test print) the printer is being set up: a start from the LAN or the cloud is
// refused as busy then, so nothing takes the printer from under the guide. The guide's own test
// print, and a resume offered on its screens, start from the screen.
#pragma once

// True, logged naming `by` ("the LAN", "the cloud"), while the guide is under way: the caller
// answers busy as for any other refusal and takes nothing. Any thread.
bool print_start_refused_during_setup(const char *by);
