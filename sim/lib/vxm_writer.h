// Print-file generator: writes .vxm files from a description (header parameters, layers made
// of shapes or PNG masks), and deliberately broken files for tests. Also the run-length
// encoder of one layer image. No state; used by vxmgen, the tests and the benchmarks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VxmShape {
    enum Kind { Rect, Circle, Noise } kind = Rect;
    int x0 = 0, y0 = 0, x1 = 0,
        y1 = 0;  // Rect: [x0, x1) x [y0, y1); Circle: centre x0,y0, radius x1
    uint8_t gray = 255;
    int first_layer = 1, last_layer = 1 << 30;  // layers (from 1) the shape appears on
};

struct VxmParams {
    char version[4] = {'V', 'X', 'M', '1'};
    std::string identifier = "GLINTGEN";
    uint16_t xres = 15104, yres = 6230;
    float platform_x = 223.0f, platform_y = 126.0f;
    float layer_thickness = 0.05f;
    float exposure_s = 2.5f;
    uint8_t delay_mode = 0;
    float turn_off_s = 1.0f;
    float rest_before_lift_s = 0.5f, rest_after_lift_s = 0.5f, rest_after_retract_s = 1.0f;
    float bottom_exposure_s = 30.0f;
    uint32_t bottom_layers = 3;
    // BottomLiftDist ... Retract_second_Speed in file order.
    float motion[16] = {5, 60, 5, 120, 5, 150, 5, 150, 2, 120, 2, 180, 2, 150, 2, 150};
    uint16_t bottom_pwm = 255, pwm = 255;
    uint8_t advance_mode = 0;
    uint32_t print_times = 3600;
    float total_volume = 12345.0f, total_weight = 13.5f, total_price = 1.25f;
    char price_unit[8] = {'E', 'U', 'R', 0, 0, 0, 0, 0};
    uint8_t grayscale = 1;
    uint16_t transition_layers = 0;
};

enum class VxmBreak {
    None,
    Truncated,         // file cut inside the last layer image
    TruncatedHeader,   // file cut inside the parameter block
    BadMarker,         // first layer image's marker is not 0x55
    WrongResolution,   // header resolution 1440 x 2560
    ZeroLayers,        // header says 0 layers, none written
    RunTotalTooLarge,  // first layer's run total above the panel
    RunTotalBelowTwo,  // first layer's run total 1
};

struct VxmDescription {
    VxmParams params;
    uint32_t layers = 1;
    // Panel lines each layer image covers (the image ends after them); 6230 for a full panel.
    uint32_t lines = 6230;
    std::vector<VxmShape> shapes;
    std::vector<std::string> masks;  // per layer (cycled), 8-bit PNG scaled to the panel
    VxmBreak broken = VxmBreak::None;
};

// Run-length records of one image given as panel lines (15104 bytes each).
struct VxmRecordWriter {
    std::vector<uint8_t> out;
    uint8_t gray = 0;  // gray carried by relative records
    void run(uint8_t g, uint64_t len);
};

// The LCD test's grid picture: white lines kSimGridLine pixels wide every kSimGridPitch pixels
// across and down the whole panel, black between; the records alone (no run total, no marker),
// as the program sends the file "/mnt/firstprint/Grid_image.bin" to the FPGA.
constexpr uint32_t kSimGridPitch = 400, kSimGridLine = 4;
std::vector<uint8_t> vxm_grid_records();

// Records of layer `layer` (from 1) of the description. Empty string on success.
std::string vxm_layer_records(const VxmDescription &d, uint32_t layer,
                              std::vector<uint8_t> *records);
// The whole layer image: run total, marker, records, trailer.
std::vector<uint8_t> vxm_layer_image(const std::vector<uint8_t> &records);
// Writes the file; empty string on success, else what went wrong.
std::string vxm_write(const std::string &path, const VxmDescription &d);
// Parses the text description format of vxmgen: one "KEY VALUES..." a line, "#" starts a
// comment line. Empty string on success.
std::string vxm_parse_description(const std::string &text, VxmDescription *d);

// One key of the description format: its values, what it sets, and what holds without it.
struct VxmKeyHelp {
    std::string key, args, meaning, fallback;
};
// Every key the parser takes, in a sensible reading order.
std::vector<VxmKeyHelp> vxm_description_keys();
