// vxmgen: writes a .vxm print file from a text description, e.g. "layers 20",
// "rect 1000 500 9000 4000 255", "mask part.png", "break truncated". `vxmgen --help` lists
// every key; the list comes from the parser's own table (vxm_writer).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lib/vxm_writer.h"

namespace {
// `text` in lines of at most 88 columns, each indented by six spaces.
void print_wrapped(FILE *out, const std::string &text) {
    // Extraction with >> splits on any whitespace, so line breaks and repeated spaces in the text
    // collapse into single spaces.
    std::istringstream words(text);
    std::string word;
    size_t column = 0;
    while (words >> word) {
        // The count includes the six-space indent. At column 80 a 7-letter word still fits (80 + 1
        // + 7 = 88), while an 8-letter one starts a new line. A word longer than 82 characters is
        // not split and overruns the limit.
        if (column > 0 && column + 1 + word.size() > 88) {
            fputc('\n', out);
            column = 0;
        }
        // fprintf returns the characters written, so indent or separator is counted along with the
        // word.
        column += fprintf(out, column == 0 ? "      %s" : " %s", word.c_str());
    }
    fputc('\n', out);
}

int usage(FILE *out, int status) {
    fprintf(out,
            "usage: vxmgen DESCRIPTION OUT.vxm   (DESCRIPTION \"-\" reads standard input)\n"
            "Writes a print file for the simulated printer from a description: one key and\n"
            "its values a line, \"#\" starts a comment. Keys, with what holds without them:\n\n");
    for (const VxmKeyHelp &k : vxm_description_keys()) {
        fprintf(out, "  %s %s\n", k.key.c_str(), k.args.c_str());
        print_wrapped(out, k.meaning + " [default: " + k.fallback + "]");
    }
    fprintf(out,
            "\nWithout rect, circle, noise or mask lines every layer is blank.\n"
            "\nExample, ten small layers that print in about ten seconds:\n"
            "  layers 10\n  lines 400\n  bottom_layers 2\n  exposure 1\n  bottom_exposure 2\n"
            "  rect 1000 50 9000 350 255\n  circle 12000 200 150 180 3 10\n");
    return status;
}
}  // namespace

int main(int argc, char **argv) {
    // Must precede the count check below, which would answer a lone --help with status 2 on
    // stderr.
    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")))
        return usage(stdout, 0);
    if (argc != 3) return usage(stderr, 2);
    std::stringstream text;
    if (!strcmp(argv[1], "-")) {
        // Empty input sets failbit on text, but str() still returns an empty string, so the parser
        // sees an empty description.
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(argv[1]);
        if (!in) {
            fprintf(stderr, "vxmgen: cannot read %s\n", argv[1]);
            return 1;
        }
        text << in.rdbuf();
    }
    VxmDescription d;
    std::string err = vxm_parse_description(text.str(), &d);
    // An empty err means success. After a parse error vxm_write is not called, and the parser's
    // message is the one printed.
    if (err.empty()) err = vxm_write(argv[2], d);
    if (!err.empty()) {
        fprintf(stderr, "vxmgen: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
