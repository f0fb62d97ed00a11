/*
 * Makes picture data for tests in two ways and runs commands through the shell. The JPEG and the
 * plain PNG are rendered by libvips, whose image references are dropped by hand and whose failures
 * come back as false. The other PNGs are put together byte by byte: bigEndian and crc32 serve
 * pngChunk, pngClaiming joins the chunks, and pngWithXmp cuts that result open after the header to
 * slip a text chunk in.
 */
#include "support/test_pictures.h"

#include <sys/wait.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>

bool writeTestPicture(const std::string& path, int width, int height, int seed) {
    static const bool started = VIPS_INIT("albumtests") == 0;
    if (!started || width < 8 || height < 8) return false;
    const double colours[6][3] = {{200, 60, 50},  {50, 140, 200}, {60, 170, 80},
                                  {220, 170, 40}, {140, 80, 180}, {90, 90, 90}};
    // Adding 6 brings a negative remainder back into range: seed -1 gives -1, then 5, the last
    // colour; seed 7 gives 1.
    const double* colour = colours[(seed % 6 + 6) % 6];
    VipsImage* black = nullptr;
    if (vips_black(&black, width, height, "bands", 3, NULL) != 0) return false;
    double multiply[3] = {1, 1, 1};
    VipsImage* filled = nullptr;
    // Black is 0 in each band, so 0 * 1 + colour fills the picture with the colour itself.
    const int linear =
        vips_linear(black, &filled, multiply, const_cast<double*>(colour), 3, "uchar", TRUE, NULL);
    g_object_unref(black);
    if (linear != 0) return false;
    // The draw calls below change pixels in place, so they need an image held in memory, not one
    // computed on demand.
    VipsImage* canvas = vips_image_copy_memory(filled);
    g_object_unref(filled);
    if (canvas == nullptr) return false;
    double white[3] = {255, 255, 255};
    double dark[3] = {20, 20, 20};
    const int radius = (width < height ? width : height) / 3;
    // For 640 × 480 the shorter side is 480: radius 160 and border 480 / 40 + 1 = 13. The + 1
    // keeps a border on the smallest pictures.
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

bool writePlainPng(const std::string& path, int width, int height, bool interlaced) {
    static const bool started = VIPS_INIT("albumtests") == 0;
    VipsImage* black = nullptr;
    if (!started || vips_black(&black, width, height, "bands", 3, NULL) != 0) return false;
    const bool ok = vips_pngsave(black, path.c_str(), "interlace", interlaced ? TRUE : FALSE,
                                 "compression", 9, NULL) == 0;
    g_object_unref(black);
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
    // The output is read to its end first, so a command that writes much cannot block on a full
    // pipe while pclose waits for it.
    const int status = pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool haveProgram(const std::string& name) {
    std::string ignored;
    return runCommand("command -v " + name + " >/dev/null 2>&1", ignored);
}

namespace {

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
        // is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length counts the data alone; the checksum covers type and data, but not the length.
std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace

std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    // 4 + 4 + 5 = 13 bytes. The explicit 5 keeps the zero bytes, at which a plain literal would
    // end.
    const std::string header =
        bigEndian(width) + bigEndian(height) + std::string("\x08\x02\0\0\0", 5);
    const std::string zeros(64, '\0');
    // zlib: stored block, final; then the Adler-32 of the zeros.
    std::string idat = "\x78\x01";
    idat += '\x01';
    // The length 64 and its complement, low byte first: 40 00 BF FF. The high bytes are constants,
    // so the data must stay under 256 bytes.
    idat += char(zeros.size());
    idat += '\0';
    idat += char(~zeros.size());
    idat += '\xFF';
    idat += zeros;
    idat += bigEndian(0x00400001u);  // adler32 of 64 zero bytes: a=1, b=64
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) +
           pngChunk("IEND", "");
}

std::string xmpPacket(const std::string& title, int namespaces) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
        title + "</rdf:li></rdf:Alt></dc:title></rdf:Description>";
    // Three are declared above; each of the rest on a description of its
    // own, with a property in it.
    for (int i = 3; i < namespaces; ++i) {
        const std::string n = std::to_string(i);
        packet += "<rdf:Description rdf:about=\"\" xmlns:n" + n + "=\"u" + n + "\"><n" + n +
                  ":p>v</n" + n + ":p></rdf:Description>";
    }
    return packet + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// The 25 bytes of the header chunk are 4 of length, 4 of type, 13 of data and 4 of checksum; the
// new chunk goes in right behind them.
std::string pngWithXmp(const std::string& packet, bool compressed) {
    const std::string png = pngClaiming(4, 4);
    // After the signature and IHDR: the text chunk XMP goes in.
    const std::size_t afterHeader = 8 + 25;
    const std::string text = std::string("XML:com.adobe.xmp\0", 18) + (compressed ? '\1' : '\0') +
                             std::string(3, '\0') + packet;
    return png.substr(0, afterHeader) + pngChunk("iTXt", text) + png.substr(afterHeader);
}
