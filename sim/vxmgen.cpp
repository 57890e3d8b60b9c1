// vxmgen: writes a .vxm print file from a text description (see vxm_writer.h for the keys),
// e.g. "layers 20", "rect 1000 500 9000 4000 255", "mask part.png", "break truncated".
#include <cstdio>
#include <fstream>
#include <sstream>

#include "lib/vxm_writer.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vxmgen DESCRIPTION OUT.vxm\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "vxmgen: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    VxmDescription d;
    std::string err = vxm_parse_description(text.str(), &d);
    if (err.empty()) err = vxm_write(argv[2], d);
    if (!err.empty()) {
        fprintf(stderr, "vxmgen: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
