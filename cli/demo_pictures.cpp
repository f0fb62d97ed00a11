// album-demo-pictures OUTDIR: draws the sample pictures the demo and the
// command-line tests put into albums, as JPEG files, with libvips. Five
// scenes of four pictures each, in OUTDIR/<scene>/<scene>-<n>.jpg; every
// picture carries its scene and number as a label. Nothing is downloaded.
#include <vips/vips.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, under the labels' text, loses a few hundred bytes once while
// it reads its configuration.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer asks for this text at run time and ignores leaks whose call stack has a frame
    // matching the pattern after "leak:".
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

// The scenes use fixed coordinates made for 800 by 600: the beach's sand starts at 430 and is 170
// high, which ends at 600. A change here means changing those numbers too.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPerScene = 4;

// Doubles, because vips_linear takes its factors that way. Values must stay within 0 to 255, since
// plot converts them straight to bytes.
struct Rgb {
    double r, g, b;
};

// A small, fixed sequence: the same pictures on every machine.
class Dice {
public:
    explicit Dice(unsigned seed) : state_(seed * 2654435761u + 1u) {}
    // Both ends are included: roll(0, 3) gives 0, 1, 2 or 3. high must not be below low; high
    // equal to low - 1 would divide by zero.
    int roll(int low, int high) {
        state_ = state_ * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so the lowest eight are
        // dropped.
        return low + static_cast<int>((state_ >> 8) % unsigned(high - low + 1));
    }

private:
    unsigned state_;
};

bool check(int rc, const char* what) {
    if (rc != 0) std::fprintf(stderr, "album-demo-pictures: %s: %s\n", what, vips_error_buffer());
    return rc == 0;
}

// A picture in memory whose top runs from `top` to `bottom` at the foot.
VipsImage* gradient(Rgb top, Rgb bottom) {
    // vips_xyz makes a two-band image of each pixel's own x and y; band 1 is the row number. Each
    // libvips step keeps its own reference to its input, so the input is released here right after
    // the call, and a null output marks failure.
    VipsImage* xyz = nullptr;
    if (!check(vips_xyz(&xyz, kWidth, kHeight, nullptr), "xyz")) return nullptr;
    VipsImage* y = nullptr;
    check(vips_extract_band(xyz, &y, 1, nullptr), "band");
    g_object_unref(xyz);
    if (y == nullptr) return nullptr;
    // Each colour is a * y + b. For a red running from 110 to 250, a is 140 / 600, and row 300
    // gets 180. Three factors applied to one band give three bands.
    const double a[3] = {(bottom.r - top.r) / kHeight, (bottom.g - top.g) / kHeight,
                         (bottom.b - top.b) / kHeight};
    const double b[3] = {top.r, top.g, top.b};
    VipsImage* colour = nullptr;
    check(vips_linear(y, &colour, a, b, 3, "uchar", TRUE, nullptr), "linear");
    g_object_unref(y);
    if (colour == nullptr) return nullptr;
    VipsImage* srgb = nullptr;
    check(vips_copy(colour, &srgb, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), "copy");
    g_object_unref(colour);
    if (srgb == nullptr) return nullptr;
    // Drawing needs the pixels in memory.
    VipsImage* memory = vips_image_copy_memory(srgb);
    g_object_unref(srgb);
    // The caller owns the image and must unref it; null means a step failed.
    return memory;
}

// Shapes are drawn straight into the pixels: one libvips call per shape
// would cost more than the whole picture.
void plot(VipsImage* image, Rgb c, int x, int y) {
    // Shapes may run over the edge, as the city's last house does; what lies outside is dropped
    // here.
    if (x < 0 || y < 0 || x >= image->Xsize || y >= image->Ysize) return;
    auto* p = static_cast<unsigned char*>(VIPS_IMAGE_ADDR(image, x, y));
    p[0] = static_cast<unsigned char>(c.r);
    p[1] = static_cast<unsigned char>(c.g);
    p[2] = static_cast<unsigned char>(c.b);
}

// Both ends are drawn, which is why rect passes x + w - 1. An x1 below x0 draws nothing.
void span(VipsImage* image, Rgb c, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) plot(image, c, x, y);
}

