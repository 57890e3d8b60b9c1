// JSON documents built from fuzzer bytes for the cloud library's targets. The JSON parser is a
// system library without coverage feedback, so raw bytes rarely get past it; here the bytes
// choose the shape (objects, arrays, members named as the cloud names them, texts, numbers) and
// the parsers under test see every member in every kind.
#pragma once
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Turns a fuzzer's byte string into JSON text for the parsers under test. fuzz_json_text takes the
// first byte as a switch: odd passes the rest through raw, even builds a cJSON tree from it and
// prints that. fuzz_json walks the tree recursively, and its calls share one fuzz_bytes cursor, so
// a byte spent on one branch is gone for the next. The cursor borrows the caller's buffer, which
// must outlive it, and yields zeros once it runs dry, so building ends for any input.
class fuzz_bytes {
  public:
    fuzz_bytes(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        // A dry cursor answers 0 instead of failing. In fuzz_json a 0 pick means a number, and its
        // two further zeros make the value 0, so a value begun at the end of the input is still
        // complete.
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    std::string text(size_t max) {
        // One byte sets the length, so a text has at most 255 characters even when max is 300.
        size_t len = byte() % (max + 1);
        std::string s;
        while (len-- && n_) s.push_back(char(byte()));
        // May be shorter than the chosen length when the input ends first, and may hold NUL
        // characters.
        return s;
    }

  private:
    const uint8_t *p_;
    size_t n_;
};

// The index is one byte modulo the table size, so entries past the 256th could not be reached.
// Adding or moving entries changes what a saved input builds. Names that differ in case, such as
// uid and uId, are separate members here, though cJSON_GetObjectItem ignores case.
inline const char *const kFuzzNames[] = {"kind",
                                         "data",
                                         "ac",
                                         "control",
                                         "target",
                                         "action",
                                         "parms",
                                         "sequence",
                                         "code",
                                         "msg",
                                         "uid",
                                         "uId",
                                         "sn",
                                         "user",
                                         "url",
                                         "udid",
                                         "region",
                                         "file",
                                         "fileName",
                                         "path",
                                         "page",
                                         "itemsPerPage",
                                         "upload_thumbnails_policy",
                                         "postURL",
                                         "formData",
                                         "key",
                                         "policy",
                                         "x-amz-algorithm",
                                         "x-amz-credential",
                                         "x-amz-date",
                                         "x-amz-signature",
                                         "type",
                                         "name",
                                         "list",
                                         "mqttIp",
                                         "mqttPort",
                                         "clientId",
                                         "userName",
                                         "password",
                                         "packageUrl",
                                         "packageHash",
                                         "updateStrategy",
                                         "version",
                                         "update",
                                         "printId",
                                         "thumbnail_url",
                                         "ts"};
// Whole words that random bytes would hardly spell, so comparisons against fixed texts in a parser
// can succeed. The size is taken with sizeof in fuzz_json, so a new entry needs no other change.
inline const char *const kFuzzTexts[] = {"bind",
                                         "unbind",
                                         "devInfo",
                                         "bindInfo",
                                         "printer",
                                         "remotePrint",
                                         "fileList",
                                         "thumbnail",
                                         "control",
                                         "state",
                                         "photo",
                                         "live",
                                         "stop",
                                         "image",
                                         "stopLive",
                                         "pause",
                                         "resume",
                                         "resetLCD",
                                         "resetReleaseFilm",
                                         "heater",
                                         "enable",
                                         "disable",
                                         "temperature",
                                         "chamber_light",
                                         "status_light",
                                         "white",
                                         "rgb",
                                         "blue",
                                         "platform",
                                         "home",
                                         "move",
                                         "residue_detection",
                                         "print_risk_warning",
                                         "temperature_warning",
                                         "success",
                                         "alreadyBind",
                                         "0",
                                         "0000a1b2c3d4e5f6",
                                         "https://h/p/a.bin?x=1",
                                         "a.bin",
                                         "/pkg/..",
                                         "8883",
                                         ""};

inline cJSON *fuzz_json(fuzz_bytes &in, int depth) {
    constexpr size_t kNames = sizeof kFuzzNames / sizeof *kFuzzNames;
    constexpr size_t kTexts = sizeof kFuzzTexts / sizeof *kFuzzTexts;
    uint8_t pick = in.byte();
    // From depth 5 on the pick falls in 0 to 4, which are the leaf kinds. Containers therefore
    // nest at most five deep (depths 0 to 4), which bounds the recursion whatever the input says.
    if (depth > 4) pick %= 5;
    switch (pick % 8) {
        case 0:
            // A signed byte gives -128 to 127; when the other byte is a multiple of 4 it is scaled
            // by a million, so values reach from -128000000 to 127000000.
            return cJSON_CreateNumber(double(int8_t(in.byte())) * (in.byte() % 4 ? 1 : 1e6));
        case 1:
            return cJSON_CreateString(kFuzzTexts[in.byte() % kTexts]);
        case 2:
            // cJSON copies the text up to its first NUL, so the temporary string may die at the
            // end of this statement.
            return cJSON_CreateString(in.text(300).c_str());
        case 3:
            return in.byte() % 2 ? cJSON_CreateNull() : cJSON_CreateBool(in.byte() % 2);
        case 4:
            return cJSON_CreateNumber(200);
        case 5: {
            cJSON *a = cJSON_CreateArray();
            // Up to four elements. The empty() test stops a container at the end of the input
            // instead of padding it with zeros: after the switch byte, 5 2 4 4 gives [200,200],
            // while 5 2 4 gives [200].
            for (int n = in.byte() % 5; n > 0 && !in.empty(); --n)
                cJSON_AddItemToArray(a, fuzz_json(in, depth + 1));
            return a;
        }
        default: {
            cJSON *o = cJSON_CreateObject();
            // Picks 6 and 7 both land here, so objects come up twice as often as any other kind
            // above the depth limit. A name may be drawn twice; cJSON then keeps both members.
            for (int n = in.byte() % 8; n > 0 && !in.empty(); --n)
                cJSON_AddItemToObject(o, kFuzzNames[in.byte() % kNames], fuzz_json(in, depth + 1));
            return o;
        }
    }
}

// The text of a document built from the bytes (after the first, which says whether the raw
// bytes are used as they are).
inline std::string fuzz_json_text(const uint8_t *data, size_t size) {
    if (size == 0) return "";
    if (data[0] & 1) return std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
    fuzz_bytes in(data + 1, size - 1);
    cJSON *j = fuzz_json(in, 0);
    char *text = cJSON_PrintUnformatted(j);
    // Printing returns null when it fails, and a std::string must not be built from null.
    std::string s = text ? text : "";
    cJSON_free(text);
    // Frees the whole tree, since the containers own their children.
    cJSON_Delete(j);
    return s;
}
