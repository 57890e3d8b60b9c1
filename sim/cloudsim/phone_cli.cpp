// glint-phone's requests and words (see the header).
#include "cloudsim/phone_cli.h"

#include <cJSON.h>

namespace {
// Escapes just the quote and the backslash, the two characters that would end or alter the JSON
// string: a"b becomes "a\"b".
std::string quoted(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Takes the members of `data` without their braces, so callers pass text such as "ac":"live" and
// can append further members with a leading comma.
std::string printer(const std::string &body) {
    return "{\"kind\":\"printer\",\"data\":{" + body + "}}";
}

// Gives null for a null or non-object parent, so lookups can be chained through missing levels
// without a check at each step.
const cJSON *member(const cJSON *j, const char *name) {
    return cJSON_IsObject(j) ? cJSON_GetObjectItemCaseSensitive(j, name) : nullptr;
}

// A missing member and one that is not a string both give "", because cJSON returns null for
// either.
std::string text_of(const cJSON *j, const char *name) {
    const char *s = cJSON_GetStringValue(member(j, name));
    return s ? s : "";
}

// Cuts the fraction, so 10.9 reads "10"; a missing or non-numeric member reads "?" and the
// sentence stays whole.
std::string number_of(const cJSON *j, const char *name) {
    const cJSON *n = member(j, name);
    return cJSON_IsNumber(n) ? std::to_string(long(n->valuedouble)) : "?";
}
}  // namespace

// Compares the command with each known word in turn; whatever falls through to the end gives
// nullopt, including `control` with fewer than two arguments.
std::optional<std::string> phone_request(const std::string &command,
                                         const std::vector<std::string> &args,
                                         const std::string &sn, const std::string &thumb_url,
                                         int sequence) {
    // Stands in for an argument that was left out; an argument given as "" is kept as it is.
    auto arg = [&](size_t i, const char *fallback) {
        return i < args.size() ? args[i] : std::string(fallback);
    };
    const std::string seq = std::to_string(sequence);
    if (command == "bind")
        return "{\"kind\":\"bind\",\"data\":{\"msg\":\"success\",\"sn\":" + quoted(sn) +
               ",\"user\":" + quoted(arg(0, "sim-user")) + "}}";
    if (command == "unbind") return std::string("{\"kind\":\"unbind\",\"data\":{\"code\":200}}");
    if (command == "print")
        return "{\"kind\":\"remotePrint\",\"data\":{\"sequence\":" + seq +
               ",\"type\":\"local\",\"fileName\":" + quoted(arg(0, "")) + ",\"params\":{}}}";
    if (command == "pause" || command == "resume" || command == "stop" || command == "image" ||
        command == "state")
        return printer("\"ac\":" + quoted(command));
    if (command == "reset-lcd" || command == "reset-film")
        return printer(std::string("\"ac\":\"") +
                       (command == "reset-lcd" ? "resetLCD" : "resetReleaseFilm") + "\"");
    if (command == "live")
        return printer("\"ac\":\"live\",\"udid\":" + quoted(arg(0, "SIMLIVEUDID0001")) +
                       ",\"region\":" + quoted(arg(1, "us")));
    if (command == "stop-live") return printer("\"ac\":\"stopLive\"");
    if (command == "control" && args.size() >= 2) {
        // A third argument such as "up" goes as ["up"]; one made only of digits and minus signs
        // replaces that form, so "-5" goes as [-5,0].
        std::string parms = args.size() > 2 ? ",\"parms\":[" + quoted(args[2]) + "]" : "";
        // A number goes as the number and its second word, as the app sends a move.
        if (args.size() > 2 && args[2].find_first_not_of("-0123456789") == std::string::npos)
            parms = ",\"parms\":[" + args[2] + ",0]";
        return printer("\"ac\":\"control\",\"control\":{\"sequence\":" + seq + ",\"target\":" +
                       quoted(args[0]) + ",\"action\":" + quoted(args[1]) + parms + "}");
    }
    if (command == "files")
        return "{\"kind\":\"fileList\",\"data\":{\"page\":0,\"itemsPerPage\":20,\"path\":" +
               quoted(arg(0, "")) +
               ",\"upload_thumbnails_policy\":{\"postURL\":" + quoted(thumb_url) +
               ",\"formData\":{\"key\":\"thumbs/\",\"policy\":\"sim\"}}}}";
    // An engaged but empty string, which callers must tell apart from nullopt.
    if (command == "listen") return std::string();
    return std::nullopt;
}

// Text that does not parse leaves `j` null; the lookups then yield "" and the result stays empty,
// as for a message of another kind.
std::string phone_print_info_words(const std::string &message) {
    cJSON *j = cJSON_ParseWithLength(message.data(), message.size());
    const cJSON *data = member(j, "data");
    std::string words;
    if (text_of(j, "kind") == "printer" && text_of(data, "ac") == "printInfo") {
        const cJSON *print = member(data, "printData");
        const cJSON *progress = member(print, "progData");
        const std::string file = text_of(print, "file");
        words = text_of(data, "state") + ", ";
        if (file.empty()) {
            words += "no file";
        } else {
            words += "file " + file + ", layer " + number_of(progress, "currentNum") + " of " +
                     number_of(progress, "totalNum");
            // Read as a string, so the phrase is left out when the id is absent, empty or a JSON
            // number.
            const std::string id = text_of(progress, "printId");
            if (!id.empty()) words += ", print id " + id;
        }
    }
    // Safe only here, after the last lookup: `data`, `print` and `progress` point into this tree.
    // cJSON_Delete accepts the null of a failed parse.
    cJSON_Delete(j);
    return words;
}
