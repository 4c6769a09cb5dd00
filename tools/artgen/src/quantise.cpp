/*
 * Turns an RGB image into palette indices. The two key colours are set aside first and take the
 * leading palette slots when they occur; the other colours are counted in a histogram and either
 * copied into the remaining slots or reduced by medianCut and then refine. Each distinct colour is
 * matched to its nearest non-key entry once, and the pixels are then translated through that
 * table. Since keys never enter the histogram and Accumulator::mean steers clear of them, no other
 * colour can end up on a key.
 */
#include "quantise.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>

namespace artgen {
namespace {

struct ColourCount {
    Rgb8 colour;
    std::uint32_t count;
};

// One distinct number per colour, 0xRRGGBB, used as a map key and as a sort tie-breaker.
std::uint32_t packed(Rgb8 c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }

std::uint8_t channel(Rgb8 c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; }

// The largest possible result is 9 * 255 * 255 = 585225, well within int.
int distance2(Rgb8 a, Rgb8 b) {
    const int dr = int(a.r) - b.r, dg = int(a.g) - b.g, db = int(a.b) - b.b;
    // Green weighs most and blue least, roughly as the eye does.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Weighted mean of a set of colours, never landing on a key colour: a mean
// of near-black antialiasing shades must stay visible as "almost black".
struct Accumulator {
    double r = 0, g = 0, b = 0, n = 0;
    void add(Rgb8 c, double w) { r += c.r * w; g += c.g * w; b += c.b * w; n += w; }
    // Needs n above zero. A mean of (1.2, 0.9, 1.0) rounds to (1, 1, 1), which is a key, so (2, 2,
    // 2) is returned instead.
    Rgb8 mean() const {
        auto q = [&](double v) { return std::uint8_t(std::clamp(int(v / n + 0.5), 0, 255)); };
        Rgb8 m{q(r), q(g), q(b)};
        return isKey(m) ? Rgb8{2, 2, 2} : m;
    }
};

struct Box {
    // end is exclusive.
    std::size_t begin, end;  // range in the colour list
    double error;            // weighted squared spread about the mean
};

// Reds 10 and 14 with counts 3 and 1 have mean 11 and error 3 * 1 + 1 * 9 = 12. Channels weigh the
// same here, unlike in distance2.
double boxError(const std::vector<ColourCount>& cs, std::size_t b, std::size_t e) {
    Accumulator acc;
    for (std::size_t i = b; i < e; ++i) acc.add(cs[i].colour, cs[i].count);
    const double mr = acc.r / acc.n, mg = acc.g / acc.n, mb = acc.b / acc.n;
    double err = 0;
    for (std::size_t i = b; i < e; ++i) {
        const double dr = cs[i].colour.r - mr, dg = cs[i].colour.g - mg, db = cs[i].colour.b - mb;
        err += cs[i].count * (dr * dr + dg * dg + db * db);
    }
    // A single colour cannot be split; -1 ranks it below every box that can.
    return e - b > 1 ? err : -1.0;
}

// Needs at least one colour, and distinct ones. The list is taken by value because each split
// sorts part of it, so that a box stays a contiguous range.
std::vector<Rgb8> medianCut(std::vector<ColourCount> cs, std::size_t wanted) {
    std::vector<Box> boxes{{0, cs.size(), boxError(cs, 0, cs.size())}};
    while (boxes.size() < wanted) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst->error < 0) break;  // every box holds a single colour
        // A copy, because *worst is overwritten below before the second half is built from the old
        // range.
        const Box box = *worst;

        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i)
            for (int ch = 0; ch < 3; ++ch) {
                lo[ch] = std::min<int>(lo[ch], channel(cs[i].colour, ch));
                hi[ch] = std::max<int>(hi[ch], channel(cs[i].colour, ch));
            }
        int axis = 0;
        for (int ch = 1; ch < 3; ++ch)
            if (hi[ch] - lo[ch] > hi[axis] - lo[axis]) axis = ch;

