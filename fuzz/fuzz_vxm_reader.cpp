// Fuzz target of the print-file reader: the header readers, the header check, the file check
// and the layer skip must refuse whatever they cannot read without reading out of bounds or
// looping.
//
// The input edits a small valid file from the generator (three layers of eight lines), so
// that every input reaches the layers and costs microseconds:
//   bytes 0-1  offset (big-endian) into the part from the parameter block on, where
//   bytes 4-   are XORed in (bytes past the end are appended);
//   bytes 2-3  length that part is cut to afterwards (0: not cut).
// Four zero bytes give the valid file. The previews between the file's head and its
// parameter block are left as a hole of zeros: no reader under test looks at them.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log.h"
#include "lib/vxm_writer.h"
#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"

namespace {

// The file under test lives in memory: a file on disk truncated and rewritten for each input
// makes ext4 flush it at close, milliseconds per input. The readers reach it by this path.
int g_fd = -1;
std::string g_path;

// The generated file from the parameter block on, and its first 12 bytes (version, id).
std::vector<uint8_t> g_head, g_body;

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const std::vector<uint8_t> &body) {
    return ftruncate(g_fd, 0) == 0 &&
           pwrite(g_fd, g_head.data(), g_head.size(), 0) == ssize_t(g_head.size()) &&
           pwrite(g_fd, body.data(), body.size(), VXM_OFF_PARAMS) == ssize_t(body.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_log_level = -1;  // the readers log each refusal; a line per input halves the speed
    VxmDescription d;
    d.layers = 3;
    d.lines = 8;
    d.params.bottom_layers = 1;
    d.params.transition_layers = 1;
    d.shapes.push_back({VxmShape::Rect, 100, 0, 9000, 5, 255, 1, 2});
    d.shapes.push_back({VxmShape::Circle, 7000, 4, 3, 0, 128, 2, 3});
    d.shapes.push_back({VxmShape::Noise, 200, 2, 400, 6, 0, 1, 3});
    const std::string made = "/tmp/glint-fuzz-vxm-" + std::to_string(getpid()) + ".vxm";
    std::string err = vxm_write(made, d);
    std::vector<uint8_t> file = read_all(made);
    std::remove(made.c_str());
    g_fd = memfd_create("glint-fuzz-vxm", MFD_CLOEXEC);
    if (!err.empty() || file.size() <= VXM_OFF_PARAMS || g_fd < 0) {
        fprintf(stderr, "fuzz_vxm_reader: cannot make the file to edit: %s\n", err.c_str());
        exit(1);
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    g_head.assign(file.begin(), file.begin() + 12);
    g_body.assign(file.begin() + VXM_OFF_PARAMS, file.end());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> buffer(FILE_CHECK_BUFFER_SIZE);
    if (size < 4) return -1;
    std::vector<uint8_t> body(g_body);
    size_t at = (size_t(data[0]) << 8 | data[1]) % (body.size() + 1);
    size_t cut = size_t(data[2]) << 8 | data[3];
    for (size_t i = 4; i < size; ++i, ++at) {
        if (at < body.size())
            body[at] ^= data[i];
        else
            body.push_back(data[i]);
    }
    if (cut != 0 && cut < body.size()) body.resize(cut);
    if (!write_file(body)) return 0;

    Reader_init(&G_Reader);
    if (!G_Reader.Open(g_path.c_str(), &G_Reader)) return 0;
    if (vxm_read_header(&G_Reader) == 0) {
        vxm_header_check();
        uint32_t layers = std::min<uint32_t>(VXM_Main_Obj.FileHead.totalLayers, 64);
        buffer_pos = buffer_remaining = 0;
        for (uint32_t l = 0; l < layers; ++l)
            if (Get_Layer_Definition_file_check(buffer.data()) < 0 ||
                File_Check(buffer.data()) != 0)
                break;
        if (G_Reader.file) {
            G_Reader.FSeek(VXM_OFF_FIRST_LAYER, &G_Reader);
            for (uint32_t l = 0; l < layers; ++l)
                if (Get_Layer_Definition() < 0 || layer_skip_operate() != 0) break;
        }
    }
    G_Reader.Close(&G_Reader);
    return 0;
}
