// Turns a pixel drawing (see hand-cursor.txt) into a Windows cursor file: one
// 32 x 32 picture, 32 bits with alpha, its AND mask, and the hot spot.
//   make_cursor <drawing.txt> <out.cur>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Every size check and loop uses this side length, and the cursor header stores it in a single
// byte each for width and height.
constexpr int side = 32;

// Writes the value little-endian, low byte first: 0x0128 gives the bytes 0x28 then 0x01.
void put16(std::string& out, unsigned v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// Writes the low half and then the high half, so the four bytes come out little-endian; 40 gives
// 0x28, 0, 0, 0.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Returns 1 so that main can return it directly as a non-zero exit status after the message.
int fail(const std::string& why)
{
    std::cerr << "make_cursor: " << why << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: make_cursor <drawing.txt> <out.cur>");
    std::ifstream in(argv[1]);
    if (!in)
        return fail(std::string("cannot read ") + argv[1]);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        // Lines that begin with "# " are skipped and not counted, so the row number in an error
        // counts only drawing rows.
        if (line.rfind("# ", 0) == 0)
            continue;
        // Any other line, including a blank one, must be exactly 32 characters, each one of . # o
        // @.
        if (line.size() != side || line.find_first_not_of(".#o@") != std::string::npos)
            return fail("row " + std::to_string(rows.size()) + " is not 32 of . # o @");
        rows.push_back(line);
    }
    if (rows.size() != side)
        return fail("the drawing has " + std::to_string(rows.size()) + " rows, not 32");
    // The value -1 means no '@' has been seen yet; a second '@' fails below.
    int hotX = -1;
    int hotY = -1;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (rows[y][x] != '@')
                continue;
            if (hotX >= 0)
                return fail("more than one hot spot");
            hotX = x;
            hotY = y;
        }
    }
    if (hotX < 0)
        return fail("no hot spot (@)");

    // The picture, bottom row first, then the AND mask (1 = clear).
    std::string dib;
    // This is a 40-byte bitmap header. The height is 64 because the picture and the mask are
    // stacked. It has 1 plane and 32 bits per pixel, and the six remaining fields are zero.
    put32(dib, 40);
    put32(dib, side);
    put32(dib, side * 2);
    put16(dib, 1);
    put16(dib, 32);
    for (int i = 0; i < 6; ++i)
        put32(dib, 0);
    // Rows go bottom row first. '.' is fully transparent, 'o' is opaque white, and '#' and '@' are
    // opaque black.
    for (int y = side - 1; y >= 0; --y) {
        for (char c : rows[y])
            put32(dib, c == '.' ? 0x00000000u : c == 'o' ? 0xFFFFFFFFu : 0xFF000000u);
    }
    // In each mask row the leftmost pixel goes in the top bit and the bytes go out most
    // significant first. A row starting ".#" begins with the byte 0b10...., and 4 bytes per row
    // needs no padding.
    for (int y = side - 1; y >= 0; --y) {
        std::uint32_t bits = 0;
        for (int x = 0; x < side; ++x)
            bits |= std::uint32_t(rows[y][x] == '.') << (31 - x);
        for (int shift = 24; shift >= 0; shift -= 8)
            dib += char((bits >> shift) & 0xFF);
    }

    // This is the file header: reserved 0, type 2, one image. Then comes a 16-byte entry with
    // width, height, no palette, the hot spot and the image size. The offset 22 is the 6-byte
    // header plus the one entry.
    std::string file;
    put16(file, 0);
    put16(file, 2); // a cursor
    put16(file, 1);
    file += char(side);
    file += char(side);
    file += '\0'; // no palette
    file += '\0';
    put16(file, unsigned(hotX));
    put16(file, unsigned(hotY));
    put32(file, std::uint32_t(dib.size()));
    put32(file, 6 + 16);
    file += dib;

    // The stream is checked only after close, so a failure to open, write or flush is reported the
    // same way.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
    out.close();
    if (!out)
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
