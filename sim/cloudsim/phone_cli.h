// What glint-phone sends for each of its commands and how it puts what came back into words.
#pragma once
#include <optional>
#include <string>
#include <vector>

// The request of `command` with its arguments for the printer `sn` (`thumb_url`: where the
// file list's thumbnails go, `sequence`: the app's request number); "" for `listen` (nothing
// to send), nullopt for an unknown command or one without its arguments.
std::optional<std::string> phone_request(const std::string &command,
                                         const std::vector<std::string> &args,
                                         const std::string &sn, const std::string &thumb_url,
                                         int sequence);

// A state report (printInfo) in words: "done, file part.vxm, layer 10 of 10, print id 7" (a
// report naming no file: "idle, no file"); "" for any other message.
std::string phone_print_info_words(const std::string &message);