        // Ties are settled by the packed colour. The colours are distinct, so the order is fully
        // determined although std::sort is not stable.
        std::sort(cs.begin() + box.begin, cs.begin() + box.end, [&](const ColourCount& a, const ColourCount& b) {
            const auto va = channel(a.colour, axis), vb = channel(b.colour, axis);
            return va != vb ? va < vb : packed(a.colour) < packed(b.colour);
        });
        double total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) total += cs[i].count;
        double running = 0;
        std::size_t split = box.begin + 1;
        // Stops at the colour that brings the running count to half the pixels. The last colour is
        // never visited, so the right half keeps at least one: counts 1, 1, 6 split after the
        // second, and 5, 1, 1 after the first.
        for (std::size_t i = box.begin; i < box.end - 1; ++i) {
            running += cs[i].count;
            split = i + 1;
            if (running >= total / 2) break;
        }
        *worst = Box{box.begin, split, boxError(cs, box.begin, split)};
        // push_back may move the vector and invalidate worst, so it has to come after the
        // assignment through it.
        boxes.push_back(Box{split, box.end, boxError(cs, split, box.end)});
    }

    std::vector<Rgb8> palette;
    for (const Box& b : boxes) {
        Accumulator acc;
        for (std::size_t i = b.begin; i < b.end; ++i) acc.add(cs[i].colour, cs[i].count);
        palette.push_back(acc.mean());
    }
    return palette;
}

// Equal distances go to the lower index, which keeps the result repeatable.
std::size_t nearest(const std::vector<Rgb8>& palette, Rgb8 c) {
    std::size_t best = 0;
    int bestD = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const int d = distance2(palette[i], c);
        if (d < bestD) { bestD = d; best = i; }
    }
    return best;
}

// A few Lloyd passes move each entry to the centre of the colours it serves,
// which smooths gradients noticeably after a plain median cut.
void refine(std::vector<Rgb8>& palette, const std::vector<ColourCount>& cs, int passes) {
    for (int p = 0; p < passes; ++p) {
        // Sums are gathered for the whole pass before any entry moves. An entry that serves no
        // colour keeps its old value.
        std::vector<Accumulator> acc(palette.size());
        for (const auto& c : cs) acc[nearest(palette, c.colour)].add(c.colour, c.count);
        for (std::size_t i = 0; i < palette.size(); ++i)
            if (acc[i].n > 0) palette[i] = acc[i].mean();
    }
}

}  // namespace

IndexedImage quantise(const RgbImage& image) {
    std::map<std::uint32_t, std::uint32_t> histogram;  // ordered: same palette every run
    bool hasBlack = false, hasWindow = false;
    for (Rgb8 p : image.pixels) {
        if (p == kKeyBlack) hasBlack = true;
        else if (p == kKeyWindow) hasWindow = true;
        else ++histogram[packed(p)];
    }
    std::vector<ColourCount> colours;
    colours.reserve(histogram.size());
    for (auto [key, n] : histogram)
        colours.push_back({Rgb8{std::uint8_t(key >> 16), std::uint8_t(key >> 8), std::uint8_t(key)}, n});

    IndexedImage out;
    out.width = image.width;
    out.height = image.height;
    out.palette.fill(kKeyBlack);  // unused entries; nothing maps to them

    std::size_t next = 0;
    // If a key does not occur, its index names a slot that belongs to something else, but then no
    // pixel asks for it. With both keys present they take 0 and 1, leaving 254 of 256 slots.
    const std::size_t blackIndex = next;
    if (hasBlack) out.palette[next++] = kKeyBlack;
    const std::size_t windowIndex = next;
    if (hasWindow) out.palette[next++] = kKeyWindow;
    const std::size_t firstFree = next;
    const std::size_t room = out.palette.size() - firstFree;

    std::vector<Rgb8> drawn;
    // Everything fits, so nearest later finds each colour at distance 0 and the picture is
    // reproduced exactly.
    if (colours.size() <= room) {
        for (const auto& c : colours) drawn.push_back(c.colour);
    } else {
        drawn = medianCut(colours, room);
        refine(drawn, colours, 4);
    }
    std::copy(drawn.begin(), drawn.end(), out.palette.begin() + firstFree);

    // Searching per distinct colour spares a palette scan for each pixel. The sum stays below the
    // palette size, so it fits a byte.
    std::unordered_map<std::uint32_t, std::uint8_t> lookup;
    for (const auto& c : colours)
        lookup[packed(c.colour)] = std::uint8_t(firstFree + nearest(drawn, c.colour));

    out.indices.reserve(image.pixels.size());
    for (Rgb8 p : image.pixels) {
        if (p == kKeyBlack) out.indices.push_back(std::uint8_t(blackIndex));
        else if (p == kKeyWindow) out.indices.push_back(std::uint8_t(windowIndex));
        else out.indices.push_back(lookup.at(packed(p)));
    }
    return out;
}

}  // namespace artgen
