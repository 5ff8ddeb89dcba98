#include "geometry/area_resampler.h"

namespace dithra {

namespace {

uint8_t shiftFor(int16_t count)
{
    if (count < 256)
        return 0;
    if (count < 512)
        return 1;
    if (count < 1024)
        return 2;
    return 3;
}

// The canvas pixel of output position p along the line and q across.
uint8_t& pixelAt(const CoordinateMaps& maps, GrayCanvas& canvas, bool rotate, unsigned p, unsigned q)
{
    if (rotate)
        return canvas.rows[maps.canvasRowMap[p]][maps.canvasColumnMap[q]];
    return canvas.rows[maps.canvasRowMap[q]][maps.canvasColumnMap[p]];
}

void stretchAlong(const CoordinateMaps& maps, unsigned m, const uint8_t* grayLine, uint16_t* sums)
{
    for (unsigned p = 0; p < m; ++p) {
        unsigned a = maps.sourceXMap[p];
        unsigned f = maps.sourceXFraction[p];
        if (f == 0)
            sums[p] = grayLine[a];
        else
            sums[p] = static_cast<uint16_t>((grayLine[a + 1] * f + grayLine[a] * (128 - f)) >> 7);
    }
}

// Each source pixel is m units long, each output position srcWidth units.
// Walks one line's worth of units once per run and keeps where the
// positions end; the weights and their truncations are those of the pixel
// by pixel walk.
void planAlong(AreaState& area, unsigned m, unsigned srcWidth)
{
    AlongPlan& plan = area.along;
    const unsigned shift = area.xShift;
    const unsigned divisor = srcWidth >> shift;
    const unsigned wholeWeight = m >> shift;
    plan.srcWidth = static_cast<uint16_t>(srcWidth);
    plan.positions = static_cast<uint16_t>(m);
    plan.divisor = static_cast<uint16_t>(divisor);
    for (unsigned g = 0; g < 256; ++g)
        plan.wholeTerm[g] = static_cast<uint16_t>(g * wholeWeight / divisor);
    plan.wholeTermsVanish = plan.wholeTerm[255] == 0;
    unsigned fill = 0;
    unsigned e = 0;
    for (unsigned i = 0; i < srcWidth; ++i) {
        if (fill + m < srcWidth) {
            fill += m;
            continue;
        }
        plan.splitPixel[e] = static_cast<uint16_t>(i);
        plan.splitWeight[e] = static_cast<uint16_t>((srcWidth - fill) >> shift);
        fill = fill + m - srcWidth;
        plan.restWeight[e] = static_cast<uint16_t>(fill >> shift);
        ++e;
    }
    // A shrunk line ends exactly at the end of its last position, so there
    // are m split pixels, the last one the line's last pixel.
}

void shrinkAlong(AreaState& area, unsigned m, unsigned srcWidth, const uint8_t* grayLine,
                 uint16_t* sums)
{
    if (area.along.srcWidth != srcWidth || area.along.positions != m)
        planAlong(area, m, srcWidth);
    const AlongPlan& plan = area.along;
    const unsigned divisor = plan.divisor;
    // The weights of one position's terms add up to at most the divisor, so
    // its sum stays at or below 255 and never wraps the 16-bit entry that
    // the pixel-by-pixel sum would have truncated to.
    unsigned sum = 0;
    unsigned i = 0;
    for (unsigned e = 0; e < m; ++e) {
        const unsigned split = plan.splitPixel[e];
        if (!plan.wholeTermsVanish) {
            for (; i < split; ++i)
                sum += plan.wholeTerm[grayLine[i]];
        }
        const unsigned g = grayLine[split];
        sums[e] = static_cast<uint16_t>(sum + g * plan.splitWeight[e] / divisor);
        sum = g * plan.restWeight[e] / divisor;
        i = split + 1;
    }
    if (m < CANVAS_WIDTH)
        sums[m] = static_cast<uint16_t>(sum);
}

void stretchAcross(const CoordinateMaps& maps, GrayCanvas& canvas, bool rotate, unsigned m,
                   unsigned bigM, unsigned y, const uint16_t* line, const uint16_t* previous,
                   uint16_t& q)
{
    // Rows strictly between the previous line and this one.
    while (q < bigM && y > 0 && maps.sourceYMap[q] == y - 1 && maps.sourceYFraction[q] != 0) {
        unsigned f = maps.sourceYFraction[q];
        for (unsigned p = 0; p < m; ++p)
            pixelAt(maps, canvas, rotate, p, q) = static_cast<uint8_t>((line[p] * f + previous[p] * (128 - f)) >> 7);
        ++q;
    }
    // Rows that fall exactly on this line.
    while (q < bigM && maps.sourceYMap[q] == y && maps.sourceYFraction[q] == 0) {
        for (unsigned p = 0; p < m; ++p)
            pixelAt(maps, canvas, rotate, p, q) = static_cast<uint8_t>(line[p]);
        ++q;
    }
}

// Each source line is M units long, each output row (column) srcHeight units.
void shrinkAcross(AreaState& area, const CoordinateMaps& maps, GrayCanvas& canvas, bool rotate,
                  unsigned m, unsigned bigM, unsigned srcHeight, const uint16_t* line, uint16_t& q)
{
    const unsigned shift = area.yShift;
    const unsigned divisor = srcHeight >> shift;
    if (area.yFill + bigM < srcHeight) {
        area.yFill = static_cast<uint16_t>(area.yFill + bigM);
        unsigned weight = bigM >> shift;
        for (unsigned p = 0; p < m; ++p) {
            uint8_t& pixel = pixelAt(maps, canvas, rotate, p, q);
            pixel = static_cast<uint8_t>(pixel + line[p] * weight / divisor);
        }
        return;
    }
    unsigned weight = (srcHeight - area.yFill) >> shift;
    for (unsigned p = 0; p < m; ++p) {
        uint8_t& pixel = pixelAt(maps, canvas, rotate, p, q);
        pixel = static_cast<uint8_t>(pixel + line[p] * weight / divisor);
    }
    ++q;
    area.yFill = static_cast<uint16_t>(area.yFill + bigM - srcHeight);
    if (q >= bigM)
        return;
    unsigned restWeight = unsigned{area.yFill} >> shift;
    for (unsigned p = 0; p < m; ++p)
        pixelAt(maps, canvas, rotate, p, q) = static_cast<uint8_t>(line[p] * restWeight / divisor);
}

} // namespace

void resetAreaState(AreaState& area, const SourceInfo& source)
{
    area.yFill = 0;
    area.along.srcWidth = 0;
    area.along.positions = 0;
    area.xShift = shiftFor(source.srcWidth);
    area.yShift = shiftFor(source.srcHeight);
}

void prepareAreaBorders(GrayCanvas& canvas, const Geometry& geometry)
{
    canvas.rows[geometry.offsetY].fill(0);
    canvas.rows[geometry.offsetY + geometry.imageHeight - 1u].fill(0);
    for (CanvasRow& row : canvas.rows) {
        row[geometry.offsetX] = 0;
        row[geometry.offsetX + geometry.imageWidth - 1u] = 0;
    }
}

void placeLineArea(AreaState& area, const CoordinateMaps& maps, const Geometry& geometry,
                   const SourceInfo& source, bool rotate, unsigned y, const uint8_t* grayLine,
                   GrayCanvas& canvas, uint16_t& nextAcross)
{
    const unsigned m = positionsAlong(geometry, rotate);
    const unsigned bigM = positionsAcross(geometry, rotate);
    const unsigned srcWidth = static_cast<unsigned>(source.srcWidth);
    const unsigned srcHeight = static_cast<unsigned>(source.srcHeight);
    uint16_t* line = area.lineSums[y % 2];
    const uint16_t* previous = area.lineSums[(y + 1) % 2];

    if (srcWidth <= m)
        stretchAlong(maps, m, grayLine, line);
    else
        shrinkAlong(area, m, srcWidth, grayLine, line);

    if (srcHeight <= bigM)
        stretchAcross(maps, canvas, rotate, m, bigM, y, line, previous, nextAcross);
    else
        shrinkAcross(area, maps, canvas, rotate, m, bigM, srcHeight, line, nextAcross);
}

} // namespace dithra
