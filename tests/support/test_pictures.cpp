#include "support/test_pictures.h"

#include <sys/wait.h>
#include <vips/vips.h>

#include <cstdio>

bool writeTestPicture(const std::string& path, int width, int height, int seed) {
    static const bool started = VIPS_INIT("albumtests") == 0;
    if (!started || width < 8 || height < 8) return false;
    const double colours[6][3] = {{200, 60, 50},  {50, 140, 200}, {60, 170, 80},
                                  {220, 170, 40}, {140, 80, 180}, {90, 90, 90}};
    const double* colour = colours[(seed % 6 + 6) % 6];
    VipsImage* black = nullptr;
    if (vips_black(&black, width, height, "bands", 3, NULL) != 0) return false;
    double multiply[3] = {1, 1, 1};
    VipsImage* filled = nullptr;
    const int linear =
        vips_linear(black, &filled, multiply, const_cast<double*>(colour), 3, "uchar", TRUE, NULL);
    g_object_unref(black);
    if (linear != 0) return false;
    VipsImage* canvas = vips_image_copy_memory(filled);
    g_object_unref(filled);
    if (canvas == nullptr) return false;
    double white[3] = {255, 255, 255};
    double dark[3] = {20, 20, 20};
    const int radius = (width < height ? width : height) / 3;
    const int border = (width < height ? width : height) / 40 + 1;
    bool ok =
        vips_draw_circle(canvas, white, 3, width / 2, height / 2, radius, "fill", TRUE, NULL) == 0;
    for (int i = 0; ok && i < border; ++i) {
        ok = vips_draw_rect(canvas, dark, 3, i, i, width - 2 * i, height - 2 * i, NULL) == 0;
    }
    ok = ok && vips_jpegsave(canvas, path.c_str(), "Q", 90, NULL) == 0;
    g_object_unref(canvas);
    if (!ok) vips_error_clear();
    return ok;
}

bool runCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool haveProgram(const std::string& name) {
    std::string ignored;
    return runCommand("command -v " + name + " >/dev/null 2>&1", ignored);
}