void rect(VipsImage* image, Rgb c, int x, int y, int w, int h) {
    for (int row = y; row < y + h; ++row) span(image, c, x, x + w - 1, row);
}

void circle(VipsImage* image, Rgb c, int x, int y, int radius) {
    for (int dy = -radius; dy <= radius; ++dy) {
        // dx becomes the largest whole number still inside the circle: for radius 5 and dy 3 it is
        // 4, as 16 + 9 is 25.
        int dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy <= radius * radius) ++dx;
        span(image, c, x - dx, x + dx, y + dy);
    }
}

// A filled triangle standing on `base`, its peak at (x, peak), with snow
// on its top quarter.
void mountain(VipsImage* image, Rgb rock, Rgb snow, int x, int peak, int base, int halfWidth) {
    const int height = base - peak;
    for (int row = 0; row <= height; ++row) {
        // Multiplying first keeps the whole-number division useful: 200 * 50 / 250 is 40, while 50
        // / 250 alone would be 0. base must lie below peak, or height would be zero or negative.
        const int half = halfWidth * row / height;
        span(image, row < height / 4 ? snow : rock, x - half, x + half, peak + row);
    }
}

// The label in white on a darkened band, readable on sand and snow alike.
void label(VipsImage* image, const std::string& text) {
    VipsImage* mask = nullptr;
    if (!check(vips_text(&mask, text.c_str(), "font", "sans bold 40", "dpi", 72, nullptr), "text"))
        return;
    // The mask is as large as the rendered text, so its height is subtracted to leave 28 pixels
    // under the label.
    const int x = 28, y = kHeight - 28 - mask->Ysize;
    for (int row = y - 8; row < y + mask->Ysize + 8; ++row) {
        for (int col = x - 12; col < x + mask->Xsize + 12; ++col) {
            if (col < 0 || row < 0 || col >= image->Xsize || row >= image->Ysize) continue;
            auto* p = static_cast<unsigned char*>(VIPS_IMAGE_ADDR(image, col, row));
            // Each channel drops to two fifths, 250 to 100, so white text stands out.
            for (int band = 0; band < 3; ++band)
                p[band] = static_cast<unsigned char>(p[band] * 2 / 5);
        }
    }
    double white[3] = {255, 255, 255};
    vips_draw_mask(image, white, 3, mask, x, y, nullptr);
    g_object_unref(mask);
}

VipsImage* beach(int n, Dice& dice) {
    VipsImage* p = gradient({110, 170, 235}, {250, 235, 200});
    if (p == nullptr) return nullptr;
    // The sun grows with the picture's number, and even at its lowest and largest it ends at 235,
    // above the sea that starts at 300.
    circle(p, {255, 220, 90}, dice.roll(120, 680), dice.roll(70, 160), 55 + 5 * n);
    rect(p, {30, 110, 170}, 0, 300, kWidth, 130);
    for (int i = 0; i < 6; ++i)
        rect(p, {200, 230, 250}, dice.roll(0, 700), dice.roll(310, 410), dice.roll(40, 120), 3);
    rect(p, {235, 210, 160}, 0, 430, kWidth, 170);
    return p;
}

VipsImage* mountains(int n, Dice& dice) {
    VipsImage* p = gradient({150, 190, 240}, {225, 235, 245});
    if (p == nullptr) return nullptr;
    // Odd numbers get four mountains, even ones three.
    for (int i = 0; i < 3 + n % 2; ++i) {
        const int shade = dice.roll(70, 120);
        mountain(p, {double(shade), double(shade) + 10, double(shade) + 25}, {250, 250, 255},
                 dice.roll(100, 700), dice.roll(110, 260), 480, dice.roll(160, 280));
    }
    // Drawn last, so the meadow covers the mountains' feet at row 480.
    rect(p, {70, 130, 60}, 0, 480, kWidth, 120);
    return p;
}

