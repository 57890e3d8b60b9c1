// Fuzz target of the print-file reader: the input patches the parameter block of a valid
// header and supplies the layers behind it; the header readers, the file check and the layer
// skip must refuse whatever they cannot read without reading out of bounds or looping.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/fpga/fpga_image.h"
#include "machine/print/print_file.h"
#include "base/dev_path.h"

namespace {

const std::string &scratch() {
    static const std::string path = "/tmp/glint-fuzz-vxm-" + std::to_string(getpid()) + ".vxm";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<uint8_t> file(VXM_OFF_FIRST_LAYER, 0);
    static std::vector<uint8_t> buffer(FILE_CHECK_BUFFER_SIZE);
    size_t patch = std::min<size_t>(size, VXM_PARAMS_SIZE);
    std::vector<uint8_t> bytes(file);
    memcpy(bytes.data() + VXM_OFF_PARAMS, data, patch);
    bytes.insert(bytes.end(), data + patch, data + size);
    FILE *f = fopen(scratch().c_str(), "wb");
    if (!f) return 0;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    Reader_init(&G_Reader);
    if (!G_Reader.Open(scratch().c_str(), &G_Reader)) return 0;
    if (vxm_read_header(&G_Reader) == 0) {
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
