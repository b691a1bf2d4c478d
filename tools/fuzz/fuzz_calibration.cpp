// libFuzzer harness for the calibration rules: each input is a Sequence of
// Ultrasound Regions (each value present or not, deltas as raw doubles,
// bounds and codes anywhere in their ranges), a rectangle and perhaps a
// spacing the user gave. ChoosePixelSpacing must give millimetres exactly
// when its source is not "none", finite and within the plausible range when
// they are the scanner's, a reason whenever there are none, one line each,
// and areas in square millimetres that are finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "broken_promise.hpp"
#include "ultrasound_calibration.hpp"

namespace {

using lesion::fuzz::Check;

using namespace lesion::host;

// The input read a field at a time; zeros once it ends.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    template <typename T>
    T Get() {
        T value{};
        const std::size_t n = std::min(sizeof value, size_ - at_);
        std::memcpy(&value, data_ + at_, n);
        at_ += n;
        return value;
    }
    bool More() const { return at_ < size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const cv::Rect rectangle(in.Get<std::int16_t>(), in.Get<std::int16_t>(), in.Get<std::uint16_t>() % 2048 + 1,
                             in.Get<std::uint16_t>() % 2048 + 1);
    const std::uint8_t flags = in.Get<std::uint8_t>();
    std::optional<PixelSpacing> user;
    if (flags & 1) user = PixelSpacing{in.Get<double>(), in.Get<double>()};
    std::vector<UltrasoundRegion> regions;
    while (in.More() && regions.size() < 80) {
        const std::uint16_t present = in.Get<std::uint16_t>();
        UltrasoundRegion r;
        const auto bound = [&](int bit, std::optional<std::uint32_t>& to) {
            const std::uint32_t v = in.Get<std::uint16_t>();
            if (present & (1 << bit)) to = v;
        };
        const auto code = [&](int bit, std::optional<int>& to) {
            const int v = in.Get<std::uint8_t>() % 16;
            if (present & (1 << bit)) to = v;
        };
        bound(0, r.minX0), bound(1, r.minY0), bound(2, r.maxX1), bound(3, r.maxY1);
        code(4, r.spatialFormat), code(5, r.dataType), code(6, r.unitsX), code(7, r.unitsY);
        const double dx = in.Get<double>(), dy = in.Get<double>();
        if (present & (1 << 8)) r.deltaX = dx;
        if (present & (1 << 9)) r.deltaY = dy;
        regions.push_back(r);
    }
    const PixelSpacingChoice choice = ChoosePixelSpacing(regions, rectangle, (flags & 2) == 0, user);
    Check(choice.mm.has_value() == (choice.source != SpacingSource::kNone), "millimetres exactly with a source");
    Check(choice.source != SpacingSource::kNone || choice.reason.has_value(), "a reason when there are none");
    if (choice.reason) Check(choice.reason->find('\n') == std::string::npos && !choice.reason->empty(), "one line");
    if (choice.source == SpacingSource::kUltrasoundRegion) {
        for (const double mm : {choice.mm->x, choice.mm->y})
            Check(std::isfinite(mm) && mm >= 10 * kMinPhysicalDeltaCm && mm <= 10 * kMaxPhysicalDeltaCm,
                  "the scanner's millimetres within the plausible range");
        // The largest outline's area in them: finite and not zero.
        const double area = choice.mm->x * choice.mm->y * 4096.0 * 4096.0;
        Check(std::isfinite(area) && area > 0, "a finite, non-zero area in square millimetres");
    }
    if (user) Check(choice.source == SpacingSource::kUser, "the user's spacing wins");
    return 0;
}