VipsImage* city(int n, Dice& dice) {
    VipsImage* p = gradient({40, 40, 110}, {250, 150, 80});
    if (p == nullptr) return nullptr;
    // The step is at the loop's end: each house moves x on by its own width, at least 60, so the
    // loop ends.
    for (int x = 0; x < kWidth;) {
        const int w = dice.roll(60, 130), h = dice.roll(150, 380) + 20 * n;
        const int top = kHeight - h;
        // Six pixels less than the width leave a strip of sky between houses.
        rect(p, {35, 35, 50}, x, top, w - 6, h);
        for (int wy = top + 14; wy < kHeight - 20; wy += 26)
            for (int wx = x + 10; wx < x + w - 20; wx += 20)
                if (dice.roll(0, 2) != 0) rect(p, {255, 215, 120}, wx, wy, 9, 12);
        x += w;
    }
    return p;
}

VipsImage* garden(int n, Dice& dice) {
    VipsImage* p = gradient({170, 215, 250}, {60, 150, 60});
    if (p == nullptr) return nullptr;
    rect(p, {70, 160, 70}, 0, 330, kWidth, 270);
    const Rgb petals[] = {{230, 60, 80}, {250, 200, 40}, {180, 90, 220}, {250, 250, 250}};
    for (int i = 0; i < 14 + 4 * n; ++i) {
        const int x = dice.roll(20, 780), y = dice.roll(350, 580), r = dice.roll(10, 22);
        // The stem comes before the blossom, which then covers its upper end.
        rect(p, {40, 110, 40}, x - 2, y, 4, 40);
        circle(p, petals[dice.roll(0, 3)], x, y, r);
        circle(p, {250, 220, 60}, x, y, r / 3);
    }
    return p;
}

VipsImage* lake(int n, Dice& dice) {
    VipsImage* p = gradient({250, 180, 120}, {120, 80, 140});
    if (p == nullptr) return nullptr;
    circle(p, {255, 240, 200}, dice.roll(200, 600), 250 - 20 * n, 60);
    rect(p, {40, 60, 110}, 0, 320, kWidth, 280);
    for (int i = 0; i < 10; ++i)
        rect(p, {240, 190, 150}, dice.roll(250, 550), dice.roll(330, 560), dice.roll(20, 90), 3);
    // The same colour for rock and snow turns the mountains into plain trees. They are 60 wide and
    // 40 apart, so they overlap into a closed shore.
    for (int x = 0; x < kWidth; x += 40) mountain(p, {20, 50, 30}, {20, 50, 30}, x, 230, 320, 30);
    return p;
}

// name gives the folder, the file name and part of the seed; title goes on the label. draw returns
// an image the caller must unref, or null.
struct Scene {
    const char* name;
    const char* title;
    VipsImage* (*draw)(int, Dice&);
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: album-demo-pictures OUTDIR\n");
        return 2;
    }
    if (VIPS_INIT(argv[0]) != 0) {
        std::fprintf(stderr, "album-demo-pictures: libvips did not start\n");
        return 1;
    }
    const Scene scenes[] = {{"beach", "Beach", beach},
                            {"mountains", "Mountains", mountains},
                            {"city", "City", city},
                            {"garden", "Garden", garden},
                            {"lake", "Lake", lake}};
    int written = 0;
    int status = 0;
    for (const Scene& scene : scenes) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / scene.name;
        std::error_code error;
        // A folder that cannot be made ends the whole run, while a picture that fails is skipped
        // and the next one is tried. Either way the exit code is 1.
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "album-demo-pictures: cannot make %s: %s\n",
                         folder.string().c_str(), error.message().c_str());
            status = 1;
            break;
        }
        for (int n = 1; n <= kPerScene; ++n) {
            // Number and first letter make the seed: beach 1 gets 97 + 98 = 195. Two scenes with
            // the same first letter would share their rolls.
            Dice dice(static_cast<unsigned>(n * 97 + scene.name[0]));
            VipsImage* picture = scene.draw(n, dice);
            if (picture == nullptr) {
                status = 1;
                continue;
            }
            label(picture, std::string(scene.title) + " " + std::to_string(n));
            const std::string path =
                (folder / (std::string(scene.name) + "-" + std::to_string(n) + ".jpg")).string();
            if (check(vips_jpegsave(picture, path.c_str(), "Q", 85, nullptr), path.c_str())) {
                ++written;
            } else {
                status = 1;
            }
            g_object_unref(picture);
        }
    }
    // By now each picture has been released, whether it was saved or not; no libvips call may
    // follow.
    vips_shutdown();
    std::printf("%d pictures in %s\n", written, argv[1]);
    return status;
}
